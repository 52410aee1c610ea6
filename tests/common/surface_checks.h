// Surfaces compared: as text pictures and pixel sets, so a failure shows the
// whole surface, or pixel by pixel with the first differences named.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ios>
#include <sstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "canvas.h"
#include "colours.h"

namespace dt {

using namespace colours;

using Pixel = std::pair<int, int>;  // (x, y)
using PixelSet = std::set<Pixel>;

// The pixels where two surfaces of one size differ.
inline PixelSet diff(const Surface& a, const Surface& b) {
    PixelSet out;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.row(y)[x] != b.row(y)[x]) out.insert({x, y});
    return out;
}

// Whether two surfaces have the same size and pixels; if not, how many
// pixels differ and the first of them, with both values.
inline testing::AssertionResult samePixels(const Surface& actual, const Surface& expected) {
    if (actual.width() != expected.width() || actual.height() != expected.height()) {
        return testing::AssertionFailure() << "size " << actual.width() << "x" << actual.height()
                                           << ", expected " << expected.width() << "x"
                                           << expected.height();
    }
    const PixelSet differing = diff(actual, expected);
    if (differing.empty()) return testing::AssertionSuccess();
    std::ostringstream first;
    int named = 0;
    for (const auto& [x, y] : differing) {
        if (named++ == 8) break;
        first << " (" << x << "," << y << ") 0x" << std::hex << actual.row(y)[x] << " not 0x"
              << expected.row(y)[x] << std::dec;
    }
    return testing::AssertionFailure() << differing.size() << " pixels differ:" << first.str();
}

// The pixels of a given 0xAARRGGBB value.
inline PixelSet pixelsOf(const Surface& s, std::uint32_t value) {
    PixelSet out;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            if (s.row(y)[x] == value) out.insert({x, y});
    return out;
}

// One character per pixel: '.' white, '#' black, 'r' red, 'g' green,
// 'b' blue, '?' anything else.
inline std::vector<std::string> picture(const Surface& s) {
    std::vector<std::string> rows;
    for (int y = 0; y < s.height(); ++y) {
        std::string r;
        for (int x = 0; x < s.width(); ++x) {
            switch (s.row(y)[x]) {
            case 0xFFFFFFFFu: r += '.'; break;
            case 0xFF000000u: r += '#'; break;
            case 0xFFFF0000u: r += 'r'; break;
            case 0xFF00FF00u: r += 'g'; break;
            case 0xFF0000FFu: r += 'b'; break;
            default: r += '?';
            }
        }
        rows.push_back(r);
    }
    return rows;
}

inline std::string show(const std::vector<std::string>& rows) {
    std::string s = "\n";
    for (const auto& r : rows) s += r + "\n";
    return s;
}

// Compares a surface with a text picture of the same size.
#define EXPECT_PICTURE(surface, ...)                                            \
    do {                                                                        \
        const std::vector<std::string> want_ = __VA_ARGS__;                     \
        const std::vector<std::string> got_ = ::dt::picture(surface);           \
        EXPECT_EQ(got_, want_) << "got" << ::dt::show(got_) << "want" << ::dt::show(want_); \
    } while (0)

}  // namespace dt
