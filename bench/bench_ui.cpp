// The window's paths on the offscreen platform: one mouse event sent to the
// real main window's drawing area and the repaint it causes, against the
// memory-bandwidth limit of copying the whole picture once; and a large file
// opened through Open's load path up to its first repaint, to be set beside
// bmp_decode of the same file in bench_bmp, and opened cold (fresh memory)
// beside a copy of the picture's bytes into fresh memory.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWindow>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_common.h"
#include "workloads.h"

#include "application.h"
#include "drawing_area.h"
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

// A shown main window after New, with `tool` down and the width box at
// `width`, and the left button pressed on the area at `press`.
struct Scene {
    Tf window;
    PaintCounter counter;

    Scene(GroupButton* Tf::*tool, int width, QPoint press) {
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
        QMouseEvent event(type, at, window.pole->mapToGlobal(at), button, buttons,
                          Qt::NoModifier);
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

// A pencil segment about 40 pixels long, 20 wide.
void pencilMove(benchmark::State& state) {
    Scene scene(&Tf::btn_pen, 20, {100, 300});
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
    scene.window.pole->pictureToReplace() = Surface(16384, 16384, 0xFFFFFFFFu);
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
        const Surface& picture = window.pole->fileCanvas().surface();
        return picture.width() == wl::kLargeW && picture.height() == wl::kLargeH &&
               picture.row(wl::kLargeH - 1)[wl::kLargeW - 1] ==
                   wl::picture_rgb32(wl::kLargeW - 1, wl::kLargeH - 1);
    }
};

// The file opened again and again in the same window: the picture's memory
// is there from the open before.
void openLarge(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = writeLargeFile(dir);
    if (path.isEmpty()) return state.SkipWithError("cannot write the workload file");
    OpenWindow scene;
    scene.open(path);
    if (!scene.showsTheWorkload()) return state.SkipWithError("the file did not open as its picture");

    for (auto _ : state) scene.open(path);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(QFile(path).size()));
}

// The file opened in a window that has opened nothing yet, as the first open
// of a run: every page of the file's bytes and of the picture is fresh. The
// window is made and destroyed outside the timing.
void openLargeCold(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = writeLargeFile(dir);
    if (path.isEmpty()) return state.SkipWithError("cannot write the workload file");
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<OpenWindow>();
        state.ResumeTiming();
        scene->open(path);
        state.PauseTiming();
        const bool shown = scene->showsTheWorkload();
        scene.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        if (!shown) return state.SkipWithError("the file did not open as its picture");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(QFile(path).size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    benchmark::RegisterBenchmark("ui/pencil_move_w20/project", pencilMove);
    benchmark::RegisterBenchmark("ui/pencil_move_w20_16k_stretched/project",
                                 pencilMove16kStretched);
    benchmark::RegisterBenchmark("ui/rect_preview_700x600/project", rectPreview);
    // Copying the 796 x 650 picture's bytes once.
    benchmark::RegisterBenchmark("ui/surface_copy/memcpy_limit", [](benchmark::State& s) {
        bench::memcpyLimit(s, std::size_t{796} * 650 * 4);
    });
    // Timed as bmp_decode/24bit_4096x4096/project is in bench_bmp.
    bench::reg("open/24bit_4096x4096/project", openLarge, benchmark::kMillisecond);
    bench::reg("open/24bit_4096x4096/project_cold", openLargeCold, benchmark::kMillisecond);
    // The limit of a cold open: the picture's bytes (4096 x 4096 x 4) copied
    // into fresh memory.
    bench::reg("open/24bit_4096x4096/memcpy_fresh_limit", [](benchmark::State& s) {
        bench::memcpyFreshLimit(s, std::size_t(wl::kLargeW) * wl::kLargeH * 4);
    }, benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
