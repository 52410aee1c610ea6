// BMP encode and decode: our codec (peer `project`) beside the memcpy limit,
// the naive loop and Qt's QImage on the same inputs, under the case names of
// the peer harness so the figures line up with its table.
//
// Each benchmark first checks once that its peer did the right work; a peer
// that gets it wrong is reported as an error.
#include <algorithm>
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "baselines.h"
#include "bench_common.h"
#include "bmp.h"
#include "bmp_forms.h"
#include "workloads.h"

namespace {

using benchmark::State;
using bench::reg;

// The outcome of checking one peer on one input: `note` is the error text when `ok` is false, and
// the benchmark's label otherwise.
struct Check {
    bool ok = true;
    std::string note;  // the error when !ok, otherwise a label
};

// Turns a check into the benchmark's error or label. On false the caller must return before its
// timing loop, since the state has been marked as skipped.
bool apply(State& st, const Check& c) {
    if (!c.ok) {
        st.SkipWithError(c.note.c_str());
        return false;
    }
    if (!c.note.empty()) st.SetLabel(c.note);
    return true;
}

// The benchmark library may call one benchmark function several times while it settles the
// iteration count, so the costly check runs on the first call only and its result is kept under
// `key`. The key must therefore name both the peer and the input. Map entries do not move, so the
// returned reference outlives later insertions.
const Check& once(const std::string& key, const std::function<Check()>& f) {
    static std::map<std::string, Check> done;
    auto it = done.find(key);
    if (it == done.end()) it = done.emplace(key, f()).first;
    return it->second;
}

// Built at the first request for a size and then shared. An empty vector marks a size not made
// yet, and references stay good while other sizes are added.
const std::vector<std::uint32_t>& picture(int w, int h) {
    static std::map<std::pair<int, int>, std::vector<std::uint32_t>> cache;
    auto& v = cache[{w, h}];
    if (v.empty()) v = wl::picture_buffer(w, h);
    return v;
}

// The same pixels as picture(), held as the codec's own type. The width tells a filled entry from
// one that operator[] has just made.
const Surface& pictureSurface(int w, int h) {
    static std::map<std::pair<int, int>, Surface> cache;
    auto& s = cache[{w, h}];
    if (s.width() != w) {
        // Left unset because the memcpy below fills all sizeBytes() of it; picture(w, h) must hold
        // at least that many bytes.
        s = Surface::uninitialized(w, h, Surface::Form::Rgb);
        std::memcpy(s.bits(), picture(w, h).data(), s.sizeBytes());
    }
    return s;
}

// The same pixels again for Qt, so that both encoders start from equal input. Rows are copied one
// by one through scanLine(), which leaves the row stride to QImage.
const QImage& qpicture(int w, int h) {
    static std::map<std::pair<int, int>, QImage> cache;
    auto& img = cache[{w, h}];
    if (img.isNull()) {
        img = QImage(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            std::memcpy(img.scanLine(y), picture(w, h).data() + std::size_t(y) * w, std::size_t(w) * 4);
    }
    return img;
}

// The reference file that every encoder's output is compared with.
const std::vector<std::uint8_t>& bmp24(int w, int h) {
    static std::map<std::pair<int, int>, std::vector<std::uint8_t>> cache;
    auto& v = cache[{w, h}];
    if (v.empty()) v = wl::bmp24_file(w, h);
    return v;
}

// ---------------------------------------------------------------- limits


// ---------------------------------------------------------------- 1. encode

void bm_encode_project(State& st, int w, int h) {
    const Surface& s = pictureSurface(w, h);
    if (!apply(st, once("enc/project/" + std::to_string(w), [&]() -> Check {
            // The whole file must match, headers and row padding included, not just the pixels.
            if (!std::ranges::equal(EncodeBmp(s), bmp24(w, h)))
                return {false, "differs from the workload file"};
            return {true, "24bpp, byte-identical"};
        })))
        return;
    std::size_t bytes = 0;
    for (auto _ : st) {
        // The result is made and freed inside the loop, so the time includes getting memory for
        // the file.
        const BmpBytes out = EncodeBmp(s);
        benchmark::DoNotOptimize(out.data());
        bytes = out.size();
    }
    st.SetBytesProcessed(std::int64_t(st.iterations()) * std::int64_t(bytes));
}

void bm_encode_naive(State& st, int w, int h) {
    const auto& px = picture(w, h);
    std::vector<std::uint8_t> out;
    // One untimed run for the comparison. The loop then passes the same vector again, whereas the
    // other two encoders start each iteration with a new output object.
    base::naive_bmp24_encode(px.data(), w, h, w, out);
    if (out != bmp24(w, h)) {
        st.SkipWithError("naive encoder output differs from the workload file");
        return;
    }
    for (auto _ : st) {
        base::naive_bmp24_encode(px.data(), w, h, w, out);
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the bytes written to the reused buffer as read, so that no
        // iteration's stores can be dropped.
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(std::int64_t(st.iterations()) * std::int64_t(out.size()));
}

void bm_encode_qt(State& st, int w, int h) {
    const QImage& img = qpicture(w, h);
    if (!apply(st, once("enc/qt/" + std::to_string(w), [&]() -> Check {
            QByteArray ba;
            QBuffer buf(&ba);
            buf.open(QIODevice::WriteOnly);
            if (!img.save(&buf, "BMP")) return {false, "QImage::save refused"};
            const auto& ref = bmp24(w, h);
            // Only the pixel rows are compared, as the last `image` bytes of each file, so Qt's
            // header fields may differ from the reference. The size test comes first because a
            // shorter output would put the start of the comparison before its buffer.
            const std::size_t image = ref.size() - 54;
            if (std::size_t(ba.size()) < image ||
                std::memcmp(ba.constData() + ba.size() - image, ref.data() + 54, image) != 0)
                return {false, "pixel rows differ from the workload file"};
            return {true, "24bpp"};
        })))
        return;
    std::int64_t bytes = 0;
    for (auto _ : st) {
        QByteArray ba;
        QBuffer buf(&ba);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "BMP");
        benchmark::DoNotOptimize(ba.data());
        bytes = ba.size();
    }
    st.SetBytesProcessed(std::int64_t(st.iterations()) * bytes);
}

// ---------------------------------------------------------------- 2. decode

enum class Kind { Rgb24, Pal8, Rle8, Alpha32, Pal4, Pal1, Rle4, Rgb555, Rgb565, Bitfields32 };

// The kinds whose pixels are palette indexes. Qt may keep such a picture indexed, so they get a
// second Qt benchmark that also converts to 32-bit pixels.
bool palette(Kind k) { return k == Kind::Pal8 || k == Kind::Rle8 || k == Kind::Pal4 || k == Kind::Pal1 || k == Kind::Rle4; }
// The kinds whose fourth byte is compared with wl::picture_alpha() and whose decoded pixel is
// counted as 4 bytes rather than 3.
bool alpha(Kind k) { return k == Kind::Alpha32 || k == Kind::Bitfields32; }
bool sixteen(Kind k) { return k == Kind::Rgb555 || k == Kind::Rgb565; }

// `name` is the key for the cached input and for the checks as well as part of the benchmark's
// name, so it must be unique. `kind` must fit what `make` draws, because expectedRgb() picks the
// expected colours by it.
struct DecodeCase {
    const char* name;
    int w, h;
    Kind kind;
    std::vector<std::uint8_t> (*make)(int, int);
};

const DecodeCase kDecodeCases[] = {
    {"24bit_796x650", wl::kSmallW, wl::kSmallH, Kind::Rgb24, wl::bmp24_file},
    {"24bit_4096x4096", wl::kLargeW, wl::kLargeH, Kind::Rgb24, wl::bmp24_file},
    {"8bit_palette_796x650", wl::kSmallW, wl::kSmallH, Kind::Pal8, wl::bmp8_palette_file},
    {"8bit_rle_796x650", wl::kSmallW, wl::kSmallH, Kind::Rle8, wl::bmp8_rle_file},
    {"32bit_alpha_v4_796x650", wl::kSmallW, wl::kSmallH, Kind::Alpha32, wl::bmp32_v4_alpha_file},
    {"32bit_alpha_rgb40_796x650", wl::kSmallW, wl::kSmallH, Kind::Alpha32,
     wl::bmp32_rgb40_alpha_file},
    {"4bit_palette_796x650", wl::kSmallW, wl::kSmallH, Kind::Pal4, wl::bmp4_palette_file},
    {"1bit_796x650", wl::kSmallW, wl::kSmallH, Kind::Pal1, wl::bmp1_file},
    {"4bit_rle_796x650", wl::kSmallW, wl::kSmallH, Kind::Rle4, wl::bmp4_rle_file},
    {"16bit_565_796x650", wl::kSmallW, wl::kSmallH, Kind::Rgb565, wl::bmp16_565_file},
    {"16bit_555_796x650", wl::kSmallW, wl::kSmallH, Kind::Rgb555, wl::bmp16_555_file},
    {"32bit_bitfields_796x650", wl::kSmallW, wl::kSmallH, Kind::Bitfields32,
     wl::bmp32_bitfields_file},
};

// The file is made on first use, outside the timing loops, and the project's decoder and Qt's then
// read the same bytes.
const std::vector<std::uint8_t>& decodeInput(const DecodeCase& c) {
    static std::map<std::string, std::vector<std::uint8_t>> cache;
    auto& v = cache[c.name];
    if (v.empty()) v = c.make(c.w, c.h);
    return v;
}

// A channel of `bits` bits widened to 8 by repeating its bits from the top.
std::uint8_t widened(unsigned v, int bits) {
    // For 5 bits, 25 becomes 200 | 6 = 206, and 31 becomes 248 | 7 = 255, so full intensity stays
    // full. For 6 bits, 63 becomes 252 | 3 = 255.
    return std::uint8_t(bits == 5 ? (v << 3 | v >> 2) : (v << 2 | v >> 4));
}

// Works out the colour from the workload's own pixel functions, not from the file's bytes, so a
// decoder is judged independently of any other. The result has 0 in its top byte; verify()
// compares alpha separately.
std::uint32_t expectedRgb(Kind k, int x, int y) {
    wl::Rgb c{};
    switch (k) {
    case Kind::Rgb24:
    case Kind::Alpha32:
    case Kind::Bitfields32: c = wl::picture_rgb(x, y); break;
    case Kind::Pal8: c = wl::palette_rgb(wl::palette_index(x, y)); break;
    case Kind::Rle8: c = wl::palette_rgb(wl::rle_index(x, y)); break;
    case Kind::Pal4: c = wl::palette_rgb(wl::palette4_index(x, y)); break;
    case Kind::Rle4: c = wl::palette_rgb(wl::rle4_index(x, y)); break;
    case Kind::Pal1: {
        const std::uint8_t v = wl::bit_index(x, y) ? 255 : 0;
        c = {v, v, v};
        break;
    }
    case Kind::Rgb555:
    case Kind::Rgb565: {
        const wl::Rgb p = wl::picture_rgb(x, y);
        // Drops the low bits as a 16-bit file does, then widens what is left: red 200 is stored as
        // 25 and expected back as 206. Green keeps 6 bits in 565 and 5 in 555.
        c = {widened(p.r >> 3, 5), k == Kind::Rgb565 ? widened(p.g >> 2, 6) : widened(p.g >> 3, 5),
             widened(p.b >> 3, 5)};
        break;
    }
    }
    return std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
}

// `get(x, y)` gives the decoded pixel as 0xAARRGGBB. With `slack`, each
// channel may differ by that much from the widened one (a peer that widens
// 5 bits by a shift alone).
Check verify(const DecodeCase& c, int w, int h, bool hasAlpha, const std::string& out,
             const std::function<std::uint32_t(int, int)>& get, int slack = 0) {
    if (w != c.w || h != c.h) return {false, "decoded size " + std::to_string(w) + "x" + std::to_string(h)};
    bool alphaOk = true, exact = true;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = get(x, y), e = expectedRgb(c.kind, x, y);
            // Shifts 0, 8 and 16 take blue, green and red; the alpha byte is left out.
            for (int shift = 0; shift < 24; shift += 8) {
                const int got = int(p >> shift & 255), want = int(e >> shift & 255);
                if (std::abs(got - want) > slack)
                    return {false, "wrong pixel at (" + std::to_string(x) + "," + std::to_string(y) + ")"};
                if (got != want) exact = false;
            }
            // Alpha does not decide pass or fail: a dropped or differing alpha is reported in the
            // label, while a wrong size or colour fails the check.
            if (alpha(c.kind) && hasAlpha && (p >> 24) != wl::picture_alpha(x, y))
                alphaOk = false;
        }
    std::string note = "out=" + out;
    if (alpha(c.kind)) note += hasAlpha ? (alphaOk ? ", alpha kept" : ", alpha WRONG") : ", alpha dropped";
    if (!exact) note += ", channels within " + std::to_string(slack);
    return {true, note};
}

void bm_decode_project(State& st, const DecodeCase& c) {
    const auto& f = decodeInput(c);
    const Check& chk = once(std::string("dec/project/") + c.name, [&]() -> Check {
        try {
            const Surface s = DecodeBmp(f);
            const bool alpha = s.form() == Surface::Form::Alpha;
            return verify(c, s.width(), s.height(), alpha, alpha ? "Alpha" : "Rgb",
                          [&](int x, int y) { return s.row(y)[x]; });
        } catch (const ShownError& e) {
            // A refused file becomes this benchmark's error, and the other benchmarks still run.
            return {false, std::string("refused: ") + e.what()};
        }
    });
    if (!apply(st, chk)) return;
    for (auto _ : st) {
        const Surface s = DecodeBmp(f);
        benchmark::DoNotOptimize(s.bits());
    }
    // The rate counts the file's bytes, not the decoded pixels, so a run-length file is rated by
    // its compressed size.
    st.SetBytesProcessed(std::int64_t(st.iterations()) * std::int64_t(f.size()));
}

void bm_decode_qt(State& st, const DecodeCase& c, bool toRgb32) {
    const auto& f = decodeInput(c);
    const int len = int(f.size());
    // The key leaves out `toRgb32`, so both Qt variants of a case share one check.
    const Check& chk = once(std::string("dec/qt/") + c.name, [&]() -> Check {
        QImage img;
        if (!img.loadFromData(f.data(), len, "BMP")) return {false, "refused by QImage::loadFromData"};
        // One 32-bit format lets the reader below index any picture alike. Whether there is alpha
        // is asked of `img`, because the converted copy has an alpha channel in every case.
        const QImage a = img.convertToFormat(QImage::Format_ARGB32);
        return verify(
            c, img.width(), img.height(), img.hasAlphaChannel(), "QImage",
            [&](int x, int y) { return reinterpret_cast<const std::uint32_t*>(a.constScanLine(y))[x]; },
            sixteen(c.kind) ? 7 : 0);
    });
    if (!apply(st, chk)) return;
    // Replaces the label that apply() has just set.
    if (toRgb32) st.SetLabel(chk.note + " -> RGB32");
    for (auto _ : st) {
        QImage img;
        img.loadFromData(f.data(), len, "BMP");
        // Moving the image lets Qt convert it in place where it can, instead of filling a second
        // picture.
        if (toRgb32) img = std::move(img).convertToFormat(QImage::Format_RGB32);
        benchmark::DoNotOptimize(img.constBits());
    }
    st.SetBytesProcessed(std::int64_t(st.iterations()) * len);
}

// ---------------------------------------------------------------- registration

void registerAll() {
    using benchmark::kMicrosecond;
    using benchmark::kMillisecond;
    for (const auto& size : {std::pair{wl::kSmallW, wl::kSmallH}, std::pair{wl::kLargeW, wl::kLargeH}}) {
        const int w = size.first, h = size.second;  // lambdas capture variables, not bindings
        const std::string g = "bmp_encode/" + std::to_string(w) + "x" + std::to_string(h) + "/";
        const auto unit = w > 1000 ? kMillisecond : kMicrosecond;
        reg(g + "project", [w, h](State& s) { bm_encode_project(s, w, h); }, unit);
        reg(g + "qt_qimage_save", [w, h](State& s) { bm_encode_qt(s, w, h); }, unit);
        reg(g + "naive_loop", [w, h](State& s) { bm_encode_naive(s, w, h); }, unit);
        // The size of the encoded file, so the copy limit moves as many bytes as an encoder must
        // write: at 796x650, rows of 2388 bytes give 54 + 1552200 = 1552254.
        const std::size_t file = 54 + std::size_t(wl::bmp24_row_bytes(w)) * h;
        reg(g + "memcpy_limit", [file](State& s) { bench::memcpyLimit(s, file); }, unit);
        // Each encode makes the file's bytes in new memory.
        if (w > 1000)
            reg(g + "memcpy_fresh_limit", [file](State& s) { bench::memcpyFreshLimit(s, file); }, unit);
    }
    for (const DecodeCase& c : kDecodeCases) {
        const std::string g = std::string("bmp_decode/") + c.name + "/";
        const auto unit = c.w > 1000 ? kMillisecond : kMicrosecond;
        // Capturing `c` by reference is sound because kDecodeCases lasts as long as the program;
        // the benchmark runs after this loop has ended.
        reg(g + "project", [&c](State& s) { bm_decode_project(s, c); }, unit);
        reg(g + "qt_qimage_load", [&c](State& s) { bm_decode_qt(s, c, false); }, unit);
        if (palette(c.kind))
            reg(g + "qt_qimage_load_to_rgb32", [&c](State& s) { bm_decode_qt(s, c, true); }, unit);
        // The decoded colour bytes, without the unused fourth byte where there is no alpha:
        // 796x650 gives 1552200 bytes at 3 a pixel and 2069600 at 4.
        const std::size_t out = std::size_t(c.w) * c.h * (alpha(c.kind) ? 4 : 3);
        reg(g + "memcpy_limit", [out](State& s) { bench::memcpyLimit(s, out); }, unit);
        // Each decode makes a new picture, 4 bytes a pixel.
        const std::size_t picture = std::size_t(c.w) * c.h * 4;
        if (c.w > 1000)
            reg(g + "memcpy_fresh_limit", [picture](State& s) { bench::memcpyFreshLimit(s, picture); }, unit);
    }
}

}  // namespace

// The arguments are not read, and null is returned because the inputs live in function-local
// statics, leaving nothing for the caller to keep alive.
std::shared_ptr<void> bench::RegisterSuite(int&, char**) {
    registerAll();
    return nullptr;
}
