// The drawing area at the display scale this suite runs at (QT_SCALE_FACTOR
// 1, 1.25, 1.5, 1.75, 2 and 3, see CMakeLists.txt), read in device pixels
// from the window's backing store: each device pixel shows a picture pixel
// that lies under it, a click on it reaches the tools at the pixel it
// shows, and partial repaints leave nothing that a full repaint changes.
#include <QPaintEvent>
#include <QBackingStore>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "test_pictures.h"
#include "width_box.h"
#include "window_fixture.h"

namespace {

// Picture pixel (x, y) of a w x h picture has the colour x + y * w (0xRRGGBB),
// so that the screen names the pixel it shows. The pictures here have at
// most 2^24 pixels.
using testpictures::indexPicture;

}  // namespace

class ScaleTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        s = w().devicePixelRatioF();
        const QPoint at = w().pole->mapTo(&w(), QPoint(0, 0));
        ox = s * at.x();
        oy = s * at.y();
    }

    // The window's backing store as the screen has it, in device pixels.
    QImage screen() {
        QCoreApplication::processEvents();
        // The raster backing store is an image of the window's device
        // pixels. (QScreen::grabWindow gives it at logical size.)
        QPaintDevice* device = w().backingStore()->paintDevice();
        EXPECT_EQ(device->devType(), QInternal::Image);
        const QImage image = static_cast<QImage*>(device)->convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(image.width(), std::lround(s * w().width()));
        return image;
    }

    void replacePicture(Surface picture) {
        putPicture(std::move(picture));
        w().pole->showChanges();
        QCoreApplication::processEvents();
    }

    // The device pixels (window coordinates) whose centres lie strictly
    // inside the area: those that show the picture and nothing else.
    bool inside(int dx, int dy) const {
        const double cx = dx + 0.5, cy = dy + 0.5;
        return cx > ox && cx < ox + s * 796 && cy > oy && cy < oy + s * 650;
    }

    // Sends a mouse event at device position (x, y) of the window through
    // the window, as a platform hands one to Qt with its fractions (as
    // Wayland does): Qt gives the widget its position rounded to logical
    // pixels, and keeps the fractions in the scene position. Each event is
    // a second after the one before, so that no two presses make a double
    // click.
    void sendAt(QEvent::Type type, QPointF device, Qt::MouseButton button,
                Qt::MouseButtons buttons) {
        static int time = 0;
        time += 1000;
        const QPointF local = device / s;
        qt_handleMouseEvent(w().windowHandle(), local, w().mapToGlobal(local), buttons, button,
                            type, Qt::NoModifier, time);
    }

    // Where on a device pixel the clicks go: at its corner, its middle and
    // just before its far corner. At scale 1 the program takes Qt's own
    // position, rounded to whole pixels, as it always did, and the clicks
    // go to the corner.
    std::vector<double> parts() const {
        return s == 1 ? std::vector<double>{0.0} : std::vector<double>{0.0, 0.5, 0.999};
    }

    // The share of the area's device pixels that show a picture pixel lying
    // under them, for the coded w x h picture; and the picture columns shown.
    struct Shown {
        long right = 0, all = 0;
        std::vector<bool> columns;
        std::string firstWrong;
    };
    Shown shownOf(int pw, int ph) {
        const QImage image = screen();
        Shown shown;
        shown.columns.assign(static_cast<std::size_t>(pw), false);
        const double fx = double(pw) / (s * 796), fy = double(ph) / (s * 650);
        for (int dy = 0; dy < image.height(); ++dy)
            for (int dx = 0; dx < image.width(); ++dx) {
                if (!inside(dx, dy)) continue;
                ++shown.all;
                const std::uint32_t code = image.pixel(dx, dy) & 0xFFFFFFu;
                const int x = static_cast<int>(code % std::uint32_t(pw));
                const int y = static_cast<int>(code / std::uint32_t(pw));
                // The picture rectangle under the device pixel.
                const double l = (dx - ox) * fx, r = (dx + 1 - ox) * fx;
                const double t = (dy - oy) * fy, b = (dy + 1 - oy) * fy;
                const bool under = y < ph && x >= std::floor(l) && x < r && y >= std::floor(t) && y < b;
                if (under) {
                    ++shown.right;
                    shown.columns[static_cast<std::size_t>(x)] = true;
                } else if (shown.firstWrong.empty()) {
                    shown.firstWrong = "device (" + std::to_string(dx) + "," + std::to_string(dy) +
                                       ") shows (" + std::to_string(x) + "," + std::to_string(y) + ")";
                }
            }
        return shown;
    }

    double s = 1, ox = 0, oy = 0;
};

