// The codec's row loops, every version this build and processor have, on
// every width up to a few vectors: the exact words and bytes, no read past
// the row's end and no word written outside the row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bmp_rows.h"
#include "guarded_buffer.h"

namespace {

struct Version {
    std::string name;
    void (*unpack24)(const std::uint8_t*, std::uint32_t*, int);
    void (*pack24)(const std::uint32_t*, int, std::uint8_t*);
};

std::vector<Version> versions() {
    std::vector<Version> v{{"dispatched", bmp_rows::unpack24, bmp_rows::pack24},
                           {"scalar", bmp_rows::scalar::unpack24, bmp_rows::scalar::pack24}};
#if GRAFEDIT_VECTOR
    if (simd::has(simd::Isa::Ssse3)) {
        v.push_back({"ssse3", bmp_rows::ssse3::unpack24, bmp_rows::ssse3::pack24});
        v.push_back({"ssse3 streaming", bmp_rows::ssse3::unpack24Streaming, bmp_rows::ssse3::pack24});
    }
#endif
    v.push_back({"dispatched streaming", bmp_rows::unpack24Streaming, bmp_rows::pack24});
    return v;
}

constexpr int kMaxWidth = 40;

// Pixel x of the test row: blue, green and red bytes that differ in every
// pixel and every channel.
std::uint8_t blue(int x) { return std::uint8_t(3 * x + 1); }
std::uint8_t green(int x) { return std::uint8_t(200 - 5 * x); }
std::uint8_t red(int x) { return std::uint8_t(0x80 ^ (7 * x)); }

TEST(BmpRows, UnpackTurnsEachByteTripleIntoAnOpaqueWord) {
    for (const Version& v : versions())
        for (int w = 0; w <= kMaxWidth; ++w) {
            SCOPED_TRACE(v.name + " width " + std::to_string(w));
            GuardedBuffer bytes(std::size_t(w) * 3);  // the row ends at the guard page
            for (int x = 0; x < w; ++x) {
                bytes.data()[3 * x] = blue(x);
                bytes.data()[3 * x + 1] = green(x);
                bytes.data()[3 * x + 2] = red(x);
            }
            // Every start within a 16-byte line, and a word either side
            // that must stay as it was.
            for (int offset = 0; offset < 4; ++offset) {
                SCOPED_TRACE("row starting " + std::to_string(offset) + " words into a line");
                alignas(16) std::uint32_t words[kMaxWidth + 6];
                std::fill(std::begin(words), std::end(words), 0x12345678u);
                std::uint32_t* row = words + 1 + offset;
                v.unpack24(bytes.data(), row, w);
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(row[x], 0xFF000000u | std::uint32_t(red(x)) << 16 | std::uint32_t(green(x)) << 8 | blue(x))
                        << "pixel " << x;
                EXPECT_EQ(row[-1], 0x12345678u);
                EXPECT_EQ(row[w], 0x12345678u);
            }
        }
}

TEST(BmpRows, PackDropsTheAlphaByteOfEachWord) {
    for (const Version& v : versions())
        for (int w = 0; w <= kMaxWidth; ++w) {
            SCOPED_TRACE(v.name + " width " + std::to_string(w));
            GuardedBuffer words(std::size_t(w) * 4);
            std::uint32_t* row = words.as<std::uint32_t>();
            for (int x = 0; x < w; ++x)
                row[x] = std::uint32_t(0x10 + x) << 24 | std::uint32_t(red(x)) << 16 | std::uint32_t(green(x)) << 8 | blue(x);
            std::vector<std::uint8_t> bytes(std::size_t(w) * 3 + 16, 0xEE);
            v.pack24(row, w, bytes.data());
            for (int x = 0; x < w; ++x) {
                ASSERT_EQ(bytes[3 * x], blue(x)) << "pixel " << x;
                ASSERT_EQ(bytes[3 * x + 1], green(x)) << "pixel " << x;
                ASSERT_EQ(bytes[3 * x + 2], red(x)) << "pixel " << x;
            }
        }
}

// ---------------------------------------------------------------- decoding loops

template <class F>
struct Loop {
    std::string name;
    F* f;
};

using LookUp = void(const std::uint8_t*, std::uint32_t*, int, const std::uint32_t*);
using Unpack16 = void(const std::uint8_t*, std::uint32_t*, int, bmp_rows::Layout16);
using Reorder32 = std::uint32_t(const std::uint8_t*, std::uint32_t*, int, const bmp_rows::ByteOrder&);

// Every version of each loop: the one the build picks, its scalar twin and
// the vector ones this processor runs.
std::vector<Loop<LookUp>> lookUps(int bits) {
    namespace r = bmp_rows;
    std::vector<Loop<LookUp>> v;
    if (bits == 8) v = {{"dispatched", r::lookUp8}, {"scalar", r::scalar::lookUp8}};
    if (bits == 4) v = {{"dispatched", r::lookUp4}, {"scalar", r::scalar::lookUp4}};
    if (bits == 1) v = {{"dispatched", r::lookUp1}, {"scalar", r::scalar::lookUp1}};
#if GRAFEDIT_VECTOR
    if (bits == 8 && simd::has(simd::Isa::Avx2)) v.push_back({"avx2", r::avx2::lookUp8});
    if (bits == 4 && simd::has(simd::Isa::Ssse3)) v.push_back({"ssse3", r::ssse3::lookUp4});
    if (bits == 4 && simd::has(simd::Isa::Avx2)) v.push_back({"avx2", r::avx2::lookUp4});
    if (bits == 1) v.push_back({"sse2", r::sse2::lookUp1});
    if (bits == 1 && simd::has(simd::Isa::Avx2)) v.push_back({"avx2", r::avx2::lookUp1});
#endif
    return v;
}

std::vector<Loop<Unpack16>> unpacks16() {
    std::vector<Loop<Unpack16>> v{{"dispatched", bmp_rows::unpack16}, {"scalar", bmp_rows::scalar::unpack16}};
#if GRAFEDIT_VECTOR
    v.push_back({"sse2", bmp_rows::sse2::unpack16});
    if (simd::has(simd::Isa::Avx2)) v.push_back({"avx2", bmp_rows::avx2::unpack16});
#endif
    return v;
}

std::vector<Loop<Reorder32>> reorders32() {
    std::vector<Loop<Reorder32>> v{{"dispatched", bmp_rows::reorder32}, {"scalar", bmp_rows::scalar::reorder32}};
#if GRAFEDIT_VECTOR
    if (simd::has(simd::Isa::Ssse3)) v.push_back({"ssse3", bmp_rows::ssse3::reorder32});
    if (simd::has(simd::Isa::Avx2)) v.push_back({"avx2", bmp_rows::avx2::reorder32});
#endif
    return v;
}

constexpr int kMaxDecodeWidth = 70;  // past two of the widest steps and a tail

// Runs `decode` on rows of every width up to kMaxDecodeWidth whose bytes
// `fill` writes (a row of w pixels of `bits` bits, ending at a guard page),
// into a row with a sentinel word either side, and compares each word with
// `expected(x)`.
template <class Decode, class Fill, class Expected>
void checkRows(int bits, Decode decode, Fill fill, Expected expected) {
    for (int w = 0; w <= kMaxDecodeWidth; ++w) {
        SCOPED_TRACE("width " + std::to_string(w));
        GuardedBuffer bytes((std::size_t(w) * bits + 7) / 8);
        fill(bytes.data(), w);
        std::vector<std::uint32_t> words(std::size_t(w) + 2, 0x12345678u);
        decode(bytes.data(), words.data() + 1, w);
        for (int x = 0; x < w; ++x) ASSERT_EQ(words[std::size_t(x) + 1], expected(x)) << "pixel " << x;
        EXPECT_EQ(words.front(), 0x12345678u);
        EXPECT_EQ(words.back(), 0x12345678u);
    }
}

// A table whose every entry differs in every byte, alpha included.
std::vector<std::uint32_t> testTable() {
    std::vector<std::uint32_t> t(256);
    for (std::uint32_t i = 0; i < 256; ++i) t[i] = (0xA5u ^ i) << 24 | (i * 7 & 255) << 16 | (255 - i) << 8 | (i * 13 & 255);
    return t;
}

// Indices that visit every value and change at every pixel.
std::uint8_t index8(int x) { return std::uint8_t(x * 97 + 31); }
std::uint8_t index4(int x) { return std::uint8_t((x * 7 + 3) & 15); }
std::uint8_t index1(int x) { return std::uint8_t((x * x + x / 3) & 1); }

TEST(BmpRows, PaletteIndicesOfEightFourAndOneBitsTakeTheirTableEntries) {
    const std::vector<std::uint32_t> table = testTable();
    for (const auto& v : lookUps(8)) {
        SCOPED_TRACE(v.name + ", 8 bits");
        checkRows(8, [&](const std::uint8_t* s, std::uint32_t* d, int w) { v.f(s, d, w, table.data()); },
                  [](std::uint8_t* b, int w) { for (int x = 0; x < w; ++x) b[x] = index8(x); },
                  [&](int x) { return table[index8(x)]; });
    }
    for (const auto& v : lookUps(4)) {
        SCOPED_TRACE(v.name + ", 4 bits");
        checkRows(4, [&](const std::uint8_t* s, std::uint32_t* d, int w) { v.f(s, d, w, table.data()); },
                  [](std::uint8_t* b, int w) {
                      for (int x = 0; x < w; x += 2)
                          b[x / 2] = std::uint8_t(index4(x) << 4 | (x + 1 < w ? index4(x + 1) : 0));
                  },
                  [&](int x) { return table[index4(x)]; });
    }
    for (const auto& v : lookUps(1)) {
        SCOPED_TRACE(v.name + ", 1 bit");
        checkRows(1, [&](const std::uint8_t* s, std::uint32_t* d, int w) { v.f(s, d, w, table.data()); },
                  [](std::uint8_t* b, int w) {
                      std::fill_n(b, (w + 7) / 8, 0);
                      for (int x = 0; x < w; ++x) b[x / 8] |= std::uint8_t(index1(x) << (7 - x % 8));
                  },
                  [&](int x) { return table[index1(x)]; });
    }
}

// A 16-bit pixel: every channel value turns up, and neighbours differ.
std::uint16_t pixel16(int x) { return std::uint16_t(x * 2311 + 4049); }

// Each channel widened by the format's rule: 5 bits v become v * 8 + v / 4,
// 6 bits v * 4 + v / 16.
TEST(BmpRows, SixteenBitPixelsOfBothLayoutsWidenEachChannel) {
    using bmp_rows::Layout16;
    for (const auto& v : unpacks16())
        for (const Layout16 layout : {Layout16::Rgb555, Layout16::Rgb565}) {
            SCOPED_TRACE(v.name + (layout == Layout16::Rgb555 ? ", 5-5-5" : ", 5-6-5"));
            checkRows(16, [&](const std::uint8_t* s, std::uint32_t* d, int w) { v.f(s, d, w, layout); },
                      [](std::uint8_t* b, int w) {
                          for (int x = 0; x < w; ++x) b[2 * x] = std::uint8_t(pixel16(x)), b[2 * x + 1] = std::uint8_t(pixel16(x) >> 8);
                      },
                      [&](int x) {
                          const std::uint32_t p = pixel16(x);
                          const auto w5 = [](std::uint32_t c) { return c * 8 + c / 4; };
                          const std::uint32_t b = w5(p & 31);
                          const std::uint32_t g = layout == Layout16::Rgb555 ? w5(p >> 5 & 31) : (p >> 5 & 63) * 4 + (p >> 5 & 63) / 16;
                          const std::uint32_t r = layout == Layout16::Rgb555 ? w5(p >> 10 & 31) : w5(p >> 11);
                          return 0xFF000000u | r << 16 | g << 8 | b;
                      });
        }
}

// Whole-byte channels in any order, with and without alpha; the OR of the
// alphas taken comes back.
TEST(BmpRows, ThirtyTwoBitPixelsOfWholeByteChannelsTakeTheirBytes) {
    const bmp_rows::ByteOrder orders[] = {{{2, 1, 0, 3}}, {{0, 1, 2, 3}}, {{1, 2, 3, 4}}, {{3, 0, 2, 1}}};
    const auto byteOf = [](int x, int k) { return std::uint8_t(x * 29 + k * 71 + 5); };
    for (const auto& v : reorders32())
        for (const bmp_rows::ByteOrder& o : orders) {
            SCOPED_TRACE(v.name + " from " + std::to_string(o.from[0]) + std::to_string(o.from[1]) +
                         std::to_string(o.from[2]) + std::to_string(o.from[3]));
            std::uint32_t alphas = 0;
            checkRows(32,
                      [&](const std::uint8_t* s, std::uint32_t* d, int w) {
                          const std::uint32_t got = v.f(s, d, w, o);
                          std::uint32_t want = 0;
                          for (int x = 0; x < w && o.from[3] < 4; ++x) want |= byteOf(x, o.from[3]);
                          EXPECT_EQ(got, want);
                          alphas |= got;
                      },
                      [&](std::uint8_t* b, int w) {
                          for (int x = 0; x < w; ++x)
                              for (int k = 0; k < 4; ++k) b[4 * x + k] = byteOf(x, k);
                      },
                      [&](int x) {
                          std::uint32_t word = o.from[3] < 4 ? std::uint32_t(byteOf(x, o.from[3])) << 24 : 0xFF000000u;
                          for (int k = 0; k < 3; ++k) word |= std::uint32_t(byteOf(x, o.from[k])) << (8 * k);
                          return word;
                      });
            if (o.from[3] < 4) {
                EXPECT_NE(alphas, 0u);
            }
        }
}

// ---------------------------------------------------------------- short runs

using ShortRuns = const std::uint8_t*(const std::uint8_t*, const std::uint8_t*, std::uint32_t*, int&, int,
                                      const std::uint32_t*, bool);

std::vector<Loop<ShortRuns>> shortRunLoops() {
    std::vector<Loop<ShortRuns>> v{{"dispatched", bmp_rows::shortRuns}, {"scalar", bmp_rows::scalar::shortRuns}};
#if GRAFEDIT_VECTOR
    v.push_back({"sse2", bmp_rows::sse2::shortRuns});
    if (simd::has(simd::Isa::Avx2)) v.push_back({"avx2", bmp_rows::avx2::shortRuns});
#endif
    return v;
}

// Codes given to the short-run loop in a row of `width` words from `start`,
// and how many of their bytes it takes: it stops at a code that is not a
// run of 1 to 16, at a run that starts past width - 16, and before a code
// cut short.
struct RunCase {
    const char* name;
    bool nibbles;
    int width, start;
    std::vector<std::uint8_t> codes;
    std::size_t taken;
};

const RunCase kRunCases[] = {
    {"runs of 1 to 16", false, 200, 0,
     {1, 10, 2, 11, 3, 12, 4, 13, 5, 14, 6, 15, 7, 16, 8, 17, 9, 18, 10, 19, 11, 20, 12, 21, 13, 22, 14, 23, 15, 24,
      16, 25},
     32},
    {"an odd number of codes", false, 64, 3, {9, 200, 8, 201, 7, 202}, 6},
    {"a long run second in a pair", false, 64, 0, {8, 1, 17, 2, 8, 3}, 2},
    {"a long run first", false, 64, 0, {17, 1, 8, 2}, 0},
    {"an escape after a run", false, 64, 0, {4, 1, 0, 0, 4, 2}, 2},
    {"a pair whose second run starts too late", false, 40, 22, {4, 1, 4, 2, 4, 3}, 2},
    {"runs up to the last start", false, 40, 16, {4, 1, 4, 2, 4, 3, 4, 4}, 6},
    {"a code cut short", false, 64, 0, {4, 1, 4, 2, 4}, 4},
    {"two colours in turn, odd counts", true, 64, 1, {5, 0x3A, 16, 0xC5, 1, 0x7E, 9, 0x12, 3, 0xF0}, 10},
    {"two colours, a long run second", true, 64, 0, {6, 0x21, 18, 0x43}, 2},
};

TEST(BmpRows, ShortRunsStoreTheirColoursAndStopWhereTheOtherCodesBegin) {
    const std::vector<std::uint32_t> table = testTable();
    for (const auto& v : shortRunLoops())
        for (const RunCase& rc : kRunCases) {
            SCOPED_TRACE(v.name + ": " + rc.name);
            GuardedBuffer codes(rc.codes.size());  // no byte read past the last code
            std::copy(rc.codes.begin(), rc.codes.end(), codes.data());
            GuardedBuffer words(std::size_t(rc.width) * 4);  // nor a word written past the row
            std::uint32_t* row = words.as<std::uint32_t>();
            std::fill_n(row, rc.width, 0x12345678u);
            int x = rc.start;
            const std::uint8_t* next =
                v.f(codes.data(), codes.data() + rc.codes.size(), row, x, rc.width - 16, table.data(), rc.nibbles);
            ASSERT_EQ(std::size_t(next - codes.data()), rc.taken);
            // The runs taken, pixel by pixel by the format's rule.
            std::vector<std::uint32_t> want(std::size_t(rc.start), 0x12345678u);
            for (std::size_t k = 0; k < rc.taken; k += 2) {
                const unsigned n = rc.codes[k], i = rc.codes[k + 1];
                for (unsigned j = 0; j < n; ++j)
                    want.push_back(table[rc.nibbles ? (j % 2 ? i & 15 : i >> 4) : i]);
            }
            ASSERT_EQ(x, int(want.size()));
            for (int p = 0; p < x; ++p) ASSERT_EQ(row[p], want[std::size_t(p)]) << "pixel " << p;
        }
}

}  // namespace
