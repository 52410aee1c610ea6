// The preview panel on its own: BMP files through the program's reader,
// caption and emptiness as Open decides, pixels sampled as the drawing area
// samples; decoded in the background, the newest file winning.
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "bmp_test_files.h"
#include "picture_preview.h"
#include "stretch.h"

using namespace bmptest;

namespace {

// A shown panel of a fixed size, as in the open dialog.
struct Panel {
    Panel() {
        preview.setFixedSize(210, 240);
        preview.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&preview));
    }
    QWidget* area() { return preview.findChild<QWidget*>("previewArea"); }
    // Waits until the picture, if any, is decoded.
    bool settled() {
        return QTest::qWaitFor([&] { return !preview.decoding(); }, 10000);
    }
    PicturePreview preview;
};

QString captionOf(const Outcome& open) {
    if (!open.message.empty()) return "None";
    return QStringLiteral("(%1x%2)").arg(open.picture.width()).arg(open.picture.height());
}

// The open's picture as the panel shows it: sampled down to the place the
// panel gives it, by the drawing area's rule.
QImage expectedImage(const Surface& full, QSize place) {
    Surface sample(place.width(), place.height(), 0, full.form());
    StretchedView{full, place.width(), place.height()}.sample(
        0, 0, place.width(), place.height(), sample.bits(), std::size_t(place.width()));
    std::uint32_t alphas = 0;
    for (std::size_t k = 0; k < sample.pixelCount(); ++k) alphas |= sample.bits()[k] >> 24;
    const bool alpha = full.form() == Surface::Form::Alpha && alphas != 0;
    QImage image(place, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < place.height(); ++y)
        for (int x = 0; x < place.width(); ++x)
            image.setPixel(x, y, alpha ? sample.row(y)[x] : sample.row(y)[x] | 0xFF000000u);
    return image;
}

TEST(PicturePreview, EveryCorpusFileShowsWhatOpenReads) {
    const auto files = allCorpusFiles();
    if (files.empty()) GTEST_SKIP() << "corpus missing: " << corpusDir("");
    Panel panel;
    for (const auto& file : files) {
        const std::string name = file.filename().string();
        const Outcome open = opened(file.string());
        panel.preview.showFile(QString::fromStdString(file.string()));
        ASSERT_TRUE(panel.settled()) << name;
        EXPECT_EQ(panel.preview.title(), captionOf(open)) << name << ": " << open.message;
        const QImage& shown = panel.preview.picture();
        if (!open.message.empty() || open.picture.pixelCount() == 0) {
            EXPECT_TRUE(shown.isNull()) << name;
            continue;
        }
        const QSize place = PicturePreview::placeIn(
            QSize(open.picture.width(), open.picture.height()), panel.area()->rect()).size();
        EXPECT_EQ(shown, expectedImage(open.picture, place)) << name;
    }
}

// A 16384 x 16384 file (sparse: its rows are zero bytes, black) shows its
// size at once and its picture sampled to the panel; a header that announces
// 2^28 pixels in a file of a few bytes shows "None" at once, without a
// decoding.
TEST(PicturePreview, LargeAndHostileFiles) {
    TempFolder folder;
    ASSERT_TRUE(folder.valid());
    const std::string large =
        folder.write("large.bmp", TestBmp{.width = 16384, .height = 16384}.bytes());
    std::filesystem::resize_file(large, 54 + std::uint64_t(16384) * 16384 * 3);
    const std::string hostile =
        folder.write("hostile.bmp", TestBmp{.width = 16384, .height = 16384, .pixels = Bytes(9, 7)}.bytes());

    Panel panel;
    panel.preview.showFile(QString::fromStdString(hostile));
    EXPECT_EQ(panel.preview.title(), "None");
    EXPECT_FALSE(panel.preview.decoding());

    panel.preview.showFile(QString::fromStdString(large));
    EXPECT_EQ(panel.preview.title(), "(16384x16384)") << "the caption comes with the headers";
    ASSERT_TRUE(panel.settled());
    const QImage& shown = panel.preview.picture();
    const QSize side(panel.area()->width(), panel.area()->width());
    ASSERT_EQ(shown.size(), side.boundedTo(QSize(panel.area()->height(), panel.area()->height())));
    QImage black(shown.size(), QImage::Format_RGB32);
    black.fill(0xFF000000u);
    EXPECT_EQ(shown, black);
}

// A panel that grows or shrinks samples its picture again for its new size,
// keeping the old sample on show meanwhile.
TEST(PicturePreview, AResizedPanelSamplesAgain) {
    TempFolder folder;
    ASSERT_TRUE(folder.valid());
    const Surface picture = pictureSurface(900, 600);
    const std::string path = folder.write("p.bmp", EncodeBmp(picture));
    Panel panel;
    panel.preview.showFile(QString::fromStdString(path));
    ASSERT_TRUE(panel.settled());
    for (const QSize size : {QSize(400, 500), QSize(190, 200), QSize(210, 240)}) {
        panel.preview.setFixedSize(size);
        QCoreApplication::processEvents();
        EXPECT_FALSE(panel.preview.picture().isNull()) << "the old sample stays until the new one";
        ASSERT_TRUE(panel.settled());
        const QSize place = PicturePreview::placeIn(QSize(900, 600), panel.area()->rect()).size();
        EXPECT_EQ(panel.preview.picture(), expectedImage(picture, place))
            << place.width() << "x" << place.height();
    }
}

// A newer file supersedes one still being decoded: its caption and picture
// stay, whatever the older decoding gives later.
TEST(PicturePreview, TheNewestFileWins) {
    TempFolder folder;
    ASSERT_TRUE(folder.valid());
    const std::string large = folder.write("large.bmp", EncodeBmp(Surface(4000, 3000, 0xFF0000FFu)));
    const std::string small = folder.write("small.bmp", EncodeBmp(pictureSurface(20, 10)));
    Panel panel;
    QSignalSpy decoded(&panel.preview, &PicturePreview::decoded);
    for (int round = 0; round < 5; ++round) {
        panel.preview.showFile(QString::fromStdString(large));
        panel.preview.showFile(QString::fromStdString(small));
    }
    ASSERT_TRUE(panel.settled());
    QTest::qWait(200);  // what the superseded decodings might still deliver
    EXPECT_EQ(panel.preview.title(), "(20x10)");
    EXPECT_EQ(decoded.count(), 1) << "only the newest decoding is shown";
    EXPECT_EQ(panel.preview.picture(), expectedImage(pictureSurface(20, 10), QSize(20, 10)));
}

}  // namespace
