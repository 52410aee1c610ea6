// The run-length decoder (RleDecoder) and the loop that feeds it a file's
// data a buffer at a time, for the whole picture's read and the preview's.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "bmp_decode.h"
#include "bmp_rows.h"
#include "spans.h"

namespace bmp_read {

// Run-length rows, bottom row first unless the height says top-down.
// Compression 1 codes one index per byte, 2 two 4-bit indices per byte (high
// half first); compression 4 uses the picture's own kind. The end-of-picture
// code (0, 1) ends the row as (0, 0) does, and decoding goes on.
//
// What damaged data gives:
//  - pixels of a run beyond the row's end are dropped (a run never wraps);
//  - codes after the last row are ignored, and so is data beyond the most
//    that any complete coding of the picture takes (runLengthBytes), from a
//    file as from a stream;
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
            c = shortRuns(c, end);
            if (end - c < 2) break;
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
    // The codes from c on, as long as they are runs of at most 16 pixels
    // that start at least 16 pixels before the row's end (bmp_rows): the
    // common case, in a loop of its own with the row's position in a
    // register. Returns where the other codes start.
    const std::uint8_t* shortRuns(const std::uint8_t* c, const std::uint8_t* end) {
        if (!line_) return c;
        return bmp_rows::shortRuns(c, end, line_, x_, w_ - 16, p_.data(), nibbles_);
    }
    void repeat(unsigned n, unsigned v) {
        const int count = std::min<int>(int(n), w_ - x_);
        if (!line_) {
        } else if (!nibbles_) {
            raster::fillWords(line_ + x_, count, p_[v]);
        } else {
            const std::uint32_t pair[2] = {p_[v >> 4], p_[v & 15]};
            for (int i = 0; i < count; ++i) line_[x_ + i] = pair[i & 1];
        }
        x_ += count;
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
                bmp_rows::lookUp8(src, line + x_, count, p_.data());
            else
                bmp_rows::lookUp4(src, line + x_, count, p_.data());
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
