// The row loops, every version this build and processor have (the plain
// twin, and the vector versions outside GRAFEDIT_SCALAR), on every run
// length up to a few vectors and at every word offset: each touches exactly
// its run and reads nothing past the row's end.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "guarded_buffer.h"
#include "spans.h"

namespace {

using Words = void (*)(std::uint32_t*, std::ptrdiff_t, std::uint32_t);
using Find = int (*)(const std::uint32_t*, int, int, std::uint32_t);
using Replace = int (*)(std::uint32_t*, int, int, std::uint32_t, std::uint32_t);

struct Version {
    std::string name;
    Words fill, xorWords;
    Find findMatch, findMismatch;
    Replace replaceRun;
};

std::vector<Version> versions() {
    std::vector<Version> v{{"dispatched", raster::fillWords, raster::xorWords, raster::findMatch,
                            raster::findMismatch, raster::replaceRun},
                           {"scalar", raster::scalar::fillWords, raster::scalar::xorWords,
                            raster::scalar::findMatch, raster::scalar::findMismatch,
                            raster::scalar::replaceRun}};
#if GRAFEDIT_VECTOR
    v.push_back({"sse2", raster::sse2::fillWords, raster::scalar::xorWords, raster::sse2::findMatch,
                 raster::sse2::findMismatch, raster::sse2::replaceRun});
    if (simd::has(simd::Isa::Avx2))
        v.push_back({"avx2", raster::avx2::fillWords, raster::avx2::xorWords, raster::sse2::findMatch,
                     raster::avx2::findMismatch, raster::avx2::replaceRun});
#endif
    return v;
}

constexpr int kMaxRun = 70;
constexpr std::uint32_t kGround = 0x80A0B0C0u;

void PrintTo(const Version& v, std::ostream* os) { *os << v.name; }

// Each version a row of its own.
class RowLoops : public testing::TestWithParam<Version> {};

TEST_P(RowLoops, FillAndXorChangeExactlyTheirRun) {
    const Version& v = GetParam();
    for (int total = 0; total <= kMaxRun + 8; ++total) {
        // The run ends at the guard page; the words before it are watched.
        GuardedBuffer buffer(std::size_t(total) * 4);
        std::uint32_t* words = buffer.as<std::uint32_t>();
        for (int offset = 0; offset < 8 && offset <= total; ++offset) {
            const int n = total - offset;
            SCOPED_TRACE(v.name + " run of " + std::to_string(n) + " at word " + std::to_string(offset));
            for (int i = 0; i < offset + n; ++i) words[i] = kGround;
            v.fill(words + offset, n, 0xFF123456u);
            for (int i = 0; i < offset + n; ++i)
                ASSERT_EQ(words[i], i < offset ? kGround : 0xFF123456u) << "word " << i;
            v.xorWords(words + offset, n, 0x00FF00FFu);
            for (int i = 0; i < offset + n; ++i)
                ASSERT_EQ(words[i], i < offset ? kGround : 0xFFED34A9u) << "word " << i;
        }
    }
}

// A row of the target colour with different alpha bytes (which play no
// part), with one pixel of another RGB planted at `odd` (or none when odd is
// the row's length), scanned from `from`: findMismatch stops there, and
// replaceRun stores its value in from..odd-1 alone. The inverse row (all
// other, the target at `odd`) stops findMatch there.
TEST_P(RowLoops, ScansStopAtThePlantedPixelWhateverTheAlpha) {
    const std::uint32_t target = 0x00336699u;
    const Version& v = GetParam();
    for (int len = 0; len <= kMaxRun; ++len) {
        GuardedBuffer buffer(std::size_t(len) * 4);
        std::uint32_t* row = buffer.as<std::uint32_t>();
        for (int odd = 0; odd <= len; ++odd)
            for (int from : {0, 1, 5, odd}) {
                if (from > len) continue;
                SCOPED_TRACE(v.name + " row of " + std::to_string(len) + ", planted at " +
                             std::to_string(odd) + ", from " + std::to_string(from));
                for (int x = 0; x < len; ++x) row[x] = (std::uint32_t(x * 37) << 24) | target;
                if (odd < len) row[odd] ^= 0x00010000u;
                const int stop = odd >= from ? odd : len;
                ASSERT_EQ(v.findMismatch(row, from, len, target), stop);
                std::vector<std::uint32_t> want(row, row + len);
                for (int x = from; x < stop; ++x) want[x] = 0xFF0000FFu;
                ASSERT_EQ(v.replaceRun(row, from, len, target, 0xFF0000FFu), stop);
                ASSERT_EQ(std::vector<std::uint32_t>(row, row + len), want);
                for (int x = 0; x < len; ++x) row[x] = (std::uint32_t(x * 11) << 24) | 0x00FFFFFFu;
                if (odd < len) row[odd] = 0xFF000000u | target;
                ASSERT_EQ(v.findMatch(row, from, len, target | 0xAB000000u), stop);
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, RowLoops, testing::ValuesIn(versions()),
                         [](const testing::TestParamInfo<Version>& row) { return row.param.name; });

// Every version of matchBits, on blocks of every length up to 64 that end
// at the guard page, against a bit per pixel worked out here: the pixels
// of the target's RGB (whatever their alpha) and no others, nothing read
// past the block.
TEST(RowLoops, MatchBitsMarkExactlyThePixelsOfTheTargetsRgb) {
    using MatchBits = std::uint64_t (*)(const std::uint32_t*, int, std::uint32_t);
    std::vector<std::pair<std::string, MatchBits>> v{{"dispatched", raster::matchBits},
                                                    {"scalar", raster::scalar::matchBits}};
#if GRAFEDIT_VECTOR
    v.push_back({"sse2", raster::sse2::matchBits});
#endif
    const std::uint32_t target = 0x00336699u;
    std::uint32_t state = 12345;
    auto next = [&] { return state = state * 1103515245u + 12345u; };
    for (const auto& [name, matchBits] : v)
        for (int n = 0; n <= 64; ++n) {
            GuardedBuffer buffer(std::size_t(n) * 4);
            std::uint32_t* p = buffer.as<std::uint32_t>();
            for (int k = 0; k < 20; ++k) {
                std::uint64_t want = 0;
                for (int i = 0; i < n; ++i) {
                    const std::uint32_t r = next();
                    const bool same = (r >> 8) % 3 != 0;
                    // Another RGB differs in one bit of one channel.
                    p[i] = (r & 0xFF000000u) | (same ? target : target ^ (1u << ((r >> 3) % 24)));
                    if (same) want |= std::uint64_t(1) << i;
                }
                ASSERT_EQ(matchBits(p, n, target | 0x5A000000u), want) << name << " block of " << n;
            }
        }
}

}  // namespace
