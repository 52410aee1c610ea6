// The preview panel on its own: BMP files through the program's reader,
// caption and emptiness as Open decides, pixels sampled as the drawing area
// samples; read in the background, the newest file winning; and files on a
// mount that stops answering, which hold neither the panel, nor its end, nor
// the program's end.
#include <QCoreApplication>
#include <QImageReader>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>

#include "bmp_test_files.h"
#include "picture_preview.h"
#include "stalling_mount.h"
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
// size and its picture sampled to the panel; a header that announces 2^28
// pixels in a file of a few bytes shows "None" and no picture.
TEST(PicturePreview, LargeAndHostileFiles) {
    TempFolder folder;
    ASSERT_TRUE(folder.valid());
    const std::string large =
        folder.write("large.bmp", TestBmp{.width = 16384, .height = 16384}.bytes());
    std::filesystem::resize_file(large, 54 + std::uint64_t(16384) * 16384 * 3);
    const std::string hostile =
        folder.write("hostile.bmp", TestBmp{.width = 16384, .height = 16384, .pixels = Bytes(9, 7)}.bytes());

    Panel panel;
    QSignalSpy decoded(&panel.preview, &PicturePreview::decoded);
    panel.preview.showFile(QString::fromStdString(hostile));
    ASSERT_TRUE(panel.settled());
    EXPECT_EQ(panel.preview.title(), "None");
    EXPECT_TRUE(panel.preview.picture().isNull());
    EXPECT_EQ(decoded.count(), 1);

    panel.preview.showFile(QString::fromStdString(large));
    ASSERT_TRUE(panel.settled());
    EXPECT_EQ(panel.preview.title(), "(16384x16384)");
    const QImage& shown = panel.preview.picture();
    const QSize side(panel.area()->width(), panel.area()->width());
    ASSERT_EQ(shown.size(), side.boundedTo(QSize(panel.area()->height(), panel.area()->height())));
    QImage black(shown.size(), QImage::Format_RGB32);
    black.fill(0xFF000000u);
    EXPECT_EQ(shown, black);
}

// A file of another format is read whole, from a regular file only, up to
// Qt's allocation limit for pictures: a file one byte over the limit, and a
// FIFO named like a picture (whose open would wait for a writer), show
// "None"; the same picture padded to the limit is shown (Qt's reader stops
// at the picture's end).
TEST(PicturePreview, OtherFormatsAreReadWholeFromRegularFilesUpToTheLimit) {
    TempFolder folder;
    ASSERT_TRUE(folder.valid());
    QImage red(7, 5, QImage::Format_RGB32);
    red.fill(Qt::red);
    const std::string png = folder.path("red.png");
    ASSERT_TRUE(red.save(QString::fromStdString(png), "PNG"));
    constexpr int kLimitMiB = 2;
    const std::uint64_t limit = std::uint64_t(kLimitMiB) << 20;
    const auto padded = [&](const std::string& name, std::uint64_t size) {
        const std::string path = folder.path(name);
        std::filesystem::copy_file(png, path);
        std::filesystem::resize_file(path, size);
        return path;
    };
    const std::string fifo = folder.path("pipe.png");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* name;
        std::string path;
        const char* caption;
    } cases[] = {
        {"at the limit", padded("at.png", limit), "(7x5)"},
        {"over the limit", padded("over.png", limit + 1), "None"},
        {"a FIFO", fifo, "None"},
        {"small", png, "(7x5)"},
    };
    const int before = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(kLimitMiB);
    Panel panel;
    for (const auto& c : cases) {
        panel.preview.showFile(QString::fromStdString(c.path));
        ASSERT_TRUE(panel.settled()) << c.name;
        EXPECT_EQ(panel.preview.title(), c.caption) << c.name;
        if (c.caption == std::string("None"))
            EXPECT_TRUE(panel.preview.picture().isNull()) << c.name;
        else
            EXPECT_EQ(panel.preview.picture().convertToFormat(QImage::Format_RGB32), red) << c.name;
    }
    QImageReader::setAllocationLimit(before);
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

// A picture slow to decode and a quick one, 20 x 10.
struct LargeAndSmall {
    TempFolder folder;
    QString large = QString::fromStdString(
        folder.write("large.bmp", EncodeBmp(Surface(4000, 3000, 0xFF0000FFu))));
    QString small = QString::fromStdString(folder.write("small.bmp", EncodeBmp(pictureSurface(20, 10))));
};

