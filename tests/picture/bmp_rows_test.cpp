// The codec's row loops, every version this build and processor have, on
// every width up to a few vectors: the exact words and bytes, and no read
// past the row's end.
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

}  // namespace
