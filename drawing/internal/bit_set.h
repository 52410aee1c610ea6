// A set of bits packed 64 to a word, with no gaps between the rows of a
// picture, so that a picture of any width takes one bit per pixel: the
// flood fill's record of the pixels it has taken and of the blocks it has
// yet to look at.
#pragma once

#include <cstddef>
#include <cstdint>

namespace raster {

using Word = std::uint64_t;
inline constexpr int kWordBits = 64;

// The n lowest bits (n in 0..64).
inline Word lowBits(int n) { return n >= kWordBits ? ~Word{0} : (Word{1} << n) - 1; }

// Bits over memory that the caller owns, set to zeros: as many words as
// the bits need and one word of zeros after the last, so that the 64 bits
// from any position can be read.
class Bits {
public:
    explicit Bits(Word* words) : w_(words) {}

    // The words that `bits` bits take, the word of zeros included.
    static std::size_t wordsFor(std::size_t bits) { return bits / kWordBits + 2; }

    // Bits pos..pos+63 (bit 0 of the result is bit pos).
    Word get(std::size_t pos) const {
        const std::size_t i = pos / kWordBits;
        const unsigned s = pos % kWordBits;
        if (s == 0) return w_[i];
        return (w_[i] >> s) | (w_[i + 1] << (kWordBits - s));
    }
    const Word* word(std::size_t pos) const { return w_ + pos / kWordBits; }
    bool test(std::size_t pos) const { return (w_[pos / kWordBits] >> (pos % kWordBits)) & 1; }
    void set(std::size_t pos) { w_[pos / kWordBits] |= Word{1} << (pos % kWordBits); }
    void clear(std::size_t pos) { w_[pos / kWordBits] &= ~(Word{1} << (pos % kWordBits)); }
    // Sets the bits of `bits` from pos on (bit 0 at pos).
    void orBits(std::size_t pos, Word bits) {
        const std::size_t i = pos / kWordBits;
        const unsigned s = pos % kWordBits;
        w_[i] |= bits << s;
        if (s != 0) w_[i + 1] |= bits >> (kWordBits - s);
    }
    // Sets (or clears) bits pos..pos+n-1.
    void setRange(std::size_t pos, std::size_t n, bool on = true) {
        if (n == 0) return;
        std::size_t i = pos / kWordBits;
        const unsigned s = pos % kWordBits;
        auto apply = [&](Word m) { w_[i] = on ? w_[i] | m : w_[i] & ~m; };
        if (s + n <= kWordBits) {
            apply(lowBits(int(n)) << s);
            return;
        }
        apply(~Word{0} << s);
        n -= kWordBits - s;
        for (++i; n >= kWordBits; n -= kWordBits, ++i) w_[i] = on ? ~Word{0} : 0;
        if (n > 0) apply(lowBits(int(n)));
    }
    // The first set bit in from..end-1, or end.
    std::size_t next(std::size_t from, std::size_t end) const {
        if (from >= end) return end;
        std::size_t i = from / kWordBits;
        Word word = w_[i] & (~Word{0} << (from % kWordBits));
        for (;;) {
            if (word != 0) {
                const std::size_t at = i * kWordBits + __builtin_ctzll(word);
                return at < end ? at : end;
            }
            if (++i * kWordBits >= end) return end;
            word = w_[i];
        }
    }
    // The first clear bit in from..end-1, or end.
    std::size_t nextClear(std::size_t from, std::size_t end) const {
        if (from >= end) return end;
        std::size_t i = from / kWordBits;
        Word word = ~w_[i] & (~Word{0} << (from % kWordBits));
        for (;;) {
            if (word != 0) {
                const std::size_t at = i * kWordBits + __builtin_ctzll(word);
                return at < end ? at : end;
            }
            if (++i * kWordBits >= end) return end;
            word = ~w_[i];
        }
    }
    // The last set bit in lowest..upto, or SIZE_MAX.
    std::size_t previous(std::size_t lowest, std::size_t upto) const {
        if (upto < lowest) return SIZE_MAX;
        std::size_t i = upto / kWordBits;
        const unsigned s = upto % kWordBits;
        Word word = w_[i] & (s == kWordBits - 1 ? ~Word{0} : (Word{1} << (s + 1)) - 1);
        for (;;) {
            if (word != 0) {
                const std::size_t at = i * kWordBits + (kWordBits - 1 - __builtin_clzll(word));
                return at >= lowest ? at : SIZE_MAX;
            }
            if (i == 0 || (i - 1) * kWordBits + kWordBits - 1 < lowest) return SIZE_MAX;
            word = w_[--i];
        }
    }

private:
    Word* w_;
};

}  // namespace raster
