// The canvas's drawing and flood fill on the peer harness's workloads,
// beside the harness's limits and baselines and Qt's painter on the same
// inputs, all in one process so the ratios come from one run.
//
// Names are <workload>/<case>/<peer>: ours are "project" (fills) and
// "project_copy" / "project_notxor" (drawing); "opencv" is OpenCV's fill in
// 3 bytes a pixel (the harness's opencv_8uc3); the others keep the
// harness's peer names. Every benchmark checks once, before timing, that
// it did the right work, and reports an error otherwise; every fill reports
// the memory it added (peak_extra_bytes) beside the picture's bytes.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QImage>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#ifdef GRAFEDIT_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include "baselines.h"
#include "bench_common.h"
#include "canvas.h"
#include "workloads.h"

namespace {

using benchmark::State;
using bench::reg;

// Harness colours (0xAARRGGBB) as our colour values (0x00BBGGRR).
constexpr TColor toColor(std::uint32_t argb) { return static_cast<TColor>(PixelToRgb(argb & 0xFFFFFFu)); }
constexpr TColor kPen = toColor(wl::kPenColour);
constexpr TColor kBrush = toColor(wl::kBrushColour);
constexpr TColor kWhite = toColor(wl::kWhite);
constexpr TColor kRed = toColor(wl::kRed);

void setPerItem(State& st, std::size_t items) {
    st.counters["sec_per_item"] = benchmark::Counter(
        double(items), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

Surface surfaceOf(const std::vector<std::uint32_t>& px, int w, int h) {
    Surface s = Surface::uninitialized(w, h, Surface::Form::Rgb);
    std::memcpy(s.bits(), px.data(), s.sizeBytes());
    return s;
}

std::size_t count(const Surface& s, std::uint32_t value) {
    return static_cast<std::size_t>(std::count(s.bits(), s.bits() + s.pixelCount(), value));
}

// ------------------------------------------------------------ flood fill

struct FillCase {
    const char* name;
    wl::FillPattern pattern;
    int w, h;
};

const FillCase kFillCases[] = {
    {"uniform_4096x4096", wl::FillPattern::Uniform, wl::kLargeW, wl::kLargeH},
    {"comb_4096x4096", wl::FillPattern::Comb, wl::kLargeW, wl::kLargeH},
    {"uniform_796x650", wl::FillPattern::Uniform, wl::kSmallW, wl::kSmallH},
};

// How much the resident memory of the process rose above what it was
// before fn(), at its highest while fn() ran. First the allocator gives
// the free memory it holds back to the system (malloc_trim), so that
// memory fn() takes from the allocator shows even when earlier cases left
// free memory behind. Writing 5 to /proc/self/clear_refs then sets the
// kernel's high-water mark (VmHWM) to the resident memory of the moment,
// and VmHWM afterwards is the highest it has been since: every page that
// fn() touched and still held, or gave back (the mark is raised before
// memory is unmapped), counts. The picture itself was touched before, so
// only the fill's own memory shows. The kernel keeps these counts per
// processor in batches, so the figure is exact to within a few hundred
// KiB. -1 when the mark cannot be reset.
std::int64_t peakExtraBytes(const std::function<void()>& fn) {
    ::malloc_trim(0);
    bool reset = false;
    const std::size_t before = bench::resetPeak(&reset);
    fn();
    const std::size_t peak = bench::statusBytes("VmHWM:");
    return !reset || before == 0 || peak == 0 ? -1 : std::int64_t(peak) - std::int64_t(before);
}

void setPeak(State& st, std::int64_t peak, std::size_t pictureBytes) {
    st.counters["peak_extra_bytes"] = double(peak);
    st.counters["picture_bytes"] = double(pictureBytes);
}

// One fill at the seed with the other colour of the pair white and red.
void fillOnce(TCanvas& c, int sx, int sy) {
    const TColor seed = c.Pixels(sx, sy);
    c.Brush.Color = seed == kWhite ? kRed : kWhite;
    c.FloodFill(sx, sy, seed, fsSurface);
}

void bmFillProject(State& st, const FillCase& fc) {
    TCanvas c(surfaceOf(wl::fill_picture(fc.pattern, fc.w, fc.h), fc.w, fc.h));
    const int sx = fc.w / 2, sy = fc.h / 2;
    const std::size_t expect = wl::fill_region_size(fc.pattern, fc.w, fc.h);
    // Checked: the first fill turns exactly the region red, the second
    // turns it back; the first one's memory is measured.
    const std::int64_t peak = peakExtraBytes([&] { fillOnce(c, sx, sy); });
    const std::size_t red = count(c.surface(), wl::kRed);
    fillOnce(c, sx, sy);
    if (red != expect || count(c.surface(), wl::kWhite) != expect) {
        st.SkipWithError(("filled " + std::to_string(red) + " pixels").c_str());
        return;
    }
    for (auto _ : st) {
        fillOnce(c, sx, sy);
        benchmark::ClobberMemory();
    }
    setPerItem(st, expect);
    setPeak(st, peak, c.surface().sizeBytes());
}

void bmFillReference(State& st, const FillCase& fc) {
    std::vector<std::uint32_t> px = wl::fill_picture(fc.pattern, fc.w, fc.h);
    const int sx = fc.w / 2, sy = fc.h / 2;
    const std::size_t expect = wl::fill_region_size(fc.pattern, fc.w, fc.h);
    for (auto _ : st) {
        std::uint32_t* p = px.data();
        const std::uint32_t colour =
            p[std::size_t(sy) * fc.w + sx] == wl::kWhite ? wl::kRed : wl::kWhite;
        const std::size_t n = base::reference_fill(p, fc.w, fc.h, fc.w, sx, sy, colour);
        if (n != expect) {
            st.SkipWithError(("filled " + std::to_string(n) + " pixels").c_str());
            break;
        }
        benchmark::ClobberMemory();
    }
    setPerItem(st, expect);
}

// ------------------------------------------------------------ fills on patterns

// Two pictures on which a fill's region has a run on nearly every row of
// every few columns, white on black, filled from (0, 0):
//  - zigzag: on even rows runs of 3 white pixels with gaps of 1 (x % 4 == 3
//    black), on odd rows the same shifted by 2 (x % 4 == 1 black), so each
//    run touches two runs above and two below: one region, like a dithered
//    area;
//  - grid: white lines 1 pixel wide on every row and column that is a
//    multiple of 8, black cells between (what a cross-hatched fill leaves).
enum class Pattern { Zigzag, Grid };

struct PatternCase {
    const char* name;
    Pattern pattern;
    int w, h;
};

const PatternCase kPatternCases[] = {
    {"zigzag_8192x8192", Pattern::Zigzag, 8192, 8192},
    {"grid_8192x8192", Pattern::Grid, 8192, 8192},
};

bool patternWhite(Pattern p, int x, int y) {
    if (p == Pattern::Zigzag) return x % 4 != (y % 2 == 0 ? 3 : 1);
    return x % 8 == 0 || y % 8 == 0;
}

std::vector<std::uint32_t> patternPicture(const PatternCase& pc) {
    std::vector<std::uint32_t> px(std::size_t(pc.w) * pc.h);
    for (int y = 0; y < pc.h; ++y)
        for (int x = 0; x < pc.w; ++x)
            px[std::size_t(y) * pc.w + x] = patternWhite(pc.pattern, x, y) ? wl::kWhite : wl::kBlack;
    return px;
}

// Every white pixel: each pattern is one region (the fills below check
// that they paint all of them; fill_test checks the small ones against a
// walk of its own).
std::size_t patternRegion(const PatternCase& pc) {
    std::size_t n = 0;
    for (int y = 0; y < pc.h; ++y)
        for (int x = 0; x < pc.w; ++x) n += patternWhite(pc.pattern, x, y);
    return n;
}

void bmPatternProject(State& st, const PatternCase& pc) {
    TCanvas c(surfaceOf(patternPicture(pc), pc.w, pc.h));
    const std::size_t expect = patternRegion(pc);
    // Checked: the first fill turns exactly the region red, the second
    // turns it back; the first one's memory is measured.
    const std::int64_t peak = peakExtraBytes([&] { fillOnce(c, 0, 0); });
    const std::size_t red = count(c.surface(), wl::kRed);
    fillOnce(c, 0, 0);
    if (red != expect || count(c.surface(), wl::kWhite) != expect) {
        st.SkipWithError(("filled " + std::to_string(red) + " pixels").c_str());
        return;
    }
    for (auto _ : st) {
        fillOnce(c, 0, 0);
        benchmark::ClobberMemory();
    }
    setPerItem(st, expect);
    setPeak(st, peak, c.surface().sizeBytes());
}

#ifdef GRAFEDIT_HAVE_OPENCV
// OpenCV's flood fill as the peer harness sets it up: 3 bytes a pixel
// (CV_8UC3, B G R), 4-connected, exact colour (zero tolerances), no mask,
// on the picture `src` of w x h pixels from (sx, sy), whose region has
// `expect` pixels.
void bmOpenCv(State& st, const std::vector<std::uint32_t>& src, int w, int h, int sx, int sy,
              std::size_t expect) {
    cv::Mat m(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y) {
        auto* row = m.ptr<std::uint8_t>(y);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = src[std::size_t(y) * w + x];
            row[3 * x] = std::uint8_t(p);
            row[3 * x + 1] = std::uint8_t(p >> 8);
            row[3 * x + 2] = std::uint8_t(p >> 16);
        }
    }
    const int flags = 4 | cv::FLOODFILL_FIXED_RANGE;
    const cv::Scalar red(0, 0, 255), white(255, 255, 255);
    auto fill = [&] {
        const auto* p = m.ptr<std::uint8_t>(sy) + 3 * sx;
        const bool isWhite = p[0] == 255 && p[1] == 255 && p[2] == 255;
        return std::size_t(cv::floodFill(m, cv::Point(sx, sy), isWhite ? red : white, nullptr, cv::Scalar(),
                                         cv::Scalar(), flags));
    };
    std::size_t first = 0;
    const std::int64_t peak = peakExtraBytes([&] { first = fill(); });
    const std::size_t second = fill();
    if (first != expect || second != expect) {
        st.SkipWithError(("filled " + std::to_string(first) + " pixels").c_str());
        return;
    }
    for (auto _ : st) {
        if (fill() != expect) {
            st.SkipWithError("filled another number of pixels");
            break;
        }
        benchmark::ClobberMemory();
    }
    setPerItem(st, expect);
    setPeak(st, peak, std::size_t(w) * h * 4);
}
#else
void bmOpenCv(State& st, const std::vector<std::uint32_t>&, int, int, int, int, std::size_t) {
    st.SkipWithError("skipped: OpenCV (core, imgproc) was not found when this suite was built");
}
#endif

// ------------------------------------------------------------ drawing

// EccentricEllipse: ellipses on boxes of aspect 4 to 10, lying either way.
enum class Shape { Line, Rect, Ellipse, EccentricEllipse };

// 1000 boxes across the area, from the harness's generator: a short side of
// 8 to 79 pixels, a long side 4 to 10 times as long (at most the area's
// side), and a corner that keeps the box on the area.
std::vector<wl::Seg> eccentricBoxes() {
    wl::SplitMix64 rng(wl::kShapeSeed);
    std::vector<wl::Seg> v;
    for (int i = 0; i < wl::kShapeCount; ++i) {
        const int shortSide = 8 + int(rng.below(72));
        const bool wide = rng.below(2) == 0;
        const int maxLong = wide ? wl::kSmallW : wl::kSmallH;
        const int longSide = std::min(maxLong, shortSide * (40 + int(rng.below(61))) / 10);
        const int w = wide ? longSide : shortSide, h = wide ? shortSide : longSide;
        const int x = int(rng.below(wl::kSmallW - w + 1)), y = int(rng.below(wl::kSmallH - h + 1));
        v.push_back({x, y, x + w, y + h});
    }
    return v;
}

const std::vector<wl::Seg>& segments(Shape sh) {
    static const std::vector<wl::Seg> lines = wl::lines();
    static const std::vector<wl::Seg> shapes = wl::shapes();
    static const std::vector<wl::Seg> eccentric = eccentricBoxes();
    return sh == Shape::Line ? lines : sh == Shape::EccentricEllipse ? eccentric : shapes;
}

void drawList(TCanvas& c, Shape sh, int width, TPenMode mode) {
    c.Pen.Color = kPen;
    c.Pen.Width = width;
    c.Pen.Mode = mode;
    c.Brush.Color = kBrush;
    c.Brush.Style = bsSolid;
    for (const wl::Seg& s : segments(sh)) {
        switch (sh) {
        case Shape::Line:
            c.MoveTo(s.x1, s.y1);
            c.LineTo(s.x2, s.y2);
            break;
        case Shape::Rect: c.Rectangle(s.x1, s.y1, s.x2, s.y2); break;
        case Shape::Ellipse:
        case Shape::EccentricEllipse: c.Ellipse(s.x1, s.y1, s.x2, s.y2); break;
        }
    }
}

// Checked on the picture P: the list draws something, and in not-xor mode
// drawing it twice gives P back.
bool checkProject(State& st, Shape sh, int width, TPenMode mode) {
    const Surface p = surfaceOf(wl::picture_buffer(wl::kSmallW, wl::kSmallH), wl::kSmallW, wl::kSmallH);
    TCanvas c(p);
    drawList(c, sh, width, mode);
    if (c.surface() == p) {
        st.SkipWithError("drew nothing");
        return false;
    }
    if (mode == pmNotXor) {
        drawList(c, sh, width, mode);
        if (!(c.surface() == p)) {
            st.SkipWithError("drawing twice does not restore the picture");
            return false;
        }
        st.SetLabel("twice restores");
    }
    return true;
}

void bmDrawProject(State& st, Shape sh, int width, TPenMode mode) {
    if (!checkProject(st, sh, width, mode)) return;
    TCanvas c(Surface(wl::kSmallW, wl::kSmallH, wl::kWhite));
    for (auto _ : st) {
        drawList(c, sh, width, mode);
        benchmark::ClobberMemory();
    }
    setPerItem(st, segments(sh).size());
}

QRect qtBox(const wl::Seg& s) {
    const int l = std::min(s.x1, s.x2), r = std::max(s.x1, s.x2);
    const int t = std::min(s.y1, s.y2), b = std::max(s.y1, s.y2);
    return QRect(l, t, r - l - 1, b - t - 1);  // Qt's outline covers width + 1 columns
}

void qtDrawList(QImage& img, Shape sh, int width, bool notxor) {
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    QPen pen{QColor::fromRgb(wl::kPenColour)};
    pen.setWidth(width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    if (sh == Shape::Line)
        p.setBrush(Qt::NoBrush);
    else
        p.setBrush(QBrush(QColor::fromRgb(wl::kBrushColour), Qt::SolidPattern));
    p.setCompositionMode(notxor ? QPainter::RasterOp_NotSourceXorDestination
                                : QPainter::CompositionMode_SourceOver);
    for (const wl::Seg& s : segments(sh)) {
        if (sh == Shape::Line) {
            p.drawLine(s.x1, s.y1, s.x2, s.y2);
            continue;
        }
        if (s.x1 == s.x2 || s.y1 == s.y2) continue;
        if (sh == Shape::Rect)
            p.drawRect(qtBox(s));
        else
            p.drawEllipse(qtBox(s));
    }
}

void bmDrawQt(State& st, Shape sh, int width, bool notxor) {
    {
        QImage img(wl::kSmallW, wl::kSmallH, QImage::Format_RGB32);
        const auto px = wl::picture_buffer(wl::kSmallW, wl::kSmallH);
        for (int y = 0; y < wl::kSmallH; ++y)
            std::memcpy(img.scanLine(y), px.data() + std::size_t(y) * wl::kSmallW, wl::kSmallW * 4u);
        const QImage before = img.copy();
        qtDrawList(img, sh, width, notxor);
        if (img == before) {
            st.SkipWithError("drew nothing");
            return;
        }
        if (notxor) {
            qtDrawList(img, sh, width, notxor);
            st.SetLabel(img == before ? "twice restores" : "twice does NOT restore");
        }
    }
    QImage img(wl::kSmallW, wl::kSmallH, QImage::Format_RGB32);
    img.fill(wl::kWhite);
    for (auto _ : st) qtDrawList(img, sh, width, notxor);
    setPerItem(st, segments(sh).size());
}

void bmDrawBresenham(State& st) {
    const auto& v = segments(Shape::Line);
    std::vector<std::uint32_t> px(std::size_t(wl::kSmallW) * wl::kSmallH, wl::kWhite);
    for (auto _ : st) {
        for (const wl::Seg& s : v)
            base::bresenham_line(px.data(), wl::kSmallW, wl::kSmallH, wl::kSmallW, s.x1, s.y1, s.x2,
                                 s.y2, wl::kPenColour);
        benchmark::ClobberMemory();
    }
    setPerItem(st, v.size());
}

// A not-xor solid rectangle over the whole surface: every pixel is read
// and written once, as in a memcpy of the surface.
void bmRectFullNotXor(State& st) {
    TCanvas c(Surface(wl::kSmallW, wl::kSmallH, wl::kWhite));
    c.Pen.Mode = pmNotXor;
    c.Pen.Color = kPen;
    c.Brush.Color = kBrush;
    const Surface before = c.surface();
    c.Rectangle(0, 0, wl::kSmallW, wl::kSmallH);
    const std::size_t inverted = c.surface().pixelCount() - count(c.surface(), wl::kWhite);
    c.Rectangle(0, 0, wl::kSmallW, wl::kSmallH);
    if (inverted != c.surface().pixelCount() || !(c.surface() == before)) {
        st.SkipWithError("the rectangle does not cover the surface once");
        return;
    }
    for (auto _ : st) {
        c.Rectangle(0, 0, wl::kSmallW, wl::kSmallH);
        benchmark::ClobberMemory();
    }
}

// One line across the whole 32-bit plane: only its visible part costs.
void bmLineHugeClip(State& st) {
    TCanvas c(Surface(wl::kSmallW, wl::kSmallH, wl::kWhite));
    c.Pen.Color = kPen;
    c.MoveTo(INT_MIN, INT_MIN);
    c.LineTo(INT_MAX, INT_MAX);
    if (count(c.surface(), 0xFF000000u | (wl::kPenColour & 0xFFFFFFu)) != std::size_t(wl::kSmallH)) {
        st.SkipWithError("the visible diagonal is not drawn");
        return;
    }
    for (auto _ : st) {
        c.MoveTo(INT_MIN, INT_MIN);
        c.LineTo(INT_MAX, INT_MAX);
        benchmark::ClobberMemory();
    }
}

// ------------------------------------------------------------ registration

void registerAll() {
    using benchmark::kMicrosecond;
    using benchmark::kMillisecond;
    for (const FillCase& c : kFillCases) {
        const std::string g = std::string("flood_fill/") + c.name + "/";
        const auto unit = c.w > 1000 ? kMillisecond : kMicrosecond;
        reg(g + "project", [&c](State& s) { bmFillProject(s, c); }, unit);
        reg(g + "reference_scanline", [&c](State& s) { bmFillReference(s, c); }, unit);
        reg(g + "opencv", [&c](State& s) {
            bmOpenCv(s, wl::fill_picture(c.pattern, c.w, c.h), c.w, c.h, c.w / 2, c.h / 2,
                     wl::fill_region_size(c.pattern, c.w, c.h));
        }, unit);
        const std::size_t bytes = std::size_t(c.w) * c.h * 4;
        reg(g + "memset_limit", [bytes](State& s) { bench::memsetLimit(s, bytes); }, unit);
    }
    for (const PatternCase& c : kPatternCases) {
        const std::string g = std::string("flood_fill/") + c.name + "/";
        reg(g + "project", [&c](State& s) { bmPatternProject(s, c); }, kMillisecond);
        reg(g + "opencv", [&c](State& s) {
            bmOpenCv(s, patternPicture(c), c.w, c.h, 0, 0, patternRegion(c));
        }, kMillisecond);
        const std::size_t bytes = std::size_t(c.w) * c.h * 4;
        reg(g + "memset_limit", [bytes](State& s) { bench::memsetLimit(s, bytes); }, kMillisecond);
    }
    struct DrawCase {
        const char* name;
        Shape shape;
        int width;
    };
    const DrawCase draws[] = {
        {"line_w1", Shape::Line, 1},       {"line_w10_round", Shape::Line, 10},
        {"rect_w1", Shape::Rect, 1},       {"rect_w5", Shape::Rect, 5},
        {"ellipse_w1", Shape::Ellipse, 1}, {"ellipse_w5", Shape::Ellipse, 5},
        {"ellipse_w20_eccentric", Shape::EccentricEllipse, 20},
    };
    for (const DrawCase& d : draws) {
        const std::string g = std::string("draw/") + d.name + "/";
        const Shape sh = d.shape;
        const int w = d.width;
        reg(g + "project_copy", [=](State& s) { bmDrawProject(s, sh, w, pmCopy); }, kMillisecond);
        reg(g + "project_notxor", [=](State& s) { bmDrawProject(s, sh, w, pmNotXor); }, kMillisecond);
        reg(g + "qpainter_sourceover", [=](State& s) { bmDrawQt(s, sh, w, false); }, kMillisecond);
        reg(g + "qpainter_notxor", [=](State& s) { bmDrawQt(s, sh, w, true); }, kMillisecond);
        if (sh == Shape::Line && w == 1) reg(g + "bresenham_naive", bmDrawBresenham, kMillisecond);
    }
    reg("draw/rect_full_notxor/project", bmRectFullNotXor, kMicrosecond);
    const std::size_t surfaceBytes = std::size_t(wl::kSmallW) * wl::kSmallH * 4;
    reg("draw/rect_full_notxor/memcpy_limit", [=](State& s) { bench::memcpyLimit(s, surfaceBytes); },
        kMicrosecond);
    reg("draw/line_huge_clip/project", bmLineHugeClip, benchmark::kNanosecond);
}

}  // namespace

std::shared_ptr<void> bench::RegisterSuite(int&, char**) {
    registerAll();
    return nullptr;
}
