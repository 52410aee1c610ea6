// The window's paths on the offscreen platform: one mouse event sent to the
// real main window's drawing area and the repaint it causes, at display
// scales 1 and 2, against the memory-bandwidth limit of copying the whole
// picture once; a full repaint of a 16384 x 16384 picture at both scales; and a large file
// opened through Open's load path up to its first repaint, to be set beside
// bmp_decode of the same file in bench_bmp, and opened cold (fresh memory)
// beside a copy of the picture's bytes into fresh memory; and BMP files
// previewed in the open dialog's panel, a 16384 x 16384 one beside one of
// the editor's own 796 x 650.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMouseEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_common.h"
#include "workloads.h"

#include "application.h"
#include "drawing_area.h"
#include "picture_preview.h"
#include "unit1.h"
#include "width_box.h"

namespace {

// Counts the drawing area's paint events.
class PaintCounter : public QObject {
public:
    long paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// The offscreen platform's screen at display scale `scale`: main() sets up
// one at 1 and one at 2.
QScreen* screenAt(double scale) {
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->devicePixelRatio() == scale) return screen;
    return nullptr;
}

// A shown main window after New, with `tool` down and the width box at
// `width`, and the left button pressed on the area at `press`; on the screen
// of display scale `scale`.
struct Scene {
    Tf window;
    PaintCounter counter;

    Scene(GroupButton* Tf::*tool, int width, QPoint press, double scale = 1) {
        if (QScreen* screen = screenAt(scale)) {
            window.setScreen(screen);
            window.move(screen->geometry().topLeft());
        }
        window.show();
        while (!window.windowHandle() || !window.windowHandle()->isExposed())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        window.itm1Click(nullptr);
        (window.*tool)->setDown(true);
        window.ed->setValue(width);
        QCoreApplication::processEvents();
        send(QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
        QCoreApplication::processEvents();
        window.pole->installEventFilter(&counter);
    }
    ~Scene() { send(QEvent::MouseButtonRelease, {0, 0}, Qt::LeftButton, Qt::NoButton); }

    void send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        // The scene position is the window's, as a platform's event has it.
        QMouseEvent event(type, at, window.pole->mapTo(&window, QPointF(at)),
                          window.pole->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(window.pole, &event);
    }
    // One move with the left button held, then the repaint it asked for.
    void move(QPoint to) {
        send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        QCoreApplication::processEvents();
    }
};

void reportPaints(benchmark::State& state, const Scene& scene) {
    state.counters["paints_per_event"] =
        static_cast<double>(scene.counter.paints) / static_cast<double>(state.iterations());
}

// A pencil segment about 40 pixels long, 20 wide, at display scale `scale`.
void pencilMove(benchmark::State& state, double scale) {
    Scene scene(&Tf::btn_pen, 20, {100, 300}, scale);
    if (scene.window.devicePixelRatioF() != scale)
        return state.SkipWithError("no screen at this display scale");
    bool right = false;
    for (auto _ : state) {
        right = !right;
        scene.move({right ? 140 : 100, 300});
    }
    reportPaints(state, scene);
}

// The same move on a 16384 x 16384 picture, which the area shows squeezed:
// the move changes a small part of the picture, and the repaint samples only
// the few area pixels that show it.
void pencilMove16kStretched(benchmark::State& state) {
    Scene scene(&Tf::btn_pen, 20, {100, 300});
    scene.window.document.filePicture() = Surface(16384, 16384, 0xFFFFFFFFu);
    scene.window.pole->showChanges();
    QCoreApplication::processEvents();
    scene.counter.paints = 0;
    bool right = false;
    for (auto _ : state) {
        right = !right;
        scene.move({right ? 140 : 100, 300});
    }
    reportPaints(state, scene);
}

// A full repaint of a 16384 x 16384 picture, which the area shows squeezed,
// at display scale `scale`: the work grows with the device pixels shown
// (four times as many at scale 2), not with the picture.
void repaintStretched16k(benchmark::State& state, double scale) {
    Scene scene(&Tf::btn_pen, 1, {-10, -10}, scale);
    if (scene.window.devicePixelRatioF() != scale)
        return state.SkipWithError("no screen at this display scale");
    scene.window.document.filePicture() = Surface(16384, 16384, 0xFFFFFFFFu);
    scene.window.pole->showChanges();
    QCoreApplication::processEvents();
    scene.counter.paints = 0;
    for (auto _ : state) scene.window.pole->repaint();
    reportPaints(state, scene);
}

// A rectangle preview of about 700 x 600: the old one erased, the new one
// drawn, both in not-xor.
void rectPreview(benchmark::State& state) {
    Scene scene(&Tf::btn_rec, 1, {50, 30});
    bool far = false;
    for (auto _ : state) {
        far = !far;
        scene.move(far ? QPoint(750, 630) : QPoint(749, 629));
    }
    reportPaints(state, scene);
}

constexpr std::size_t kLargePictureBytes = std::size_t(wl::kLargeW) * wl::kLargeH * 4;

// The 24-bit 4096 x 4096 workload file, written once into `dir`; its path,
// or an empty string when it cannot be written.
QString writeLargeFile(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("large.bmp"));
    const std::vector<std::uint8_t> bytes = wl::bmp24_file(wl::kLargeW, wl::kLargeH);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
        return {};
    return path;
}

// A shown main window whose drawing area's paints are counted.
struct OpenWindow {
    Tf window;
    PaintCounter counter;