// A newer file supersedes one still being decoded: its caption and picture
// stay, whatever the older decoding gives later.
TEST(PicturePreview, TheNewestFileWins) {
    LargeAndSmall files;
    ASSERT_TRUE(files.folder.valid());
    Panel panel;
    QSignalSpy decoded(&panel.preview, &PicturePreview::decoded);
    for (int round = 0; round < 5; ++round) {
        panel.preview.showFile(files.large);
        panel.preview.showFile(files.small);
    }
    ASSERT_TRUE(panel.settled());
    QTest::qWait(200);  // what the superseded decodings might still deliver
    EXPECT_EQ(panel.preview.title(), "(20x10)");
    EXPECT_EQ(decoded.count(), 1) << "only the newest decoding is shown";
    EXPECT_EQ(panel.preview.picture(), expectedImage(pictureSurface(20, 10), QSize(20, 10)));
}

// A mount that stops answering, with two 16384 x 16384 files (rows of zero
// bytes): no read of "silent.bmp" is answered, not even of its headers; the
// headers of "rows.bmp" are, its rows are not; nor is any read of
// "silent.png". Until the test releases them.
struct StalledFiles {
    static constexpr std::uint64_t kSize = 54 + std::uint64_t(16384) * 16384 * 3;
    StalledFiles()
        : mount({{"silent.bmp", header(), kSize, 0},
                 {"rows.bmp", header(), kSize, std::uint64_t(1) << 20},
                 {"silent.png", {}, 4096, 0}}) {}
    static std::vector<std::uint8_t> header() {
        const Bytes b = TestBmp{.width = 16384, .height = 16384}.bytes();
        return {b.begin(), b.end()};
    }
    QString silent() const { return QString::fromStdString(mount.path("silent.bmp")); }
    QString rows() const { return QString::fromStdString(mount.path("rows.bmp")); }
    // Read by Qt's reader, when its bytes come.
    QString silentPng() const { return QString::fromStdString(mount.path("silent.png")); }
    stalling::Mount mount;
};

#define SKIP_UNLESS_MOUNTED(files) \
    if (!(files).mount.valid()) GTEST_SKIP() << (files).mount.why()

// The caption comes when the headers are read, the picture when its rows
// are; meanwhile the panel shows the caption and no picture.
TEST(PicturePreviewStalled, TheCaptionComesWithTheHeadersThePictureWithTheRows) {
    StalledFiles files;
    SKIP_UNLESS_MOUNTED(files);
    Panel panel;
    panel.preview.showFile(files.rows());
    ASSERT_TRUE(files.mount.waitForHeld(1)) << "the rows are read";
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.preview.title() == "(16384x16384)"; }, 10000))
        << panel.preview.title().toStdString();
    EXPECT_TRUE(panel.preview.decoding());
    EXPECT_TRUE(panel.preview.picture().isNull());

    files.mount.release();
    ASSERT_TRUE(panel.settled());
    EXPECT_EQ(panel.preview.title(), "(16384x16384)");
    const QImage& shown = panel.preview.picture();
    const QSize place = PicturePreview::placeIn(QSize(16384, 16384), panel.area()->rect()).size();
    ASSERT_EQ(shown.size(), place);
    QImage black(place, QImage::Format_RGB32);
    black.fill(0xFF000000u);
    EXPECT_EQ(shown, black);
}

