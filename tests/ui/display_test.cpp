// What the drawing area shows, and which part of it a change repaints.
#include <QFile>
#include <QFrame>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bmp.h"
#include "surface_checks.h"
#include "test_pictures.h"
#include "window_fixture.h"

class DisplayTest : public WindowTest {
protected:
    // Runs the event loop until the area has painted.
    std::vector<QRect> paintsAfter(const std::function<void()>& change) {
        PaintRecorder recorder;
        w().pole->installEventFilter(&recorder);
        change();
        waitFor([&] { return !recorder.rects.empty(); });
        QCoreApplication::processEvents();
        w().pole->removeEventFilter(&recorder);
        return recorder.rects;
    }

    // Puts `picture` in place of the document's picture, as Open does, and
    // waits for the repaint, whose rectangles it returns.
    std::vector<QRect> replacePicture(Surface picture) {
        return paintsAfter([&] {
            putPicture(std::move(picture));
            w().pole->showChanges();
        });
    }

    // What the window shows of the area now: its pixels in the window's
    // backing store, as the screen has them (0xFFRRGGBB each).
    Surface onScreen() {
        const QPoint at = w().pole->mapTo(&w(), QPoint(0, 0));
        const QImage image = w().screen()
                                 ->grabWindow(w().winId(), at.x(), at.y(), 796, 650)
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        Surface s(796, 650);
        if (image.size() != QSize(796, 650)) {
            ADD_FAILURE() << "the screen gave no picture of the area";
            return s;
        }
        for (int y = 0; y < 650; ++y)
            std::memcpy(s.row(y), image.constScanLine(y), 796 * 4);
        return s;
    }
};

TEST_F(DisplayTest, ShowsTheBackgroundUntilThePictureExistsThenThePicture) {
    EXPECT_TRUE(shown(w().pole) == blankArea());
    w().mz1Click(nullptr);
    EXPECT_TRUE(shown(w().pole) == filled(796, 650, 0x000000));
    w().itm1Click(nullptr);
    w().document.canvas().Pen.Color = 0x0000FF;
    w().document.canvas().MoveTo(10, 20);
    w().document.canvas().LineTo(300, 400);
    EXPECT_TRUE(shown(w().pole) == w().document.canvas().surface());
}

TEST_F(DisplayTest, StretchesAPictureOfAnotherSize) {
    Surface picture = filled(398, 325, 0x00FF00);
    picture.row(100)[50] = 0xFF000000u | RgbToPixel(0xFF0000);
    replacePicture(picture);
    // Twice the size each way: every picture pixel becomes a 2 x 2 block.
    Surface expected(796, 650);
    for (int y = 0; y < 650; ++y)
        for (int x = 0; x < 796; ++x) expected.row(y)[x] = picture.row(y / 2)[x / 2];
    EXPECT_TRUE(shown(w().pole) == expected);
}

TEST_F(DisplayTest, RepaintsOnlyWhatChanged) {
    w().itm1Click(nullptr);
    QCoreApplication::processEvents();
    auto rects = paintsAfter([&] {
        w().document.canvas().Rectangle(100, 200, 150, 230);
        w().pole->showChanges();
    });
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0], QRect(100, 200, 50, 30));

    // A picture put in its place is shown whole; on a stretched picture a
    // change repaints exactly the area pixels that show a changed pixel:
    // picture columns 100 to 149 are area columns 199 to 298 (area column ax
    // shows picture column floor(ax * 400 / 796)), and picture rows 200 to
    // 229 are area rows 434 to 498.
    rects = replacePicture(filled(400, 300, 0xFFFFFF));
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0], w().pole->rect());
    rects = paintsAfter([&] {
        w().document.canvas().Rectangle(100, 200, 150, 230);
        w().pole->showChanges();
    });
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0], QRect(QPoint(199, 434), QPoint(298, 498)));
}

// ---- Stretched pictures: every area pixel shows the nearest picture pixel

namespace {

using testpictures::indexPicture;

// What the area must show of that picture: area pixel (ax, ay) shows picture
// pixel (floor(ax * W / 796), floor(ay * H / 650)).
Surface expectedArea(int width, int height) {
    Surface s(796, 650);
    for (int ay = 0; ay < 650; ++ay)
        for (int ax = 0; ax < 796; ++ax) {
            const std::int64_t x = std::int64_t{ax} * width / 796;
            const std::int64_t y = std::int64_t{ay} * height / 650;
            s.row(ay)[ax] = 0xFF000000u | testpictures::indexOf(int(x), int(y), width);
        }
    return s;
}

// The same mapping over any picture's pixels.
Surface expectedArea(const Surface& picture) {
    Surface s(796, 650);
    for (int ay = 0; ay < 650; ++ay)
        for (int ax = 0; ax < 796; ++ax)
            s.row(ay)[ax] = picture.row(static_cast<int>(std::int64_t{ay} * picture.height() /
                                                         650))[std::int64_t{ax} *
                                                               picture.width() / 796];
    return s;
}

bool memoryAtLeast(std::uint64_t bytes) {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 &&
           static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) >= bytes;
}

}  // namespace