    OpenWindow() {
        window.show();
        while (!window.windowHandle() || !window.windowHandle()->isExposed())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::processEvents();
        window.pole->installEventFilter(&counter);
    }
    // Open's own code after its dialog, up to the first repaint of the area.
    void open(const QString& path) {
        const long before = counter.paints;
        window.openPictureFile(path);
        while (counter.paints == before) QCoreApplication::processEvents();
    }
    bool showsTheWorkload() {
        const Surface& picture = window.document.filePicture();
        return picture.width() == wl::kLargeW && picture.height() == wl::kLargeH &&
               picture.row(wl::kLargeH - 1)[wl::kLargeW - 1] ==
                   wl::picture_rgb32(wl::kLargeW - 1, wl::kLargeH - 1);
    }
};

// The file opened again and again in the same window: the picture's memory
// is there from the open before. The counter is the peak of resident memory
// above where it stood before each open.
void openLarge(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = writeLargeFile(dir);
    if (path.isEmpty()) return state.SkipWithError("cannot write the workload file");
    OpenWindow scene;
    scene.open(path);
    if (!scene.showsTheWorkload()) return state.SkipWithError("the file did not open as its picture");

    std::size_t worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::size_t before = bench::resetPeak();
        state.ResumeTiming();
        scene.open(path);
        state.PauseTiming();
        worst = std::max(worst, bench::statusBytes("VmHWM:") - before);
        state.ResumeTiming();
    }
    state.counters["peak_extra_bytes"] = double(worst);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(QFile(path).size()));
}

// The file opened in a window that has opened nothing yet, as the first open
// of a run: every page of the file's bytes and of the picture is fresh. The
// window is made and destroyed outside the timing. The counter is the peak
// of resident memory above the picture's own.
void openLargeCold(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = writeLargeFile(dir);
    if (path.isEmpty()) return state.SkipWithError("cannot write the workload file");
    std::size_t worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<OpenWindow>();
        const std::size_t before = bench::resetPeak();
        state.ResumeTiming();
        scene->open(path);
        state.PauseTiming();
        worst = std::max(worst, bench::statusBytes("VmHWM:") - before);
        const bool shown = scene->showsTheWorkload();
        scene.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        if (!shown) return state.SkipWithError("the file did not open as its picture");
    }
    // Beside the picture's own memory.
    state.counters["peak_extra_bytes"] = double(worst) - double(kLargePictureBytes);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(QFile(path).size()));
}