// While a read of one file is held the panel shows others, and empties a
// moment after such a file is selected; and the panel goes at once, a read
// still held. The jobs then end on their own when the reads return, drop
// their results (the panel is gone; the sanitizer build sees any touch of
// its memory) and close their files.
TEST(PicturePreviewStalled, AHeldReadHoldsNeitherThePanelNorItsEnd) {
    StalledFiles files;
    SKIP_UNLESS_MOUNTED(files);
    LargeAndSmall local;
    ASSERT_TRUE(local.folder.valid());
    {
        // Nothing lets the reads go before the end of the block but the
        // mount's hold limit: a thread that waits for one returns after it,
        // and the test fails.
        auto panel = std::make_unique<Panel>();
        panel->preview.showFile(files.silent());
        EXPECT_FALSE(files.mount.released()) << "the selection waited for the read";
        ASSERT_TRUE(files.mount.waitForHeld(1)) << "the headers are read in the background";
        EXPECT_EQ(panel->preview.title(), "None");
        EXPECT_TRUE(panel->preview.decoding());

        panel->preview.showFile(local.small);
        ASSERT_TRUE(panel->settled());
        EXPECT_EQ(panel->preview.title(), "(20x10)");
        EXPECT_EQ(panel->preview.picture(), expectedImage(pictureSurface(20, 10), QSize(20, 10)));

        // The file shown before stays for a moment, then the panel empties.
        // (A file of another format, read by the job for Qt's reader.)
        panel->preview.showFile(files.silentPng());
        EXPECT_FALSE(files.mount.released()) << "the selection waited for the read";
        ASSERT_TRUE(files.mount.waitForHeld(2));
        EXPECT_EQ(panel->preview.title(), "(20x10)");
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel->preview.title() == "None"; }, 5000));
        EXPECT_TRUE(panel->preview.picture().isNull());
        EXPECT_TRUE(panel->preview.decoding());
        panel.reset();
        EXPECT_FALSE(files.mount.released()) << "the panel's end waited for a read";
        EXPECT_EQ(files.mount.held(), 2);
    }
    files.mount.release();
    EXPECT_TRUE(files.mount.waitForClosed(2)) << "each job closes its file";
    QTest::qWait(100);  // what the jobs might still have queued
}

// Selections made faster than the files are read: the picture and caption
// shown are the last selection's, however late the older jobs deliver.
TEST(PicturePreviewStalled, OnlyTheLastSelectionIsShown) {
    StalledFiles files;
    SKIP_UNLESS_MOUNTED(files);
    LargeAndSmall local;
    ASSERT_TRUE(local.folder.valid());
    Panel panel;
    QSignalSpy decoded(&panel.preview, &PicturePreview::decoded);
    for (int round = 0; round < 3; ++round) {
        // Each job on the mount is superseded while its read is held. (It
        // may wait for a place while the last round's jobs end: the wait
        // lets the panel hear of it.)
        panel.preview.showFile(round % 2 == 0 ? files.rows() : files.silent());
        ASSERT_TRUE(QTest::qWaitFor([&] { return files.mount.held() == round + 1; }, 10000));
        panel.preview.showFile(local.large);
        panel.preview.showFile(local.small);
    }
    ASSERT_TRUE(panel.settled());
    EXPECT_EQ(panel.preview.title(), "(20x10)");
    // The older jobs' reads come back after the newest has been shown.
    files.mount.release();
    EXPECT_TRUE(files.mount.waitForClosed(3)) << "each job closes its file";
    QTest::qWait(200);  // what the superseded jobs might still deliver
    EXPECT_EQ(panel.preview.title(), "(20x10)");
    EXPECT_EQ(decoded.count(), 1) << "only the newest job is shown";
    EXPECT_EQ(panel.preview.picture(), expectedImage(pictureSurface(20, 10), QSize(20, 10)));
}

// The threads of this process.
int threadCount() {
    return int(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                             std::filesystem::directory_iterator()));
}

