// Every vector loop beside its scalar twin on the same input, and beside
// the memset or memcpy of the same bytes: what each hand-written path adds
// over the plain loop (which the compiler may still vectorise for the
// baseline instruction set on its own).
//
// Names are simd/<loop>/<input>/<version>. Every case checks once, before
// timing, that its version did the right work, and reports an error
// otherwise. Versions the processor lacks are skipped with a note.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_common.h"
#include "bmp_rows.h"
#include "simd.h"
#include "spans.h"

namespace {

using benchmark::State;
using bench::reg;

// A row of 796 pixels is no multiple of 8 or 16 (796 = 99 * 8 + 4), so a loop that takes 8 pixels
// at a time has 4 left over in every row, and the cost of its tail is timed too.
constexpr int kSmallW = 796, kSmallH = 650;
// 4096 x 4096 is 16777216 pixels, 64 MiB as words. bmMatchBits needs the width to be a multiple of
// 64, and the 24-bit cases need rows that come out without fill bytes.
constexpr int kLargeW = 4096, kLargeH = 4096;

// On false the case has already been marked as skipped. The caller must then leave the loop alone,
// since a processor without the instruction set would fault on it, even in the check before the
// timing.
bool available(State& st, bool ok) {
    if (!ok) st.SkipWithError("the processor lacks this instruction set");
    return ok;
}

// ------------------------------------------------------------ pixel runs

using Fill = void (*)(std::uint32_t*, std::ptrdiff_t, std::uint32_t);
using Find = int (*)(const std::uint32_t*, int, int, std::uint32_t);

// Runs as the painter meets them: whole rows of a 796 x 650 surface, or
// short spans of 1 to 15 pixels one after another along the rows.
enum class Runs { Rows, Short };

// Calls f(pointer, length) for each run. The runs depend only on `runs` and the size of `px`, so
// two buffers of one size get exactly the same runs, which lets a case compare a version's result
// with a plain one. Rows needs at least kSmallW * kSmallH words.
template <class F>
void forEachRun(Runs runs, std::vector<std::uint32_t>& px, F f) {
    if (runs == Runs::Rows) {
        for (int y = 0; y < kSmallH; ++y) f(px.data() + std::size_t(y) * kSmallW, kSmallW);
        return;
    }
    // One pixel is left out after each run: lengths 1, 2, 3 start at 0, 2, 5, and the next run at
    // 9. A store past the end of a run lands in that gap and shows when the buffers are compared.
    // The starts also fall on changing alignments. A last run that would not fit is dropped.
    std::ptrdiff_t at = 0, n = 1;
    const std::ptrdiff_t total = std::ptrdiff_t(px.size());
    while (at + n <= total) {
        f(px.data() + at, n);
        at += n + 1;
        // Goes up by one and wraps from 15 back to 1 (15 % 15 + 1 = 1), never reaching 0, so a run
        // is never empty.
        n = n % 15 + 1;
    }
}

// Checks one pass of `fill` against std::fill_n over the same runs, then times the passes. The
// whole buffer is compared, so the gaps between short runs must still hold the 0 they started
// with.
void bmFill(State& st, Fill fill, Runs runs) {
    std::vector<std::uint32_t> px(std::size_t(kSmallW) * kSmallH, 0);
    forEachRun(runs, px, [&](std::uint32_t* p, std::ptrdiff_t n) { fill(p, n, 0xFF123456u); });
    std::vector<std::uint32_t> want(px.size(), 0);
    forEachRun(runs, want, [](std::uint32_t* p, std::ptrdiff_t n) { std::fill_n(p, n, 0xFF123456u); });
    if (px != want) {
        st.SkipWithError("stored other words than the plain fill");
        return;
    }
    // The value changes with every pass, so no pass stores what is already there. The wrap after
    // 2^32 passes is harmless in unsigned arithmetic.
    std::uint32_t v = 0;
    for (auto _ : st) {
        forEachRun(runs, px, [&](std::uint32_t* p, std::ptrdiff_t n) { fill(p, n, v); });
        ++v;
        // Makes the compiler take the stores as seen by someone; without it they could be dropped,
        // as nothing reads px after the loop.
        benchmark::ClobberMemory();
    }
}

// The check needs no second xor loop: 0xFF0000FF ^ 0x00FFFFFF is 0xFFFFFF00, so the expected
// buffer is a plain fill with that word, and the gaps keep 0xFF0000FF.
void bmXor(State& st, Fill xorWords, Runs runs) {
    std::vector<std::uint32_t> px(std::size_t(kSmallW) * kSmallH, 0xFF0000FFu);
    forEachRun(runs, px, [&](std::uint32_t* p, std::ptrdiff_t n) { xorWords(p, n, 0x00FFFFFFu); });
    std::vector<std::uint32_t> want(px.size(), 0xFF0000FFu);
    forEachRun(runs, want, [](std::uint32_t* p, std::ptrdiff_t n) { std::fill_n(p, n, 0xFFFFFF00u); });
    if (px != want) {
        st.SkipWithError("the xor differs from the plain one");
        return;
    }
    // Each pass undoes the one before it, so the words go back and forth between two values and
    // the buffer needs no reset between passes.
    for (auto _ : st) {
        forEachRun(runs, px, [&](std::uint32_t* p, std::ptrdiff_t n) { xorWords(p, n, 0x00FFFFFFu); });
        benchmark::ClobberMemory();
    }
}

// The flood fill's scans over a 4096 x 4096 picture: every row one colour
// but its last pixel, so each scan runs the whole row. `mismatch` looks for
// the last pixel through a row of the target colour; otherwise the scan
// looks for the target (the last pixel) through a row of another colour.
void bmFind(State& st, Find find, bool mismatch) {
    const std::uint32_t target = 0xFFFFFFFFu, other = 0xFF000000u;
    std::vector<std::uint32_t> px(std::size_t(kLargeW) * kLargeH, mismatch ? target : other);
    // The odd pixel sits at index 4095 in each row, the answer every scan must give. Both
    // directions look for `target`; only which of the two colours fills the row is swapped.
    for (int y = 0; y < kLargeH; ++y) px[std::size_t(y) * kLargeW + kLargeW - 1] = mismatch ? other : target;
    for (int y = 0; y < kLargeH; ++y)
        if (find(px.data() + std::size_t(y) * kLargeW, 0, kLargeW, target) != kLargeW - 1) {
            st.SkipWithError("the scan stopped at the wrong pixel");
            return;
        }
    for (auto _ : st) {
        // The sum is 4096 * 4095 = 16773120, well within an int. Handing it to DoNotOptimize keeps
        // the compiler from dropping scans whose results are otherwise unused.
        int sum = 0;
        for (int y = 0; y < kLargeH; ++y) sum += find(px.data() + std::size_t(y) * kLargeW, 0, kLargeW, target);
        benchmark::DoNotOptimize(sum);
    }
}

// The solid fill's one pass over a 4096 x 4096 picture of one colour: each
// row is stored with the brush as far as it matches (all of it), then
// turned back by the next pass with the colours swapped.
using Replace = int (*)(std::uint32_t*, int, int, std::uint32_t, std::uint32_t);

// `replace` takes the colour to look for, then the one to store, and returns where the run ended,
// kLargeW when the whole row matched. After the check the picture is all `b`.
void bmReplace(State& st, Replace replace) {
    std::uint32_t a = 0xFFFFFFFFu, b = 0xFFFF0000u;
    std::vector<std::uint32_t> px(std::size_t(kLargeW) * kLargeH, a);
    for (int y = 0; y < kLargeH; ++y)
        if (replace(px.data() + std::size_t(y) * kLargeW, 0, kLargeW, a, b) != kLargeW) {
            st.SkipWithError("the run stopped early");
            return;
        }
    // The returned end alone does not show what was stored, so the words themselves are counted as
    // well.
    if (std::count(px.begin(), px.end(), b) != std::ptrdiff_t(px.size())) {
        st.SkipWithError("stored other words");
        return;
    }
    for (auto _ : st) {
        // The swap has to come first: the picture now holds `b`, which becomes the colour to look
        // for. Swapped after the pass instead, the first timed pass would look for a colour no
        // longer there, and each row's run would end at its first pixel.
        std::swap(a, b);
        for (int y = 0; y < kLargeH; ++y) replace(px.data() + std::size_t(y) * kLargeW, 0, kLargeW, a, b);
        benchmark::ClobberMemory();
    }
}

// The flood fill's block compare over a 4096 x 4096 picture of a zigzag
// (every fourth pixel of another colour): 64 pixels a call, the bits
// counted so that every call counts.
using MatchBits = std::uint64_t (*)(const std::uint32_t*, int, std::uint32_t);

void bmMatchBits(State& st, MatchBits matchBits) {
    const std::uint32_t target = 0xFFFFFFFFu, other = 0xFF000000u;
    std::vector<std::uint32_t> px(std::size_t(kLargeW) * kLargeH, target);
    // Even rows have the other colour at x = 3, 7, 11 and so on, odd rows at 1, 5, 9. Either way
    // that is 1024 of the 4096 pixels in a row, so a quarter of the picture.
    for (int y = 0; y < kLargeH; ++y)
        for (int x = (y % 2 == 0 ? 3 : 1); x < kLargeW; x += 4) px[std::size_t(y) * kLargeW + x] = other;
    // The picture's size is a multiple of 64, so the last call ends exactly at the end of the
    // buffer, and no block crosses from one row into the next. Each call should set 48 of its 64
    // bits. The population count is part of the timed work for both versions.
    auto count = [&] {
        std::size_t n = 0;
        for (std::size_t i = 0; i < px.size(); i += 64)
            n += std::size_t(__builtin_popcountll(matchBits(px.data() + i, 64, target)));
        return n;
    };
    // Three quarters of the pixels match: 16777216 / 4 * 3 = 12582912.
    if (count() != px.size() / 4 * 3) {
        st.SkipWithError("counted another number of pixels");
        return;
    }
    for (auto _ : st) benchmark::DoNotOptimize(count());
}

// ------------------------------------------------------------ BMP rows

// A 4096 x 4096 picture of varied pixels as surface words and as the
// 24-bit rows of a file (without fill bytes: 4096 * 3 is a multiple of 4).
std::vector<std::uint32_t> words() {
    std::vector<std::uint32_t> w(std::size_t(kLargeW) * kLargeH);
    // A fixed seed gives every version and every run the same pixels. The arithmetic wraps modulo
    // 2^32 by design.
    std::uint32_t x = 12345;
    for (auto& v : w) {
        x = x * 1664525u + 1013904223u;
        // The low 8 bits of such a generator repeat after short periods, so they are shifted out.
        // The top byte is always 0xFF, because 24-bit rows carry no such byte and bmUnpack can
        // only match words whose top byte is 0xFF.
        v = 0xFF000000u | (x >> 8);
    }
    return w;
}
// Lowest byte first and the top byte dropped: 0xFF123456 becomes 56 34 12. This is written without
// any of the loops under test, so it can serve as input for bmUnpack and as the expected result
// for bmPack.
std::vector<std::uint8_t> bytes24(const std::vector<std::uint32_t>& w) {
    std::vector<std::uint8_t> b(w.size() * 3);
    for (std::size_t i = 0; i < w.size(); ++i) {
        b[3 * i] = std::uint8_t(w[i]);
        b[3 * i + 1] = std::uint8_t(w[i] >> 8);
        b[3 * i + 2] = std::uint8_t(w[i] >> 16);
    }
    return b;
}

using Unpack = void (*)(const std::uint8_t*, std::uint32_t*, int);
using Pack = void (*)(const std::uint32_t*, int, std::uint8_t*);

void bmUnpack(State& st, Unpack unpack) {
    const std::vector<std::uint32_t> want = words();
    // Holds exactly 3 bytes a pixel and nothing after the last row, so a version may not read
    // beyond its row's bytes there.
    const std::vector<std::uint8_t> in = bytes24(want);
    std::vector<std::uint32_t> out(want.size());
    auto all = [&] {
        for (int y = 0; y < kLargeH; ++y)
            unpack(in.data() + std::size_t(y) * kLargeW * 3, out.data() + std::size_t(y) * kLargeW, kLargeW);
    };
    all();
    if (out != want) {
        st.SkipWithError("unpacked other words");
        return;
    }
    for (auto _ : st) {
        all();
        benchmark::ClobberMemory();
    }
    // Counted in file bytes, 3 a pixel, not in the words written, which matches the size given to
    // the memcpy case beside it.
    st.SetBytesProcessed(std::int64_t(st.iterations()) * std::int64_t(in.size()));
}

void bmPack(State& st, Pack pack) {
    const std::vector<std::uint32_t> in = words();
    const std::vector<std::uint8_t> want = bytes24(in);
    // The 16 bytes beyond the picture leave room for a vector store that runs past the last pixel
    // of the last row. In the other rows such bytes are overwritten by the next row, as rows are
    // packed in ascending order. The check compares only the picture's own bytes.
    std::vector<std::uint8_t> out(want.size() + 16);
    auto all = [&] {
        for (int y = 0; y < kLargeH; ++y)
            pack(in.data() + std::size_t(y) * kLargeW, kLargeW, out.data() + std::size_t(y) * kLargeW * 3);
    };
    all();
    if (!std::equal(want.begin(), want.end(), out.begin())) {
        st.SkipWithError("packed other bytes");
        return;
    }
    for (auto _ : st) {
        all();
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(std::int64_t(st.iterations()) * std::int64_t(want.size()));
}

// The decoding loops over the rows of a 796 x 650 picture, `rowBytes` bytes
// a row of made-up pixels, each version checked once against the scalar
// twin's words.
using RowLoop = std::function<void(const std::uint8_t*, std::uint32_t*, int)>;

// `rowBytes` must cover what the loop reads for kSmallW pixels. The twin's words are the
// reference, so a loop is held to its scalar form and not to a result worked out separately.
void bmRows(State& st, std::size_t rowBytes, const RowLoop& loop, const RowLoop& twin) {
    std::vector<std::uint8_t> in(rowBytes * kSmallH);
    // 131 is odd, so the bytes run through many values, and i / 797 shifts the pattern as it goes
    // on: i = 797 gives 104407 + 1, stored as 216. Any byte is a usable index, since the table has
    // 256 entries.
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = std::uint8_t(i * 131 + i / 797);
    std::vector<std::uint32_t> out(std::size_t(kSmallW) * kSmallH), want(out.size());
    const auto all = [&](const RowLoop& f, std::vector<std::uint32_t>& into) {
        for (int y = 0; y < kSmallH; ++y) f(in.data() + rowBytes * std::size_t(y), into.data() + std::size_t(y) * kSmallW, kSmallW);
    };
    all(twin, want);
    all(loop, out);
    if (out != want) {
        st.SkipWithError("decoded other words than the scalar twin");
        return;
    }
    for (auto _ : st) {
        all(loop, out);
        benchmark::ClobberMemory();
    }
    // Counted in words written, not in bytes read, so loops whose rows take from 100 to 3184 bytes
    // share one scale, the 2069600 bytes that the memcpy case copies.
    st.SetBytesProcessed(std::int64_t(st.iterations()) * std::int64_t(out.size() * 4));
}

const std::uint32_t* table() {
    static const std::vector<std::uint32_t> t = [] {
        std::vector<std::uint32_t> v(256);
        // The three colour bytes differ, so a mixed-up channel shows: entry 1 is 0xFF010203. At
        // 255 the product is 0x010100FD and spills into the top byte, but the or with 0xFF keeps
        // that byte whole, giving 0xFF0100FD.
        for (std::uint32_t i = 0; i < 256; ++i) v[i] = 0xFF000000u | i * 0x010203u;
        return v;
    }();
    // The pointer stays good for the rest of the run, as the vector is static and never changed.
    return t.data();
}

using LookUp = void (*)(const std::uint8_t*, std::uint32_t*, int, const std::uint32_t*);
// These adapters bind the extra argument so that bmRows can drive every loop through one
// signature. The std::function call costs the same for the twin as for the vector versions, once a
// row.
RowLoop lookingUp(LookUp f) {
    return [f](const std::uint8_t* s, std::uint32_t* d, int n) { f(s, d, n, table()); };
}
using Unpack16 = void (*)(const std::uint8_t*, std::uint32_t*, int, bmp_rows::Layout16);
RowLoop unpacking16(Unpack16 f) {
    return [f](const std::uint8_t* s, std::uint32_t* d, int n) { f(s, d, n, bmp_rows::Layout16::Rgb565); };
}
using Reorder32 = std::uint32_t (*)(const std::uint8_t*, std::uint32_t*, int, const bmp_rows::ByteOrder&);
RowLoop reordering32(Reorder32 f) {
    // The value the loop returns is dropped here; bmRows judges it by the words alone.
    return [f](const std::uint8_t* s, std::uint32_t* d, int n) { f(s, d, n, bmp_rows::ByteOrder{{2, 1, 0, 3}}); };
}

// Each decoding loop's versions, the processor's own among them, with
// memcpy of the picture's words beside them.
void registerRowLoops() {
    using benchmark::kMicrosecond;
    namespace r = bmp_rows;
    // Read only in the vector entries, which a build without GRAFEDIT_VECTOR leaves out; the
    // attribute keeps that build free of warnings.
    [[maybe_unused]] const bool avx2 = simd::has(simd::Isa::Avx2);
    [[maybe_unused]] const bool ssse3 = simd::has(simd::Isa::Ssse3);
    struct Version {
        const char* name;
        // Whether the processor can run this version. It is looked at when the case runs, so a
        // version that is lacking still appears in the results, as skipped.
        bool runs;
        RowLoop loop;
    };
    struct Loop {
        const char* name;
        // Input bytes for one row, rounded up to whole bytes: 796 pixels take 398 bytes at 4 bits
        // and (796 + 7) / 8 = 100 at 1 bit.
        std::size_t rowBytes;
        RowLoop twin;
        std::vector<Version> versions;
    };
    const std::size_t w = kSmallW;
    const std::vector<Loop> loops = {
        {"look_up8", w, lookingUp(r::scalar::lookUp8),
         {
#if GRAFEDIT_VECTOR
             {"avx2", avx2, lookingUp(r::avx2::lookUp8)},
#endif
         }},
        {"look_up4", (w + 1) / 2, lookingUp(r::scalar::lookUp4),
         {
#if GRAFEDIT_VECTOR
             {"avx2", avx2, lookingUp(r::avx2::lookUp4)},
             {"ssse3", ssse3, lookingUp(r::ssse3::lookUp4)},
#endif
         }},
        {"look_up1", (w + 7) / 8, lookingUp(r::scalar::lookUp1),
         {
#if GRAFEDIT_VECTOR
             {"avx2", avx2, lookingUp(r::avx2::lookUp1)},
             {"sse2", true, lookingUp(r::sse2::lookUp1)},
#endif
         }},
        {"unpack16_565", 2 * w, unpacking16(r::scalar::unpack16),
         {
#if GRAFEDIT_VECTOR
             {"avx2", avx2, unpacking16(r::avx2::unpack16)},
             {"sse2", true, unpacking16(r::sse2::unpack16)},
#endif
         }},
        {"reorder32", 4 * w, reordering32(r::scalar::reorder32),
         {
#if GRAFEDIT_VECTOR
             {"avx2", avx2, reordering32(r::avx2::reorder32)},
             {"ssse3", ssse3, reordering32(r::ssse3::reorder32)},
#endif
         }},
    };
    const std::size_t pictureBytes = std::size_t(kSmallW) * kSmallH * 4;
    // The cases run only after RegisterSuite has returned, when `loops` is gone. The lambdas
    // therefore copy `v` and `l`; a capture by reference would dangle.
    for (const Loop& l : loops) {
        const std::string g = std::string("simd/") + l.name + "/796x650/";
        for (const Version& v : l.versions)
            reg(g + v.name, [v, l](State& s) {
                if (available(s, v.runs)) bmRows(s, l.rowBytes, v.loop, l.twin);
            }, kMicrosecond);
        reg(g + "scalar", [l](State& s) { bmRows(s, l.rowBytes, l.twin, l.twin); }, kMicrosecond);
        reg(g + "memcpy_limit", [=](State& s) { bench::memcpyLimit(s, pictureBytes); }, kMicrosecond);
    }
}

// ------------------------------------------------------------ registration

void registerAll() {
    using benchmark::kMicrosecond;
    using benchmark::kMillisecond;
    const std::size_t smallBytes = std::size_t(kSmallW) * kSmallH * 4;
    const std::size_t largeBytes = std::size_t(kLargeW) * kLargeH * 4;
    [[maybe_unused]] const bool avx2 = simd::has(simd::Isa::Avx2);
    [[maybe_unused]] const bool ssse3 = simd::has(simd::Isa::Ssse3);

    for (Runs runs : {Runs::Rows, Runs::Short}) {
        const std::string input = runs == Runs::Rows ? "rows_796x650/" : "runs_1_to_15/";
        for (bool isXor : {false, true}) {
            const std::string g = std::string(isXor ? "simd/xor_words/" : "simd/fill_words/") + input;
            // `add` itself may capture by reference because it is called only within this pass of
            // the loop. The lambda it registers runs later and so copies everything it needs.
            auto add = [&](const std::string& version, Fill f, bool ok) {
                reg(g + version, [=](State& s) {
                    if (available(s, ok)) isXor ? bmXor(s, f, runs) : bmFill(s, f, runs);
                }, kMicrosecond);
            };
#if GRAFEDIT_VECTOR
            add("avx2", isXor ? raster::avx2::xorWords : raster::avx2::fillWords, avx2);
            // The xor is registered with an avx2 and a scalar version only, so sse2 is added just
            // for the fill.
            if (!isXor) add("sse2", raster::sse2::fillWords, true);
#endif
            add("scalar", isXor ? raster::scalar::xorWords : raster::scalar::fillWords, true);
            // Only whole rows cover the buffer without gaps, so only there does one memset or
            // memcpy touch the same bytes. The xor reads as well as writes and is set beside a
            // copy; the fill only writes and is set beside memset.
            if (runs == Runs::Rows) {
                if (isXor)
                    reg(g + "memcpy_limit", [=](State& s) { bench::memcpyLimit(s, smallBytes); }, kMicrosecond);
                else
                    reg(g + "memset_limit", [=](State& s) { bench::memsetLimit(s, smallBytes); }, kMicrosecond);
            }
        }
    }

    for (bool mismatch : {true, false}) {
        const std::string g = mismatch ? "simd/find_mismatch/rows_4096x4096/" : "simd/find_match/rows_4096x4096/";
        auto add = [&](const std::string& version, Find f, bool ok) {
            reg(g + version, [=](State& s) {
                if (available(s, ok)) bmFind(s, f, mismatch);
            }, kMillisecond);
        };
#if GRAFEDIT_VECTOR
        // The search for a match has no avx2 entry here, only sse2 and scalar, so its fastest case
        // is sse2.
        if (mismatch) add("avx2", raster::avx2::findMismatch, avx2);
        add("sse2", mismatch ? raster::sse2::findMismatch : raster::sse2::findMatch, true);
#endif
        add("scalar", mismatch ? raster::scalar::findMismatch : raster::scalar::findMatch, true);
        reg(g + "memcpy_limit", [=](State& s) { bench::memcpyLimit(s, largeBytes); }, kMillisecond);
    }

#if GRAFEDIT_VECTOR
    reg("simd/match_bits/zigzag_4096x4096/sse2", [](State& s) { bmMatchBits(s, raster::sse2::matchBits); },
        kMillisecond);
#endif
    reg("simd/match_bits/zigzag_4096x4096/scalar", [](State& s) { bmMatchBits(s, raster::scalar::matchBits); },
        kMillisecond);
    reg("simd/match_bits/zigzag_4096x4096/memcpy_limit", [=](State& s) { bench::memcpyLimit(s, largeBytes); },
        kMillisecond);

#if GRAFEDIT_VECTOR
    reg("simd/replace_run/rows_4096x4096/avx2", [=](State& s) {
        if (available(s, avx2)) bmReplace(s, raster::avx2::replaceRun);
    }, kMillisecond);
    reg("simd/replace_run/rows_4096x4096/sse2", [](State& s) { bmReplace(s, raster::sse2::replaceRun); },
        kMillisecond);
#endif
    reg("simd/replace_run/rows_4096x4096/scalar", [](State& s) { bmReplace(s, raster::scalar::replaceRun); },
        kMillisecond);
    reg("simd/replace_run/rows_4096x4096/memset_limit", [=](State& s) { bench::memsetLimit(s, largeBytes); },
        kMillisecond);

    // 4096 * 4096 * 3 = 50331648 bytes, 48 MiB: the packed side of the conversion, not the 64 MiB
    // of words.
    const std::size_t rows24 = std::size_t(kLargeW) * kLargeH * 3;
#if GRAFEDIT_VECTOR
    reg("simd/unpack24/4096x4096/ssse3", [=](State& s) {
        if (available(s, ssse3)) bmUnpack(s, bmp_rows::ssse3::unpack24);
    }, kMillisecond);
    // Goes through the same input, check and timing as the plain ssse3 version, so the two can be
    // compared directly.
    reg("simd/unpack24/4096x4096/ssse3_streaming", [=](State& s) {
        if (available(s, ssse3)) bmUnpack(s, bmp_rows::ssse3::unpack24Streaming);
    }, kMillisecond);
#endif
    reg("simd/unpack24/4096x4096/scalar", [](State& s) { bmUnpack(s, bmp_rows::scalar::unpack24); }, kMillisecond);
    reg("simd/unpack24/4096x4096/memcpy_limit", [=](State& s) { bench::memcpyLimit(s, rows24); }, kMillisecond);
#if GRAFEDIT_VECTOR
    reg("simd/pack24/4096x4096/ssse3", [=](State& s) {
        if (available(s, ssse3)) bmPack(s, bmp_rows::ssse3::pack24);
    }, kMillisecond);
#endif
    reg("simd/pack24/4096x4096/scalar", [](State& s) { bmPack(s, bmp_rows::scalar::pack24); }, kMillisecond);
    reg("simd/pack24/4096x4096/memcpy_limit", [=](State& s) { bench::memcpyLimit(s, rows24); }, kMillisecond);
    registerRowLoops();
}

}  // namespace

std::shared_ptr<void> bench::RegisterSuite(int&, char**) {
    registerAll();
    // Nothing has to outlive the registration: each case makes its own buffers when it runs, so
    // there is no suite state for main to hold.
    return nullptr;
}
