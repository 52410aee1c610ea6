// What the reader knows of a BMP file once its headers are read (BmpHeader's
// Facts), and the pieces that the row, run-length and sampling rules share:
// one pixel row decoded, the picture's form once its rows are in, and the
// run-length decoder.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "bmp.h"
#include "bmp_source.h"

// A pointer parameter through which alone its memory is reached while the
// function runs, so that the compiler need not assume that a store through
// it changes what other pointers read.
#define GRAFEDIT_RESTRICT __restrict

namespace bmp_read {

constexpr std::uint32_t kBlack = 0xFF000000u;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

enum Compression : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kRle = 4 };

[[noreturn]] inline void refuse(const std::string& message) { throw ShownError(message); }

// The file ends before the headers, the colour table or the rows that it
// announces: the reader runs out of bytes, as a read past a stream's end.
[[noreturn]] inline void refuseShort() { refuse("Stream read error"); }

// The information header's fields that decoding needs.
struct Info {
    std::uint32_t pixelOffset = 0;
    std::uint32_t headerSize = 0;
    bool core = false;
    std::int64_t width = 0;
    std::int64_t height = 0;  // as stored: negative means top-down rows
    unsigned bitCount = 0;
    std::uint32_t compression = kRgb;
    std::uint32_t coloursUsed = 0;
};

// One channel of a 16- or 32-bit pixel, given by its mask.
class Channel {
public:
    Channel() = default;
    explicit Channel(std::uint32_t mask);
    std::uint32_t mask() const { return mask_; }
    std::uint32_t operator()(std::uint32_t pixel) const {
        return lut_[((pixel & mask_) >> shift_) >> reduce_];
    }

private:
    std::uint32_t mask_ = 0;
    int shift_ = 0;
    int reduce_ = 0;
    std::array<std::uint8_t, 256> lut_{};
};

struct Masks {
    Channel red, green, blue, alpha;
    bool standard() const {
        return red.mask() == 0x00FF0000u && green.mask() == 0x0000FF00u &&
               blue.mask() == 0x000000FFu &&
               (alpha.mask() == 0xFF000000u || alpha.mask() == 0);
    }
};

using Palette = std::array<std::uint32_t, 256>;

// Every pixel colour of a palette picture. Indices beyond the colour table
// are black. A 1-bit picture becomes two levels: each entry is white when its
// luminance is at least half, black otherwise (so a white-on-black table
// stays the right way round).
struct ColourTable {
    Palette colours;
    std::uint64_t entries = 0;  // as the header counts them
    unsigned entryBytes = 4;
};

// Bits of one colour index: the bit count, except that run-length data of
// compression 1 holds byte indices and of compression 2 4-bit ones, whatever
// the bit count (compression 4 keeps the picture's own).
inline unsigned indexBits(const Info& in) {
    if (in.compression == kRle8) return 8;
    if (in.compression == kRle4) return 4;
    return in.bitCount;
}

// Colours of n indices: 8-bit ones, or 4-bit ones two to a byte, high half
// first. The pixels are stored through a pointer that nothing else reaches
// (GRAFEDIT_RESTRICT): the colour table lives in the header's facts on the
// heap, and without that promise the compiler must assume that a store into
// the row may change the table, and keeps the loop one pixel at a time
// instead of looking colours up four at a time (which made 8-bit decoding
// of uncompressed and run-length rows slower once the facts moved there).
inline void lookUp8(const std::uint8_t* GRAFEDIT_RESTRICT s, std::uint32_t* GRAFEDIT_RESTRICT d,
                    int n, const std::uint32_t* GRAFEDIT_RESTRICT p) {
    for (int x = 0; x < n; ++x) d[x] = p[s[x]];
}
inline void lookUp4(const std::uint8_t* GRAFEDIT_RESTRICT s, std::uint32_t* GRAFEDIT_RESTRICT d,
                    int n, const std::uint32_t* GRAFEDIT_RESTRICT p) {
    for (int x = 0; x < n; ++x) d[x] = p[(x & 1) ? s[x >> 1] & 15 : s[x >> 1] >> 4];
}

inline std::string sizeText(const Info& in) {
    return std::to_string(in.width) + " x " + std::to_string(in.height);
}

}  // namespace bmp_read

struct BmpHeader::Facts {
    bmp_read::Info in;
    bmp_read::Masks masks;
    bmp_read::ColourTable table;
    std::uint64_t start = 0;  // of the pixel rows
    int w = 0, h = 0;
    bool topDown = false;