// A 24-bit file of the picture P, w x h, written a row at a time into `dir`
// (the 16384 x 16384 one is 768 MiB); its path, or an empty string when it
// cannot be written.
QString writeBmp24(const QTemporaryDir& dir, int w, int h) {
    const QString path = dir.filePath(QStringLiteral("preview-%1x%2.bmp").arg(w).arg(h));
    const std::uint64_t rowBytes = std::uint64_t(wl::bmp24_row_bytes(w));
    std::vector<std::uint8_t> bytes;
    wl::detail::headers(bytes, 40, w, h, 24, 0, 0);
    wl::detail::patch32(bytes, 2, std::uint32_t(bytes.size() + rowBytes * std::uint64_t(h)));
    wl::detail::patch32(bytes, 34, std::uint32_t(rowBytes * std::uint64_t(h)));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    const auto put = [&file](const std::vector<std::uint8_t>& b) {
        return file.write(reinterpret_cast<const char*>(b.data()), qint64(b.size())) == qint64(b.size());
    };
    if (!put(bytes)) return {};
    bytes.assign(rowBytes, 0);
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            const wl::Rgb c = wl::picture_rgb(x, y);
            bytes[std::size_t(3 * x)] = c.b;
            bytes[std::size_t(3 * x + 1)] = c.g;
            bytes[std::size_t(3 * x + 2)] = c.r;
        }
        if (!put(bytes)) return {};
    }
    return path;
}

using bench::statusBytes;

// The open dialog's preview panel at its size there, shown.
struct PreviewPanel {
    PicturePreview preview;