class StretchedDisplayTest : public DisplayTest {
protected:
    void checkShape(int width, int height) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        replacePicture(indexPicture(width, height));
        const Surface expected = expectedArea(width, height);
        const Surface area = onScreen();
        EXPECT_TRUE(dt::samePixels(area, expected));
    }
};

TEST_F(StretchedDisplayTest, EveryAreaPixelShowsItsNearestPicturePixel) {
    // Taller or wider than 65536 pixels, square and larger than the area, and
    // smaller than it.
    const struct {
        int width, height;
    } shapes[] = {{1, 70000}, {70000, 1}, {4096, 4096}, {400, 300}, {1, 65537}, {797, 651}};
    for (const auto& shape : shapes) checkShape(shape.width, shape.height);
}

TEST_F(StretchedDisplayTest, APictureOfAQuarterOfAGigapixelShowsEveryRowRight) {
    // The picture alone takes 1 GiB.
    if (!memoryAtLeast(std::uint64_t{4} << 30)) GTEST_SKIP() << "needs 4 GiB of memory";
    checkShape(1, 268435456);
}

// A change repaints only the area pixels that show it; after it the screen
// shows the changed picture by the same mapping, whether stretched or
// squeezed.
TEST_F(StretchedDisplayTest, AfterAChangeTheScreenShowsTheChangedPicture) {
    for (QSize size : {QSize(400, 300), QSize(1000, 900)}) {
        SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
        replacePicture(indexPicture(size.width(), size.height()));
        const auto rects = paintsAfter([&] {
            TCanvas& canvas = w().document.canvas();
            canvas.Pen.Color = 0x0000FF;
            canvas.Brush.Color = 0x00FF00;
            canvas.Rectangle(101, 203, 152, 233);
            w().pole->showChanges();
        });
        ASSERT_EQ(rects.size(), 1u);
        EXPECT_LT(rects[0].width(), 796);
        const Surface expected = expectedArea(w().document.filePicture());
        const Surface area = onScreen();
        EXPECT_TRUE(dt::samePixels(area, expected));
    }
}

// ---- A picture replaced by another of the same size

namespace {

// Qt's blend of `pixel` (0xAARRGGBB) over an opaque `background`.
std::uint32_t blendOver(std::uint32_t pixel, QRgb background) {
    QImage out(1, 1, QImage::Format_RGB32);
    out.fill(background);
    QImage in(1, 1, QImage::Format_ARGB32);
    in.setPixel(0, 0, pixel);
    QPainter(&out).drawImage(0, 0, in);
    return out.pixel(0, 0);
}

}  // namespace

// A picture with alpha takes the place of one without and back, at the
// area's size and in the same buffer, as Open does when the heap hands the
// new picture the old one's buffer. The picture with alpha shows blended
// over the window colour each time, never over what was shown before.
TEST_F(DisplayTest, PicturesWithAndWithoutAlphaReplacingEachOtherShowRight) {
    // Without alpha: red. With alpha: columns transparent, half transparent
    // and opaque in turn, in green and blue.
    const Surface opaque = filled(796, 650, 0x0000FF);
    const std::uint32_t alphaColumns[] = {0x0000FF00u, 0x8000FF00u, 0xFF0000FFu, 0x400000FFu};
    Surface withAlpha(796, 650, 0, Surface::Form::Alpha);
    for (int y = 0; y < 650; ++y)
        for (int x = 0; x < 796; ++x) withAlpha.row(y)[x] = alphaColumns[x / 4 % 4];

    const QRgb background = w().mainpole->palette().color(QPalette::Base).rgb();
    Surface overBackground(796, 650);
    for (int y = 0; y < 650; ++y)
        for (int x = 0; x < 796; ++x)
            overBackground.row(y)[x] = blendOver(withAlpha.row(y)[x], background);

    w().itm1Click(nullptr);
    const std::uint32_t* buffer = w().document.filePicture().bits();
    const struct {
        const Surface& picture;
        const Surface& shown;
    } pictures[] = {{withAlpha, overBackground}, {opaque, opaque}};
    for (int round = 0; round < 2; ++round)
        for (const auto& next : pictures) {
            paintsAfter([&] {
                Surface picture = Surface::uninitialized(
                    next.picture.width(), next.picture.height(), next.picture.form(),
                    w().document.filePicture().takeMemory());
                EXPECT_EQ(picture.bits(), buffer);
                std::memcpy(picture.bits(), next.picture.bits(), next.picture.sizeBytes());
                putPicture(std::move(picture));
                w().pole->showChanges();
            });
            EXPECT_TRUE(onScreen() == next.shown)
                << "round " << round << (next.picture.form() == Surface::Form::Alpha
                                             ? ", with alpha"
                                             : ", without alpha");
        }
}