    bool runLength() const {
        return in.compression != bmp_read::kRgb && in.compression != bmp_read::kBitfields;
    }
    std::uint64_t bitsPerRow() const { return std::uint64_t(w) * in.bitCount; }
    std::uint64_t rowBytes() const { return (bitsPerRow() + 31) / 32 * 4; }
    // The bytes the rows take: the last row needs no fill bytes, some writers
    // leave them out.
    std::uint64_t rowsLength() const {
        return rowBytes() * std::uint64_t(h - 1) + (bitsPerRow() + 7) / 8;
    }
    // Two bytes of run-length data describe at most 255 pixels. A header
    // that announces more than 128 pixels per byte of run-length data cannot
    // describe its picture, and is refused before anything is allocated for
    // it: run-length data must be at least this long.
    std::uint64_t leastRunLengthBytes() const { return (std::uint64_t(w) * std::uint64_t(h) + 127) / 128; }
    bool fast32() const { return in.bitCount == 32 && masks.standard(); }
    // The smallest piece of a row that starts on a byte: `pixels` pixels in
    // `bytes` bytes (8 pixels in a byte of 1 bit, 2 of 4 bits, one pixel
    // from 8 bits on).
    unsigned groupPixels() const { return in.bitCount >= 8 ? 1 : 8 / in.bitCount; }
    unsigned groupBytes() const { return in.bitCount >= 8 ? in.bitCount / 8 : 1; }
    // Every pixel black: no run-length coding exists for 24-bit pixels, so
    // such a picture keeps its size and nothing else.
    bool blackRunLength() const { return in.bitCount == 24; }
    bool nibbleIndices() const { return bmp_read::indexBits(in) == 4; }
};

namespace bmp_read {

using Facts = BmpHeader::Facts;

// Pictures of this many bytes or more are decoded with streaming stores.
constexpr std::size_t kStreamBytes = std::size_t(32) << 20;

// The rows of a whole picture into `s` (of the picture's size), read through
// `file` from the rows' start: uncompressed (bmp_read_rows.cpp) or
// run-length data (bmp_read_rle.cpp). The file's length is checked before.
void decodeRows(BmpInput& file, const Facts& f, Surface& s);
void decodeRunLength(BmpInput& file, const Facts& f, Surface& s);

// Pixels of an uncompressed row, `src` at the row's first byte or at the
// start of a group (Facts::groupBytes). Returns the OR of the alpha values
// where the picture keeps them, so the caller learns whether any is not 0.
std::uint32_t decodeRow(const Facts& f, const std::uint8_t* src, std::uint32_t* dst, int n,
                        bool streaming);

// The picture's form once its rows are decoded: two levels for 1 bit; a
// 32-bit picture keeps its alpha only when some pixel's alpha is not 0.
void finishForm(const Facts& f, Surface& s, std::uint32_t alphas);

// Run-length rows, bottom row first unless the height says top-down.
// Compression 1 codes one index per byte, 2 two 4-bit indices per byte (high
// half first); compression 4 uses the picture's own kind. The end-of-picture
// code (0, 1) ends the row as (0, 0) does, and decoding goes on.
//
// What damaged data gives:
//  - pixels of a run beyond the row's end are dropped (a run never wraps);
//  - codes after the last row are ignored;
//  - when the data ends before the last row, or in the middle of a code, the
//    pixels decoded so far stay;
//  - every pixel no code reached is black.
//
// The data comes in pieces, in order; a code may be split between two
// pieces. `Lines` gives each row's pixels: lines.begin(y) the words of
// picture row y, or nullptr for a row that is decoded but not kept;
// lines.end(y) once the row is complete.
template <class Lines>
class RleDecoder {
public:
    RleDecoder(Lines& lines, const Facts& f)
        : lines_(lines), w_(f.w), h_(f.h), topDown_(f.topDown), nibbles_(f.nibbleIndices()),
          p_(f.table.colours) {
        startRow();
    }

    bool done() const { return row_ >= h_; }

    // Decodes the codes in `data`, the piece that follows the last one, and
    // returns how many of its bytes it used: fewer than all only when it
    // ends inside a code's two bytes (which come again at the start of the
    // next piece) or when the last row is done. `last`: the data ends here.
    std::size_t run(std::span<const std::uint8_t> data, bool last) {
        const std::uint8_t* c = data.data();
        const std::uint8_t* const end = c + data.size();
        // A literal run that the previous piece began.
        if (literalBytes_ > 0) c = literalPart(c, end);
        while (row_ < h_ && end - c >= 2) {
            const unsigned n = c[0], v = c[1];
            c += 2;
            if (n > 0) {
                repeat(n, v);
            } else if (v == 0 || v == 1) {
                endRow();
            } else if (v == 2) {
                refuse("RLE code #2 is not supported");
            } else {
                // The data bytes, then one fill byte when their count is odd.
                literalPixels_ = v;
                const std::size_t bytes = nibbles_ ? (v + 1) / 2 : v;
                literalBytes_ = (bytes + 1) & ~std::size_t(1);
                c = literalPart(c, end);
            }
        }
        if (last) literalPixels_ = literalBytes_ = 0;  // the data ended inside it
        return std::size_t(c - data.data());
    }

