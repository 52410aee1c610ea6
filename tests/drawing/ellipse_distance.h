// A reference for wide ellipses, worked out on its own in double
// precision: the Euclidean distance from a point to an ellipse curve, and
// the faults of a drawn ellipse against it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "canvas.h"

namespace dt {

// Distance from (x, y) to the curve of the axis-aligned ellipse centred on
// the origin with semi-axes a, b >= 0 (a segment when one of them is 0).
// The nearest point of the curve in the point's quadrant solves
// (a x / (t + a^2))^2 + (b y / (t + b^2))^2 = 1 for one t; a bisection
// finds it to the last bit.
inline double distanceToEllipse(double a, double b, double x, double y) {
    x = std::fabs(x);
    y = std::fabs(y);
    if (a < b) {
        std::swap(a, b);
        std::swap(x, y);
    }
    if (b == 0) return std::hypot(std::max(x - a, 0.0), y);  // the segment -a..a
    if (y == 0) {
        // On the long axis: the nearest point is an end of it, or off the
        // axis when the point lies within a - b^2 / a of the centre.
        if (a * x < a * a - b * b) {
            const double u = a * x / (a * a - b * b);
            return std::hypot(a * u - x, b * std::sqrt(1 - u * u));
        }
        return std::fabs(x - a);
    }
    if (x == 0) return std::fabs(y - b);
    auto g = [&](double t) {
        const double u = a * x / (t + a * a), v = b * y / (t + b * b);
        return u * u + v * v - 1;
    };
    // g falls from +inf at t = -b^2 towards -1; the root is in (lo, hi).
    double lo = -b * b, hi = std::hypot(a * x, b * y);
    for (int i = 0; i < 200 && lo < hi; ++i) {
        const double mid = lo + (hi - lo) / 2;
        if (mid <= lo || mid >= hi) break;
        (g(mid) > 0 ? lo : hi) = mid;
    }
    const double t = lo + (hi - lo) / 2;
    return std::hypot(a * a * x / (t + a * a) - x, b * b * y / (t + b * b) - y);
}

// What the ellipse of box l..r-1 x t..b-1 drawn with a pen of width w got
// wrong on surface s (pen pixels `pen`, brush pixels `brush`, anything
// else untouched): pixels whose centre lies within w/2 - in of the curve
// that are not pen, pen pixels beyond w/2 + out of it, and brush pixels
// beside an untouched one (an open outline); and for the interior, brush
// pixels outside the curve or within w/2 - in of it, and pixels inside it
// beyond w/2 + out that are not brush. A distance within `slack` of a
// bound counts as on its good side.
struct BandFaults {
    int missing = 0, extra = 0, open = 0, interior = 0;
    bool any() const { return missing + extra + open + interior > 0; }
};
struct Tolerance {
    double in, out, slack;
};
inline BandFaults bandFaults(const Surface& s, std::int64_t l, std::int64_t t, std::int64_t r,
                             std::int64_t b, int w, std::uint32_t pen, std::uint32_t brush,
                             Tolerance tol) {
    const double within = w / 2.0 - tol.in - tol.slack, beyond = w / 2.0 + tol.out + tol.slack;
    const double cx = (double(l) + double(r - 1)) / 2, cy = (double(t) + double(b - 1)) / 2;
    const double a = double(r - 1 - l) / 2, bb = double(b - 1 - t) / 2;
    BandFaults f;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) {
            const std::uint32_t p = s.row(y)[x];
            const double d = distanceToEllipse(a, bb, x - cx, y - cy);
            if (d <= within && p != pen) ++f.missing;
            if (d > beyond && p == pen) ++f.extra;
            const double u = (x - cx) / a, v = (y - cy) / bb;
            const bool inside = a > 0 && bb > 0 && u * u + v * v < 1;
            if (p == brush ? !inside || d <= within : inside && d > beyond) ++f.interior;
            if (p == brush) {
                const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
                for (int i = 0; i < 4; ++i)
                    if (s.contains(nx[i], ny[i]) && s.row(ny[i])[nx[i]] != pen &&
                        s.row(ny[i])[nx[i]] != brush) {
                        ++f.open;
                        break;
                    }
            }
        }
    return f;
}

}  // namespace dt
