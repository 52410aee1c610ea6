// The rasteriser's 128-bit integer (wide::Int128), which holds the
// products that 64 bits cannot on every target: known products, quotients
// and roots worked out beforehand, and random ones against the tests' own
// big numbers.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "big_number.h"
#include "wide_int.h"

using wide::Int128;

namespace {

using u64 = std::uint64_t;
using i64 = std::int64_t;

// The halves are the bit pattern in two's complement, upper 64 bits first, so a negative value has
// its top bit set: halves(0xfffffffffffffffe, 0x0) is -2 * 2^64, that is -2^65.
Int128 halves(u64 hi, u64 lo) { return Int128::fromHalves(hi, lo); }

TEST(Int128, KnownProducts) {
    // The first product, (2^64 - 1)^2 = 2^128 - 2^65 + 1, passes the signed range, so its row
    // fixes the low 128 bits of the result rather than a signed value. Negative rows borrow from
    // the upper half: -3 * 2^32 times 2^32 + 1 is -3 * 2^64 - 3 * 2^32, whose upper half is
    // therefore -4 and not -3.
    const struct {
        Int128 a, b, product;
    } cases[] = {
        {Int128(~u64{0}), Int128(~u64{0}), halves(0xfffffffffffffffe, 0x1)},
        {Int128(u64{1} << 32), Int128(u64{1} << 32), halves(0x1, 0x0)},
        {Int128(u64{0xFFFFFFFF}), Int128(u64{0xFFFFFFFF}), halves(0x0, 0xfffffffe00000001)},
        {Int128(u64{0x123456789ABCDEF0}), Int128(u64{0x0FEDCBA987654321}),
         halves(0x121fa00ad77d742, 0x2236d88fe5618cf0)},
        {Int128(i64{8589934590}), Int128(i64{8589934590}), halves(0x3, 0xfffffff800000004)},
        {Int128(-(i64{1} << 62)), Int128(8), halves(0xfffffffffffffffe, 0x0)},
        {Int128(i64{-12884901888}), Int128(i64{4294967297}), halves(0xfffffffffffffffc, 0xfffffffd00000000)},
        {Int128(INT64_MIN), Int128(INT64_MIN), halves(0x4000000000000000, 0x0)},
        {Int128(INT64_MAX), Int128(-INT64_MAX), halves(0xc000000000000000, 0xffffffffffffffff)},
        {Int128(i64{35184372088835}), Int128(i64{35184372088835}), halves(0x4000000, 0xc00000000009)},
    };
    for (const auto& c : cases) {
        const Int128 got = c.a * c.b;
        EXPECT_EQ(got, c.product) << std::hex << c.a.high() << ":" << c.a.low() << " * " << c.b.high()
                                  << ":" << c.b.low() << " gave " << got.high() << ":" << got.low();
        // product() takes bare 64-bit factors, so it can stand in only where both upper halves are
        // zero. The low half of -2^62 alone would read as the positive number 3 * 2^62.
        if (c.a.high() == 0 && c.b.high() == 0) {
            EXPECT_EQ(Int128::product(c.a.low(), c.b.low()), c.product);
        }
    }
}

// Truncating division and the dividend's sign on the remainder, as the
// built-in integers have them.
TEST(Int128, KnownQuotientsAndRemainders) {
    // Worked row: n = -2^90 - 7 and d = 2^33 + 1 give q = -(2^57 - 2^24). Then q * d = -2^90 +
    // 2^24, which leaves r = -2^24 - 7 = -16777223, negative like n. In the last row only the
    // divisor is negative, so the remainder stays positive: 3 * 2^64 - 2 * (2^64 + 5) = 2^64 - 10.
    const struct {
        Int128 n, d, q, r;
    } cases[] = {
        {halves(0x1000000000, 0x3039), Int128(97), halves(0x2a3a0fd5, 0xc5f02a3a0fd5c66f), Int128(42)},
        {halves(0x1000000000, 0x3039), halves(0x40, 0x3), Int128(1073741823),
         halves(0x3f, 0xffffffff4000303c)},
        {halves(0xfffffffffbffffff, 0xfffffffffffffff9), Int128(i64{8589934593}),
         Int128(i64{-144115188059078656}), Int128(-16777223)},
        {halves(0x4000000, 0x5), Int128(i64{-1099511627776}), Int128(i64{-1125899906842624}), Int128(5)},
        {halves(0xffffffffffff0000, 0x0), halves(0xffffffffffff0000, 0x1), Int128(1), Int128(-1)},
        {halves(0x27e41b32, 0x46bec9b16e398115), Int128(1000000007), halves(0x0, 0xab54a978cc1a47ba),
         Int128(419743487)},
        {Int128(-7), Int128(2), Int128(-3), Int128(-1)},
        {Int128(7), Int128(-2), Int128(-3), Int128(1)},
        // Divisors of 65 bits: a dividend below 2^64 is smaller still.
        {Int128(7), halves(0x1, 0x5), Int128(0), Int128(7)},
        {Int128(7), halves(0x1, 0x0), Int128(0), Int128(7)},
        {Int128(-7), halves(0x1, 0x0), Int128(0), Int128(-7)},
        {Int128(~u64{0}), halves(0x1, 0x0), Int128(0), Int128(~u64{0})},
        {Int128(~u64{0}), halves(0x1, ~u64{0}), Int128(0), Int128(~u64{0})},
        {halves(0x2, 0x3), halves(0x1, 0x1), Int128(2), Int128(1)},
        {halves(0x3, 0x0), -halves(0x1, 0x5), Int128(-2), halves(0x0, 0xfffffffffffffff6)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.n / c.d, c.q) << std::hex << c.n.high() << ":" << c.n.low();
        EXPECT_EQ(c.n % c.d, c.r) << std::hex << c.n.high() << ":" << c.n.low();
    }
    // Rounding down and up, as the band and line arithmetic uses them.
    EXPECT_EQ(wide::floorDiv(Int128(-7), Int128(2)), Int128(-4));
    EXPECT_EQ(wide::ceilDiv(Int128(7), Int128(2)), Int128(4));
    // The truncated quotient, ...656 in the table above, leaves a negative remainder, so rounding
    // down goes one further from zero.
    EXPECT_EQ(wide::floorDiv(halves(0xfffffffffbffffff, 0xfffffffffffffff9), Int128(i64{8589934593})),
              Int128(i64{-144115188059078657}));
    // Here the remainder is 42, so rounding up adds one to the truncated quotient: ...c66f becomes
    // ...c670.
    EXPECT_EQ(wide::ceilDiv(halves(0x1000000000, 0x3039), Int128(97)),
              halves(0x2a3a0fd5, 0xc5f02a3a0fd5c670));
}

// Roots of values below 2^127, the most a signed value holds.
TEST(Int128, SquareRootsRoundDown) {
    // The second root is 2^63 + 12345, too large for a signed 64-bit integer, hence the u64 field.
    // Its square is 2^126 + 12345 * 2^64 + 12345^2, which gives the halves 0x4000000000003039 and
    // 0x9156cb1.
    const struct {
        Int128 square;  // of root
        u64 root;
    } cases[] = {
        {halves(0x4000000, 0xc00000000009), 35184372088835},
        {halves(0x4000000000003039, 0x9156cb1), 9223372036854788153u},
        {halves(0x7fffffffffffffff, 0x8171055344676410), 13043817825332782212u},  // below 2^127
        {halves(0x0, 0x7ffffffe9ea1dc29), 3037000499},
        {Int128(1), 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wide::isqrt(c.square), Int128(c.root)) << c.root;
        // One below a perfect square the root must already drop, while one above it must not
        // change. An estimate that is off by one in either direction fails one of the three
        // checks.
        EXPECT_EQ(wide::isqrt(c.square - 1), Int128(c.root - 1)) << c.root;
        EXPECT_EQ(wide::isqrt(c.square + 1), Int128(c.root)) << c.root;
    }
    EXPECT_EQ(wide::isqrt(Int128(0)), Int128(0));
    // The largest 64-bit value lies just below 2^64, the square of 2^32, so the root is 2^32 - 1.
    // The next two lines step across the exact square of that root.
    EXPECT_EQ(wide::isqrt(~u64{0}), u64{0xFFFFFFFF});
    EXPECT_EQ(wide::isqrt(u64{0xfffffffe00000001}), u64{0xFFFFFFFF});
    EXPECT_EQ(wide::isqrt(u64{0xfffffffe00000000}), u64{0xFFFFFFFE});
    EXPECT_EQ(wide::isqrtSigned(i64{99}), 9);
}

// Sums, differences, products, comparisons and quotients of random values
// of every size the rasteriser meets (up to 2^63 each), and quotients by
// divisors of 65 bits, against big numbers.
TEST(Int128, AgreesWithBigNumbersOnRandomValues) {
    const unsigned seed = 128;
    std::mt19937_64 rng(seed);
    // Picks the width first, 1 to 63 bits, so that small values turn up as often as large ones.
    // The shift stays between 1 and 63, and the magnitude below 2^63, so neither the cast nor the
    // negation can overflow. Zero is possible.
    auto value = [&] {
        const int bits = 1 + static_cast<int>(rng() % 63);
        const i64 v = static_cast<i64>(rng() >> (64 - bits));
        return (rng() & 1) ? -v : v;
    };
    auto same = [](const Int128& w, const dt::BigNumber& b) {
        return w.low() == b.half(0) && w.high() == b.half(1);
    };
    for (int i = 0; i < 20000; ++i) {
        const i64 a = value(), b = value(), c = value();
        const Int128 wa(a), wb(b), wc(c);
        const dt::BigNumber ba(a), bb(b), bc(c);
        SCOPED_TRACE(testing::Message() << "seed " << seed << ": " << a << ", " << b << ", " << c);
        ASSERT_TRUE(same(wa * wb, ba * bb));
        ASSERT_TRUE(same(wa * wb + wc, ba * bb + bc));
        // Each product is below 2^126 in magnitude, so a sum or difference of two stays inside the
        // signed 128-bit range.
        ASSERT_TRUE(same(wa * wb - wc * wa, ba * bb - bc * ba));
        ASSERT_EQ(wa * wb < wc * wa, ba * bb < bc * ba);
        ASSERT_EQ(wa * wb == wb * wa, true);
        if (c != 0) {
            const Int128 n = wa * wb + wc, q = n / wc, r = n % wc;
            ASSERT_TRUE(same(q * wc + r, ba * bb + bc));  // n = q d + r
            ASSERT_TRUE(r == 0 || (r < 0) == (n < 0));     // the dividend's sign
            // With the two checks above, this bound leaves one possible quotient, so no big-number
            // division is needed. For -7 / 2, the pair -4 and 1 fails the sign check, and -2 and
            // -3 fails here.
            ASSERT_TRUE((r < 0 ? -r : r) < (wc < 0 ? -wc : wc));
        }
    }
    // Divisors in [2^64, 2^65) of dividends below 2^64 (quotient 0) and of
    // 64 to 66 bits, either sign.
    const dt::BigNumber two32(i64{1} << 32);
    // Builds hi * 2^64 + lo. The low half goes in as two 32-bit pieces because a lo of 2^63 or
    // more would turn negative when cast to i64.
    auto big = [&](u64 hi, u64 lo) {
        return dt::BigNumber(static_cast<i64>(hi)) * two32 * two32 +
               dt::BigNumber(static_cast<i64>(lo >> 32)) * two32 + dt::BigNumber(static_cast<i64>(lo & 0xFFFFFFFF));
    };
    for (int i = 0; i < 20000; ++i) {
        // Every third divisor is 2^64 plus at most 7, next to the power of two. Every second
        // dividend has an upper half of zero; the others reach up to 2^66, so quotients run from 0
        // to 3 in magnitude.
        const u64 dlo = (i % 3 == 0) ? rng() % 8 : rng(), nlo = rng(), nhi = (i % 2 == 0) ? 0 : rng() % 4;
        const bool negative = (rng() & 1) != 0;
        const Int128 d = halves(1, dlo), n = negative ? -halves(nhi, nlo) : halves(nhi, nlo);
        const dt::BigNumber bn = negative ? -big(nhi, nlo) : big(nhi, nlo);
        SCOPED_TRACE(testing::Message() << std::hex << (negative ? "-" : "") << nhi << ":" << nlo
                                        << " / 1:" << dlo);
        const Int128 q = n / d, r = n % d;
        ASSERT_TRUE(same(q, dt::BigNumber(0)) || nhi != 0);  // below 2^64: below the divisor
        ASSERT_TRUE(same(q * d + r, bn));                    // n = q d + r
        ASSERT_TRUE(r == 0 || (r < 0) == negative);          // the dividend's sign
        // The divisor is always positive here, so only the remainder needs its sign removed.
        ASSERT_TRUE((r < 0 ? -r : r) < d);
    }
}

}  // namespace