    // The rows no code reached: black.
    void finish() {
        while (row_ < h_) endRow();
    }

private:
    int pictureRow() const { return topDown_ ? row_ : h_ - 1 - row_; }
    void startRow() {
        x_ = 0;
        if (row_ < h_) line_ = lines_.begin(pictureRow());
    }
    void endRow() {
        if (line_) {
            std::fill(line_ + x_, line_ + w_, kBlack);
            lines_.end(pictureRow());
        }
        ++row_;
        startRow();
    }
    void repeat(unsigned n, unsigned v) {
        const int count = std::min<int>(int(n), w_ - x_);
        std::uint32_t* const line = line_;
        const int x = x_;
        if (!line) {
        } else if (!nibbles_ && n <= 16 && x + 16 <= w_) {
            // Short runs are the common case: store 16 pixels whatever the
            // count. Those beyond it are still the row's own and are written
            // again by the next codes or by the end of the row.
            const std::uint32_t c = p_[v];
            for (int i = 0; i < 16; ++i) line[x + i] = c;
        } else if (!nibbles_) {
            std::fill_n(line + x, count, p_[v]);
        } else {
            const std::uint32_t pair[2] = {p_[v >> 4], p_[v & 15]};
            for (int i = 0; i < count; ++i) line[x + i] = pair[i & 1];
        }
        x_ = x + count;
    }
    // As much of the current literal run as [c, end) holds: its pixels,
    // then its fill byte. Returns where the piece goes on.
    const std::uint8_t* literalPart(const std::uint8_t* c, const std::uint8_t* end) {
        const std::size_t dataBytes = nibbles_ ? (literalPixels_ + 1) / 2 : literalPixels_;
        const std::size_t take = std::min<std::size_t>(dataBytes, std::size_t(end - c));
        if (take > 0) {
            // A piece ends on a whole byte, so the next part of a 4-bit run
            // starts on a byte's high half.
            const std::size_t pixels = nibbles_ ? std::min(literalPixels_, 2 * take) : take;
            literal(c, pixels);
            literalPixels_ -= pixels;
            literalBytes_ -= take;
            c += take;
        }
        if (literalPixels_ == 0) {
            const std::size_t fill = std::min<std::size_t>(literalBytes_, std::size_t(end - c));
            literalBytes_ -= fill;
            c += fill;
        }
        return c;
    }
    void literal(const std::uint8_t* src, std::size_t pixels) {
        const int count = int(std::min<std::size_t>(pixels, std::size_t(w_ - x_)));
        std::uint32_t* const line = line_;
        if (line) {
            if (!nibbles_)
                lookUp8(src, line + x_, count, p_.data());
            else
                lookUp4(src, line + x_, count, p_.data());
        }
        x_ += count;
    }

    Lines& lines_;
    const int w_, h_;
    const bool topDown_, nibbles_;
    const Palette& p_;
    int row_ = 0;
    int x_ = 0;
    std::uint32_t* line_ = nullptr;
    // The literal run in progress: its pixels not yet read, and its bytes
    // (data and fill) not yet read.
    std::size_t literalPixels_ = 0;
    std::size_t literalBytes_ = 0;
};

// How far run-length data reaches, from the rows' start: to the source's
// end, as far as its length tells. A stream's end is known only once it
// comes, so its data is read no further than the most that any coding of a
// picture of this size takes: two bytes a pixel (runs of one), an
// end-of-line code a row and the end code; a device that never ends is not
// read without end.
inline std::uint64_t runLengthBytes(const std::optional<std::uint64_t>& length, const Facts& f) {
    if (!length)
        return 2 * (std::uint64_t(f.w) * std::uint64_t(f.h) + std::uint64_t(f.h) + 1);
    return *length > f.start ? *length - f.start : 0;
}

// Feeds the run-length data from the rows' start to `rle` a buffer at a
// time, until its last row is done or the data ends, then makes the rows no
// code reached black. False, with the rows left as they are, when `stopped`
// says so before a piece.
template <class Lines, class Stopped>
bool feedRunLength(BmpInput& file, const Facts& f, RleDecoder<Lines>& rle, Stopped stopped) {
    const std::uint64_t end = f.start + runLengthBytes(file.length(), f);
    file.reserve(end - f.start);
    for (std::uint64_t at = f.start; !rle.done();) {
        if (stopped()) return false;
        const std::size_t want = std::size_t(std::min<std::uint64_t>(file.capacity(), end - at));
        const auto data = file.view(at, want);
        const bool last = data.size() < file.capacity();
        at += rle.run(data, last);
        if (last) break;
    }
    rle.finish();
    return true;
}

}  // namespace bmp_read
