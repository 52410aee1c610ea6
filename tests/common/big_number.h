// An exact signed integer of any size, for test references whose products
// 64 bits cannot hold (coordinates anywhere in 32 bits, squared and
// multiplied). Schoolbook arithmetic on 32-bit digits, kept simple and
// apart from the rasteriser's own wide integer, which the tests judge.
#pragma once

#include <algorithm>
#include <compare>
#include <cstdint>
#include <string>
#include <vector>

namespace dt {

// Keeps a sign and a magnitude in base 2^32 digits, so sums and products grow as needed instead of
// overflowing. The arithmetic operators work on the magnitudes alone, pick the sign separately and
// pass both to make(), which strips leading zero digits and clears the sign of zero. Each value
// therefore has a single representation, and equality and the size comparison depend on that.
class BigNumber {
public:
    BigNumber(long long v = 0) : negative_(v < 0) {  // NOLINT: as a built-in integer
        // Negating in unsigned arithmetic keeps the most negative long long defined: -2^63 gives
        // the magnitude 2^63, which the signed type cannot hold.
        unsigned long long m = v < 0 ? 0ULL - static_cast<unsigned long long>(v)
                                     : static_cast<unsigned long long>(v);
        // Zero adds no digit, so its magnitude is the empty vector, the same form make() gives.
        for (; m != 0; m >>= 32) digits_.push_back(static_cast<std::uint32_t>(m));
    }

    friend BigNumber operator+(const BigNumber& a, const BigNumber& b) {
        if (a.negative_ == b.negative_) return make(a.negative_, add(a.digits_, b.digits_));
        // With opposite signs the smaller magnitude is taken from the larger, as subtract()
        // requires, and the larger one's sign wins: 3 + -5 gives -(5 - 3). Equal magnitudes fall
        // through to the next line and become zero.
        if (lessInSize(a.digits_, b.digits_)) return make(b.negative_, subtract(b.digits_, a.digits_));
        return make(a.negative_, subtract(a.digits_, b.digits_));
    }
    BigNumber operator-() const { return make(!negative_, digits_); }
    friend BigNumber operator-(const BigNumber& a, const BigNumber& b) { return a + -b; }
    friend BigNumber operator*(const BigNumber& a, const BigNumber& b) {
        std::vector<std::uint32_t> out(a.digits_.size() + b.digits_.size(), 0);
        for (std::size_t i = 0; i < a.digits_.size(); ++i) {
            std::uint64_t carry = 0;
            for (std::size_t j = 0; j < b.digits_.size(); ++j) {
                // This cannot overflow: (2^32-1)^2 plus two more terms of at most 2^32-1 is
                // exactly 2^64-1.
                const std::uint64_t t = std::uint64_t(a.digits_[i]) * b.digits_[j] + out[i + j] + carry;
                out[i + j] = static_cast<std::uint32_t>(t);
                carry = t >> 32;
            }
            // The carry goes into the digit just above this row, which earlier rows have not
            // reached and which is still 0.
            for (std::size_t k = i + b.digits_.size(); carry != 0; ++k) {
                const std::uint64_t t = std::uint64_t(out[k]) + carry;
                out[k] = static_cast<std::uint32_t>(t);
                carry = t >> 32;
            }
        }
        return make(a.negative_ != b.negative_, out);
    }

    friend bool operator==(const BigNumber& a, const BigNumber& b) {
        return a.negative_ == b.negative_ && a.digits_ == b.digits_;
    }
    friend std::strong_ordering operator<=>(const BigNumber& a, const BigNumber& b) {
        if (a.negative_ != b.negative_) return a.negative_ ? std::strong_ordering::less : std::strong_ordering::greater;
        const bool aSmaller = lessInSize(a.digits_, b.digits_), bSmaller = lessInSize(b.digits_, a.digits_);
        if (!aSmaller && !bSmaller) return std::strong_ordering::equal;
        // Among negative values the larger magnitude is the lesser number: for -5 and -3, aSmaller
        // is false and the sign true, so the result is less.
        return (aSmaller != a.negative_) ? std::strong_ordering::less : std::strong_ordering::greater;
    }

    // The value's bits from bit 64 * half on, 64 of them (two's complement
    // for a negative value): to compare with a 128-bit integer's halves.
    std::uint64_t half(int which) const {
        std::vector<std::uint32_t> d = digits_;
        // Pads short values to 128 bits and cuts longer ones down to their low 128.
        d.resize(4, 0);
        std::uint64_t lo = d[0] | (std::uint64_t(d[1]) << 32), hi = d[2] | (std::uint64_t(d[3]) << 32);
        if (negative_) {  // two's complement of the magnitude
            lo = ~lo + 1;
            // The +1 reaches the high half only when the low half wraps to 0: -2^64 gives lo 0 and
            // hi all ones.
            hi = ~hi + (lo == 0 ? 1 : 0);
        }
        return which == 0 ? lo : hi;
    }

private:
    static BigNumber make(bool negative, std::vector<std::uint32_t> digits) {
        while (!digits.empty() && digits.back() == 0) digits.pop_back();
        BigNumber r;
        r.negative_ = negative && !digits.empty();
        r.digits_ = std::move(digits);
        return r;
    }
    static bool lessInSize(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
        if (a.size() != b.size()) return a.size() < b.size();
        // Equal lengths are compared from the most significant digit down; the length test above
        // is valid only without leading zeros.
        return std::lexicographical_compare(a.rbegin(), a.rend(), b.rbegin(), b.rend());
    }
    static std::vector<std::uint32_t> add(const std::vector<std::uint32_t>& a,
                                          const std::vector<std::uint32_t>& b) {
        // One digit more than the longer operand leaves room for the last carry; make() drops it
        // if unused.
        std::vector<std::uint32_t> out(std::max(a.size(), b.size()) + 1, 0);
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const std::uint64_t t = carry + (i < a.size() ? a[i] : 0) + (i < b.size() ? b[i] : 0);
            out[i] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        return out;
    }
    // a - b for a >= b in size.
    static std::vector<std::uint32_t> subtract(const std::vector<std::uint32_t>& a,
                                               const std::vector<std::uint32_t>& b) {
        std::vector<std::uint32_t> out(a.size(), 0);
        std::int64_t borrow = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            std::int64_t t = std::int64_t(a[i]) - (i < b.size() ? b[i] : 0) - borrow;
            borrow = t < 0 ? 1 : 0;
            // A negative t borrows 2^32 from the next digit: 0 - 1 stores 0xFFFFFFFF and carries a
            // borrow of 1. With a >= b no borrow is left at the end.
            out[i] = static_cast<std::uint32_t>(t + (borrow << 32));
        }
        return out;
    }

    bool negative_ = false;
    std::vector<std::uint32_t> digits_;  // magnitude, least significant first
};

}  // namespace dt