// Pictures of the area's size, twice and four times it, smaller, and one
// pixel wide and 70,000 high: every device pixel shows a pixel under it, and
// a picture with no more columns than the area has device pixels shows all
// of them.
struct PictureSize {
    const char* name;
    int width, height;
};

class ScaleDisplayTest : public ScaleTest, public ::testing::WithParamInterface<PictureSize> {};

TEST_P(ScaleDisplayTest, EveryDevicePixelShowsAPixelUnderIt) {
    const PictureSize size = GetParam();
    replacePicture(indexPicture(size.width, size.height));
    const Shown shown = shownOf(size.width, size.height);
    ASSERT_GT(shown.all, 0);
    std::cerr << "scale " << s << " " << size.name << ": " << shown.right << " of " << shown.all
              << " device pixels right\n";
    EXPECT_EQ(shown.right, shown.all) << "at scale " << s << ", " << shown.firstWrong;
    if (size.width <= s * 796 - 2) {
        long missing = 0;
        for (bool c : shown.columns) missing += c ? 0 : 1;
        EXPECT_EQ(missing, 0) << "columns not shown at scale " << s;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScaleDisplayTest,
                         ::testing::Values(PictureSize{"OneToOne", 796, 650},
                                           PictureSize{"Twice", 1592, 1300},
                                           PictureSize{"FourTimes", 3184, 2600},
                                           PictureSize{"Smaller", 400, 300},
                                           PictureSize{"OneByManyRows", 1, 70000}),
                         [](const auto& row) { return std::string(row.param.name); });

// A click anywhere on a device pixel (its corner, its middle, just before
// its far corner) reaches the tools at the picture pixel shown on it, for
// the device pixels along the area's first rows and columns, in its middle
// and at its far corner, and along a whole row and a whole column.
TEST_F(ScaleTest, AClickReachesTheToolsAtThePixelShownUnderIt) {
    replacePicture(indexPicture(796, 650));
    const QImage image = screen();
    std::vector<QPoint> downs, ups;
    QObject::connect(w().pole, &DrawingArea::mouseDown,
                     [&](int x, int y) { downs.push_back({x, y}); });
    QObject::connect(w().pole, &DrawingArea::mouseUp, [&](int x, int y) { ups.push_back({x, y}); });
    std::vector<QPoint> devices;
    const int left = static_cast<int>(ox), top = static_cast<int>(oy);
    const int right = static_cast<int>(ox + s * 796), bottom = static_cast<int>(oy + s * 650);
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 12; ++j) {
            devices.push_back({left + i, top + j});
            devices.push_back({(left + right) / 2 + i, (top + bottom) / 2 + j});
            devices.push_back({right - 1 - i, bottom - 1 - j});
        }
    // Every device column along a row, and every device row along a column.
    for (int x = left; x < right; ++x) devices.push_back({x, (top + bottom) / 3});
    for (int y = top; y < bottom; ++y) devices.push_back({(left + right) / 3, y});
    int clicks = 0, right_ = 0;
    std::string firstWrong;
    for (const QPoint d : devices) {
        if (!inside(d.x(), d.y())) continue;
        const std::uint32_t code = image.pixel(d) & 0xFFFFFFu;
        const QPoint expected(static_cast<int>(code % 796), static_cast<int>(code / 796));
        for (const double part : parts()) {
            downs.clear();
            ups.clear();
            const QPointF at(d.x() + part, d.y() + part);
            sendAt(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
            sendAt(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
            ++clicks;
            const bool good = downs == std::vector<QPoint>{expected} && ups == downs;
            right_ += good ? 1 : 0;
            if (!good && firstWrong.empty())
                firstWrong = "device (" + std::to_string(d.x()) + "+" + std::to_string(part) + "," +
                             std::to_string(d.y()) + ") shows (" + std::to_string(expected.x()) +
                             "," + std::to_string(expected.y()) + "), reached (" +
                             (downs.empty() ? std::string("nothing")
                                            : std::to_string(downs[0].x()) + "," +
                                                  std::to_string(downs[0].y())) +
                             ")";
        }
    }
    ASSERT_GT(clicks, 200);
    EXPECT_EQ(right_, clicks) << "at scale " << s << ", " << firstWrong;
}

// Strokes, a rectangle and an ellipse drawn on a shown picture, then the
// whole area repainted: not one device pixel changes. Each repaint asks for
// the changed pixels only, one logical pixel more on every side where the
// scale is not whole.
class ScaleRepaintTest : public ScaleTest, public ::testing::WithParamInterface<PictureSize> {
protected:
    // A left drag through device positions.
    void drag(std::initializer_list<QPointF> points) {
        auto p = points.begin();
        sendAt(QEvent::MouseButtonPress, *p, Qt::LeftButton, Qt::LeftButton);
        QCoreApplication::processEvents();
        QPointF last = *p;
        for (++p; p != points.end(); ++p) {
            sendAt(QEvent::MouseMove, *p, Qt::NoButton, Qt::LeftButton);
            QCoreApplication::processEvents();
            last = *p;
        }
        sendAt(QEvent::MouseButtonRelease, last, Qt::NoButton, Qt::NoButton);
        QCoreApplication::processEvents();
    }
};

TEST_P(ScaleRepaintTest, AFullRepaintChangesNoDevicePixel) {
    const PictureSize size = GetParam();
    w().itm1Click(nullptr);  // New: a white picture, the tools unlocked
    if (size.width != 796) replacePicture(Surface(size.width, size.height, 0xFFFFFFFFu));
    QCoreApplication::processEvents();
    const double x0 = ox, y0 = oy;
    const auto at = [&](double x, double y) { return QPointF(x0 + x * s + 0.3, y0 + y * s + 0.7); };
    w().btn_pen->setDown(true);
    drag({at(101, 101), at(150, 130), at(301, 101), at(101, 301)});
    w().btn_pen->setDown(false);
    w().btn_rec->setDown(true);
    drag({at(401, 301), at(450, 350), at(501, 381)});
    w().btn_rec->setDown(false);
    w().btn_elipse->setDown(true);
    drag({at(203, 403), at(290, 500), at(351, 557)});
    w().btn_elipse->setDown(false);
    w().btn_pen->setDown(true);
    for (int i = 0; i < 20; ++i) {
        const QPointF p = at(600 + 3 * i, 100 + 2 * i);
        const QPointF d(std::floor(p.x()) + 0.9 * (i % 2), std::floor(p.y()));
        drag({d});
    }
    const QImage before = screen();
    w().pole->repaint();
    const QImage after = screen();
    ASSERT_EQ(before.size(), after.size());
    long stale = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) stale += before.pixel(x, y) != after.pixel(x, y);
    EXPECT_EQ(stale, 0) << "at scale " << s;
}

TEST_F(ScaleTest, ARepaintAsksForTheChangedPixelsAndNoMore) {
    w().itm1Click(nullptr);
    QCoreApplication::processEvents();
    w().btn_pen->setDown(true);
    PaintRecorder recorder;
    w().pole->installEventFilter(&recorder);
    const bool whole = s == std::floor(s);
    for (const QPoint p : {QPoint(0, 0), QPoint(100, 200), QPoint(795, 649)}) {
        recorder.rects.clear();
        w().document.canvas().Pen.Color = 0x0000FF;
        w().document.canvas().Rectangle(p.x(), p.y(), p.x() + 1, p.y() + 1);  // one pixel
        w().pole->showChanges();
        ASSERT_TRUE(waitFor([&] { return !recorder.rects.empty(); }));
        const QRect wanted = QRect(p, QSize(1, 1));
        const QRect most = (whole ? wanted : wanted.adjusted(-1, -1, 1, 1)) & w().pole->rect();
        for (const QRect& r : recorder.rects) {
            EXPECT_TRUE(r.contains(wanted)) << "at scale " << s;
            EXPECT_TRUE(most.contains(r)) << "at scale " << s << ": (" << r.x() << "," << r.y()
                                          << " " << r.width() << "x" << r.height() << ")";
        }
    }
    w().pole->removeEventFilter(&recorder);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScaleRepaintTest,
                         ::testing::Values(PictureSize{"OneToOne", 796, 650},
                                           PictureSize{"Twice", 1592, 1300},
                                           PictureSize{"Smaller", 400, 300}),
                         [](const auto& row) { return std::string(row.param.name); });

// A right click on a device pixel reaches the tools at the pixel shown on
// it, and the context menu opens at that pixel.
TEST_F(ScaleTest, TheContextMenuOpensAtThePixelShownUnderTheClick) {
    replacePicture(indexPicture(796, 650));
    const QImage image = screen();
    std::vector<QPoint> downs;
    QObject::connect(w().pole, &DrawingArea::mouseDown,
                     [&](int x, int y) { downs.push_back({x, y}); });
    const int left = static_cast<int>(ox), top = static_cast<int>(oy);
    for (const QPoint d : {QPoint(left + 301, top + 203), QPoint(left + 302, top + 204),
                           QPoint(left + 303, top + 205), QPoint(left + 304, top + 206)}) {
        const std::uint32_t code = image.pixel(d) & 0xFFFFFFu;
        const QPoint expected(static_cast<int>(code % 796), static_cast<int>(code / 796));
        downs.clear();
        QPoint openedAt(-1, -1);
        auto closed = whenShown(
            [&](QWidget* menu) {
                openedAt = menu->pos();
                menu->close();
            },
            true);
        const double part = parts().back();
        const QPointF at(d.x() + part, d.y() + part);
        sendAt(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
        sendAt(QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
        ASSERT_TRUE(waitFor([&] { return *closed; }));
        EXPECT_EQ(downs, std::vector<QPoint>{expected}) << "at scale " << s;
        EXPECT_EQ(openedAt, w().pole->mapToGlobal(expected)) << "at scale " << s;
    }
}

// A right click on the device pixels along the area's edges, those just
// inside and those just outside: the mouse-up reaches the pixel shown and
// the menu opens exactly for those whose centre lies inside the area,
// wherever Qt rounds their position to (at scale 2 the last device column's
// right half is rounded to the control beside the area).
TEST_F(ScaleTest, TheContextMenuOpensOnTheAreasOwnDevicePixelsOnly) {
    replacePicture(indexPicture(796, 650));
    const QImage image = screen();
    std::vector<QPoint> ups, opened;
    QObject::connect(w().pole, &DrawingArea::mouseUp, [&](int x, int y) { ups.push_back({x, y}); });
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* menu = QApplication::activePopupWidget()) {
            opened.push_back(menu->pos());
            menu->close();
        }
    });
    closer.start(1);
    const int left = static_cast<int>(std::floor(ox + 0.5)), top = static_cast<int>(std::floor(oy + 0.5));
    const int right = static_cast<int>(std::floor(ox + s * 796 + 0.5));
    const int bottom = static_cast<int>(std::floor(oy + s * 650 + 0.5));
    const int midX = (left + right) / 2, midY = (top + bottom) / 2;
    // The area's device pixels, [left, right) x [top, bottom): those whose
    // centres lie inside it, or on its right or bottom edge.
    const QPoint edges[] = {{left - 1, midY}, {left, midY},     {right - 1, midY}, {right, midY},
                            {midX, top - 1},  {midX, top},      {midX, bottom - 1}, {midX, bottom}};
    const double part = parts().back();
    for (const QPoint d : edges) {
        const bool inArea = d.x() >= left && d.x() < right && d.y() >= top && d.y() < bottom;
        ups.clear();
        opened.clear();
        const QPointF at(d.x() + part, d.y() + part);
        sendAt(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
        sendAt(QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
        QCoreApplication::processEvents();
        // The pixel shown on it.
        const std::uint32_t code = image.pixel(d) & 0xFFFFFFu;
        const QPoint pixel(static_cast<int>(code % 796), static_cast<int>(code / 796));
        SCOPED_TRACE("device (" + std::to_string(d.x()) + "," + std::to_string(d.y()) + ") at scale " +
                     std::to_string(s));
        if (inArea) {
            EXPECT_EQ(ups, std::vector<QPoint>{pixel});
            EXPECT_EQ(opened.size(), 1u);  // (where Qt puts it near the screen's edge is Qt's)
        } else {
            EXPECT_EQ(ups, std::vector<QPoint>{});
            EXPECT_EQ(opened, std::vector<QPoint>{});
        }
    }
}