    PreviewPanel() {
        preview.setFixedSize(210, 240);
        preview.show();
        while (!preview.windowHandle() || !preview.windowHandle()->isExposed())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // From the selection to the sampled picture in the panel.
    void show(const QString& path) {
        preview.showFile(path);
        while (preview.decoding()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // The caption and the last pixel of the sample are those of P.
    bool showsTheWorkload(int w, int h) {
        const QImage& image = preview.picture();
        if (preview.title() != QStringLiteral("(%1x%2)").arg(w).arg(h) || image.isNull()) return false;
        const int sw = image.width(), sh = image.height();
        return image.pixel(sw - 1, sh - 1) ==
               wl::picture_rgb32(int(std::int64_t(sw - 1) * w / sw), int(std::int64_t(sh - 1) * h / sh));
    }
};

// A BMP file previewed again and again. The counter is the growth of the
// peak resident memory while it is previewed.
void previewBmp24(benchmark::State& state, int w, int h) {
    QTemporaryDir dir;
    const QString path = writeBmp24(dir, w, h);
    if (path.isEmpty()) return state.SkipWithError("cannot write the workload file");
    PreviewPanel panel;
    const std::size_t before = bench::resetPeak();
    panel.show(path);
    if (!panel.showsTheWorkload(w, h)) return state.SkipWithError("the preview does not show the file");
    for (auto _ : state) panel.show(path);
    state.counters["peak_growth_kib"] = double(statusBytes("VmHWM:") - before) / 1024;
}

// The same file read whole by Qt's reader, as the preview read BMP files
// before it had its own (and still reads the other formats), and scaled to
// the panel: the decoding alone, without the panel's own steps. Qt refuses a
// picture above its allocation limit.
void previewBmp24Qt(benchmark::State& state, int w, int h) {
    QTemporaryDir dir;
    const QString path = writeBmp24(dir, w, h);
    if (path.isEmpty()) return state.SkipWithError("cannot write the workload file");
    const auto read = [&path] {
        QImageReader reader(path, "bmp");
        return reader.read().scaled(190, 190, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    };
    if (read().isNull()) return state.SkipWithError("Qt's reader refuses the file");
    for (auto _ : state) benchmark::DoNotOptimize(read());
}

}  // namespace

std::shared_ptr<void> bench::RegisterSuite(int& argc, char** argv) {
    // The offscreen platform with two screens, at display scales 1 and 2;
    // the windows show on the first unless a case puts one on the second.
    // The folder of their configuration lives as long as the application.
    struct Suite {
        QTemporaryDir screens;
        std::optional<Application> app;
    };
    auto suite = std::make_shared<Suite>();
    QTemporaryDir& screens = suite->screens;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen") {
        const QString config = screens.filePath(QStringLiteral("screens.json"));
        QFile file(config);
        if (screens.isValid() && file.open(QIODevice::WriteOnly) &&
            file.write(R"({"screens": [
                {"name": "scale1", "x": 0, "y": 0, "width": 4000, "height": 4000},
                {"name": "scale2", "x": 4000, "y": 0, "width": 4000, "height": 4000}]})") > 0) {
            file.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
            qputenv("QT_SCREEN_SCALE_FACTORS", "scale1=1;scale2=2");
        } else {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
    }
    suite->app.emplace(argc, argv);
    benchmark::RegisterBenchmark("ui/pencil_move_w20/project",
                                 [](benchmark::State& s) { pencilMove(s, 1); });
    benchmark::RegisterBenchmark("ui/pencil_move_w20/project_scale2",
                                 [](benchmark::State& s) { pencilMove(s, 2); });
    benchmark::RegisterBenchmark("ui/pencil_move_w20_16k_stretched/project",
                                 pencilMove16kStretched);
    benchmark::RegisterBenchmark("ui/rect_preview_700x600/project", rectPreview);
    // The second within 4.5 times the first.
    benchmark::RegisterBenchmark("ui/repaint_stretched_16k/scale1",
                                 [](benchmark::State& s) { repaintStretched16k(s, 1); });
    benchmark::RegisterBenchmark("ui/repaint_stretched_16k/scale2",
                                 [](benchmark::State& s) { repaintStretched16k(s, 2); });
    // Copying the 796 x 650 picture's bytes once.
    benchmark::RegisterBenchmark("ui/surface_copy/memcpy_limit", [](benchmark::State& s) {
        bench::memcpyLimit(s, std::size_t{796} * 650 * 4);
    });
    // Timed as bmp_decode/24bit_4096x4096/project is in bench_bmp.
    bench::reg("open/24bit_4096x4096/project", openLarge, benchmark::kMillisecond);
    bench::reg("open/24bit_4096x4096/project_cold", openLargeCold, benchmark::kMillisecond);
    // The limit of a cold open: the picture's bytes (4096 x 4096 x 4) copied
    // into fresh memory.
    const auto freshLimit = [](benchmark::State& s) { bench::memcpyFreshLimit(s, kLargePictureBytes); };
    bench::reg("open/24bit_4096x4096/memcpy_fresh_limit", freshLimit, benchmark::kMillisecond);
    // Both again in 4 KiB pages.
    bench::reg("open/24bit_4096x4096/project_cold_4k", bench::withoutHugePages(openLargeCold),
               benchmark::kMillisecond);
    bench::reg("open/24bit_4096x4096/memcpy_fresh_limit_4k", bench::withoutHugePages(freshLimit),
               benchmark::kMillisecond);
    // The first must stay within 10 times the second: a preview reads only
    // the rows it shows.
    bench::reg("preview/bmp_24bit_16384x16384/project",
               [](benchmark::State& s) { previewBmp24(s, 16384, 16384); }, benchmark::kMillisecond);
    bench::reg("preview/bmp_24bit_796x650/project",
               [](benchmark::State& s) { previewBmp24(s, wl::kSmallW, wl::kSmallH); },
               benchmark::kMillisecond);
    bench::reg("preview/bmp_24bit_796x650/qt_qimagereader",
               [](benchmark::State& s) { previewBmp24Qt(s, wl::kSmallW, wl::kSmallH); },
               benchmark::kMillisecond);
    return suite;
}
