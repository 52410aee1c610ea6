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

}  // namespace