// At most four jobs wait for reads at once, in the whole program. With four
// held, a fifth file, on the mount too, starts no job: the panel shows
// nothing and "None", and no read and no thread is added. Once one read
// returns its job ends, and the file then selected is shown; the panel
// still goes at once, and its jobs still hold their places.
TEST(PicturePreviewStalled, AtMostFourJobsWaitForReads) {
    StalledFiles files;
    SKIP_UNLESS_MOUNTED(files);
    LargeAndSmall local;
    ASSERT_TRUE(local.folder.valid());
    auto panel = std::make_unique<Panel>();
    PicturePreview& preview = panel->preview;
    QSignalSpy decoded(&preview, &PicturePreview::decoded);
    const int threads = threadCount();
    // The oldest, "silent.png", is read in one read: its job ends once that
    // read is answered.
    const QString held[] = {files.silentPng(), files.silent(), files.rows(), files.silent()};
    for (int k = 0; k < 4; ++k) {
        preview.showFile(held[k]);
        ASSERT_TRUE(files.mount.waitForHeld(k + 1)) << k;
    }
    EXPECT_EQ(threadCount(), threads + 4);

    preview.showFile(files.rows());
    QTest::qWait(300);  // a job started would be held by now
    EXPECT_EQ(files.mount.held(), 4);
    EXPECT_EQ(threadCount(), threads + 4) << "a thread was started beyond the four";
    EXPECT_EQ(preview.title(), "None");
    EXPECT_TRUE(preview.picture().isNull());

    // A quick file waits for a place as well.
    preview.showFile(local.small);
    QTest::qWait(300);
    EXPECT_EQ(preview.title(), "None");
    EXPECT_TRUE(preview.picture().isNull());
    EXPECT_TRUE(preview.decoding());
    EXPECT_EQ(decoded.count(), 0);

    files.mount.releaseOldest();
    ASSERT_TRUE(files.mount.waitForClosed(1)) << "the job of silent.png ends";
    ASSERT_TRUE(panel->settled());
    EXPECT_EQ(preview.title(), "(20x10)");
    EXPECT_EQ(preview.picture(), expectedImage(pictureSurface(20, 10), QSize(20, 10)));
    EXPECT_EQ(decoded.count(), 1);
    // And the next selection is shown.
    preview.showFile(local.large);
    ASSERT_TRUE(panel->settled());
    EXPECT_EQ(preview.title(), "(4000x3000)");
    EXPECT_FALSE(preview.picture().isNull());
    EXPECT_EQ(files.mount.held(), 3);

    panel.reset();
    EXPECT_FALSE(files.mount.released()) << "the panel's end waited for a read";

    // The jobs of a panel gone still count, as those of a dialog closed do:
    // a new panel has one place left.
    Panel next;
    next.preview.showFile(files.silent());
    ASSERT_TRUE(files.mount.waitForHeld(4));
    next.preview.showFile(local.small);
    QTest::qWait(300);
    EXPECT_EQ(next.preview.title(), "None");
    EXPECT_TRUE(next.preview.decoding());
    files.mount.release();
    ASSERT_TRUE(next.settled());
    EXPECT_EQ(next.preview.title(), "(20x10)");
    EXPECT_TRUE(files.mount.waitForClosed(5)) << "each job closes its file";
    QTest::qWait(100);  // what the jobs might still have queued
}

// The program ends while a preview's read is held: this suite, run again as
// a child that previews the silent file, drops the panel and returns from
// main. The child must end, normally, before the read is let go. (Once the
// process ends its threads, the kernel keeps it until the held read is
// answered; the mount fails that read as the process's end interrupts it. A
// thread that waited for the job before that point would never get there.)
TEST(PicturePreviewStalled, TheProgramEndsWhileAReadIsHeld) {
    StalledFiles files;
    SKIP_UNLESS_MOUNTED(files);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("GRAFEDIT_HELD_PREVIEW", files.silent());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests",
                 "--gtest_filter=PicturePreviewStalled.DISABLED_ChildEndsWhileAReadIsHeld"});
    ASSERT_TRUE(child.waitForStarted());
    const bool held = files.mount.waitForHeld(1, std::chrono::seconds(20));
    child.write("end\n");
    child.closeWriteChannel();
    const bool ended = child.waitForFinished(20000);
    const bool released = files.mount.released();
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    const std::string output = child.readAll().toStdString();
    ASSERT_TRUE(held) << output;
    EXPECT_TRUE(ended) << "the program's end waited for the held read\n" << output;
    EXPECT_FALSE(released);
    EXPECT_GE(files.mount.interrupted(), 1) << "a job was still in its read at the end";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// The child of TheProgramEndsWhileAReadIsHeld (disabled, so that only that
// test runs it).
TEST(PicturePreviewStalled, DISABLED_ChildEndsWhileAReadIsHeld) {
    const QString held = qEnvironmentVariable("GRAFEDIT_HELD_PREVIEW");
    if (held.isEmpty()) GTEST_SKIP() << "run by TheProgramEndsWhileAReadIsHeld";
    Panel panel;
    panel.preview.showFile(held);
    // The parent answers once the read is held.
    char answer[4];
    ASSERT_GT(::read(0, answer, sizeof answer), 0);
    EXPECT_TRUE(panel.preview.decoding());
}

}  // namespace
