// Exact integer arithmetic beyond 64 bits: a 128-bit integer, divisions
// rounding down and up, and integer square roots.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <concepts>
#include <cstdint>
#include <type_traits>

namespace wide {

using i64 = std::int64_t;
using u64 = std::uint64_t;

// A signed 128-bit integer in two 64-bit halves (two's complement), for
// the sums and products that 64 bits cannot hold: coordinates anywhere in
// 32 bits, doubled, then multiplied together. Plain C++, the same on every
// target. It behaves as the built-in integers do (division truncates
// towards zero, % takes the dividend's sign); the callers keep every value
// far from 2^127, so nothing wraps.
class Int128 {
public:
    constexpr Int128() = default;
    template <std::integral T>
    constexpr Int128(T v)  // NOLINT: widens like a built-in integer
        : hi_(std::is_signed_v<T> && v < 0 ? ~u64{0} : 0), lo_(static_cast<u64>(v)) {}
    static constexpr Int128 fromHalves(u64 hi, u64 lo) {
        Int128 r;
        r.hi_ = hi;
        r.lo_ = lo;
        return r;
    }
    // The full product of two 64-bit values, from four 32-bit products.
    static constexpr Int128 product(u64 a, u64 b) {
        const u64 a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
        const u64 p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
        const u64 mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
        return fromHalves(p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32),
                          (mid << 32) | (p00 & 0xFFFFFFFFu));
    }

    constexpr u64 high() const { return hi_; }
    constexpr u64 low() const { return lo_; }
    constexpr bool negative() const { return (hi_ >> 63) != 0; }
    // The low 64 bits, as a static_cast of a built-in integer gives them.
    explicit constexpr operator i64() const { return static_cast<i64>(lo_); }
    // The nearest long double of a value >= 0 (rounded once).
    long double toLongDouble() const {
        return std::ldexp(static_cast<long double>(hi_), 64) + static_cast<long double>(lo_);
    }

    friend constexpr Int128 operator+(Int128 a, Int128 b) {
        const u64 lo = a.lo_ + b.lo_;
        return fromHalves(a.hi_ + b.hi_ + (lo < a.lo_ ? 1 : 0), lo);
    }
    friend constexpr Int128 operator-(Int128 a, Int128 b) {
        return fromHalves(a.hi_ - b.hi_ - (a.lo_ < b.lo_ ? 1 : 0), a.lo_ - b.lo_);
    }
    constexpr Int128 operator-() const { return Int128() - *this; }
    friend constexpr Int128 operator*(Int128 a, Int128 b) {
        const Int128 low = product(a.lo_, b.lo_);
        return fromHalves(low.hi_ + a.hi_ * b.lo_ + a.lo_ * b.hi_, low.lo_);
    }
    friend constexpr Int128 operator/(Int128 a, Int128 b) {
        Int128 q, r;
        divide(a, b, q, r);
        return q;
    }
    friend constexpr Int128 operator%(Int128 a, Int128 b) {
        Int128 q, r;
        divide(a, b, q, r);
        return r;
    }
    constexpr Int128& operator+=(Int128 o) { return *this = *this + o; }
    constexpr Int128& operator-=(Int128 o) { return *this = *this - o; }
    constexpr Int128& operator*=(Int128 o) { return *this = *this * o; }

    friend constexpr bool operator==(const Int128&, const Int128&) = default;
    friend constexpr std::strong_ordering operator<=>(Int128 a, Int128 b) {
        if (a.hi_ != b.hi_) return static_cast<i64>(a.hi_) <=> static_cast<i64>(b.hi_);
        return a.lo_ <=> b.lo_;
    }

private:
    constexpr Int128 magnitude() const { return negative() ? -*this : *this; }
    constexpr bool belowUnsigned(Int128 o) const {
        return hi_ != o.hi_ ? hi_ < o.hi_ : lo_ < o.lo_;
    }
    constexpr Int128 shiftedLeft(int n) const {
        if (n == 0) return *this;
        if (n >= 64) return fromHalves(lo_ << (n - 64), 0);
        return fromHalves((hi_ << n) | (lo_ >> (64 - n)), lo_ << n);
    }
    constexpr Int128 shiftedRightOnce() const { return fromHalves(hi_ >> 1, (lo_ >> 1) | (hi_ << 63)); }
    constexpr int leadingZeros() const {
        return hi_ != 0 ? std::countl_zero(hi_) : 64 + std::countl_zero(lo_);
    }
    // Truncating division of the magnitudes, one quotient bit per step
    // (64-bit division when both fit), then the signs.
    static constexpr void divide(Int128 a, Int128 b, Int128& quotient, Int128& remainder) {
        const Int128 n = a.magnitude(), d = b.magnitude();
        if (n.hi_ == 0 && d.hi_ == 0) {
            quotient = Int128(n.lo_ / d.lo_);
            remainder = Int128(n.lo_ % d.lo_);
        } else if (n.belowUnsigned(d)) {
            quotient = Int128();
            remainder = n;
        } else {
            const int shift = d.leadingZeros() - n.leadingZeros();
            Int128 rest = n, step = d.shiftedLeft(shift), q;
            for (int i = 0; i <= shift; ++i) {
                q = q.shiftedLeft(1);
                if (!rest.belowUnsigned(step)) {
                    rest -= step;
                    q.lo_ |= 1;
                }
                step = step.shiftedRightOnce();
            }
            quotient = q;
            remainder = rest;
        }
        if (a.negative() != b.negative()) quotient = -quotient;
        if (a.negative()) remainder = -remainder;
    }

    u64 hi_ = 0, lo_ = 0;
};

// Division rounding down / up, for b > 0.
template <class I>
constexpr I floorDiv(I a, I b) {
    I q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}
template <class I>
constexpr I ceilDiv(I a, I b) {
    I q = a / b;
    return (a % b != 0 && a > 0) ? q + 1 : q;
}

// floor(sqrt(n)): a floating-point estimate, made exact by integer tests.
inline u64 isqrt(u64 n) {
    u64 r = static_cast<u64>(std::sqrt(static_cast<double>(n)));
    const auto above = [n](u64 x) { return x > 0xFFFFFFFFu || x * x > n; };
    while (r > 0 && above(r)) --r;
    while (!above(r + 1)) ++r;
    return r;
}
// For 0 <= n < 2^127: the estimate, one integer Newton step, which leaves
// it at most a step or two away, and the tests, whose squares stay below
// 2^127 (the root is at most kMaxRoot).
inline Int128 isqrt(Int128 n) {
    if (n.high() == 0) return Int128(isqrt(n.low()));
    constexpr u64 kMaxRoot = 13043817825332782212u;  // floor(sqrt(2^127 - 1))
    const double estimate = std::sqrt(std::ldexp(static_cast<double>(n.high()), 64) +
                                      static_cast<double>(n.low()));
    Int128 r = estimate >= static_cast<double>(kMaxRoot) ? Int128(kMaxRoot)
                                                          : Int128(static_cast<u64>(estimate));
    r = std::min((r + n / r) / 2, Int128(kMaxRoot));
    while (r * r > n) r -= 1;
    while (r < Int128(kMaxRoot) && (r + 1) * (r + 1) <= n) r += 1;
    return r;
}
inline i64 isqrtSigned(i64 n) { return static_cast<i64>(isqrt(static_cast<u64>(n))); }  // n >= 0
inline Int128 isqrtSigned(Int128 n) { return isqrt(n); }                                // n >= 0

}  // namespace wide
