// What the reader knows of a BMP file once its headers are read: the
// header's fields, masks and colour table (Facts), and what follows from them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "bmp_rows.h"

namespace bmp_read {

constexpr std::uint32_t kBlack = 0xFF000000u;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

enum Compression : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kRle = 4 };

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
    // The layouts that have loops of their own (bmp_rows.h), found once the
    // masks are read: 16 bits of 5-5-5 or 5-6-5, or 32 bits whose channels
    // are whole bytes (the usual blue, green, red, alpha among them), whose
    // order `bytes` gives; any other goes channel by channel.
    enum class Layout { General, Rgb555, Rgb565, Bytes };
    Layout layout = Layout::General;
    bmp_rows::ByteOrder bytes{};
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

inline std::string sizeText(const Info& in) {
    return std::to_string(in.width) + " x " + std::to_string(in.height);
}

// A file's facts, as BmpHeader reads them: its fields, masks and colour
// table, where its rows start, and its picture's size and row order.
struct Facts {
    Info in;
    Masks masks;
    ColourTable table;
    std::uint64_t start = 0;  // of the pixel rows
    int w = 0, h = 0;
    bool topDown = false;

    bool runLength() const {
        return in.compression != kRgb && in.compression != kBitfields;
    }
    std::uint64_t bitsPerRow() const { return std::uint64_t(w) * in.bitCount; }
    std::uint64_t rowBytes() const { return (bitsPerRow() + 31) / 32 * 4; }
    // The bytes the rows take: the last row needs no fill bytes, some writers
    // leave them out.
    std::uint64_t rowsLength() const {
        return rowBytes() * std::uint64_t(h - 1) + (bitsPerRow() + 7) / 8;
    }
    // Every row of a complete run-length coding takes at least one code of
    // two bytes (a row may end early with an end-of-line code, its other
    // pixels left black): run-length data shorter than two bytes a row is
    // short.
    std::uint64_t leastRunLengthBytes() const { return 2 * std::uint64_t(h); }
    // The smallest piece of a row that starts on a byte: `pixels` pixels in
    // `bytes` bytes (8 pixels in a byte of 1 bit, 2 of 4 bits, one pixel
    // from 8 bits on).
    unsigned groupPixels() const { return in.bitCount >= 8 ? 1 : 8 / in.bitCount; }
    unsigned groupBytes() const { return in.bitCount >= 8 ? in.bitCount / 8 : 1; }
    // Every pixel black: no run-length coding exists for 24-bit pixels, so
    // such a picture keeps its size and nothing else.
    bool blackRunLength() const { return in.bitCount == 24; }
    bool nibbleIndices() const { return indexBits(in) == 4; }
};

// How far run-length data is read, from the rows' start: to the source's
// end, and never further than the most that any complete coding of a
// picture of this size takes: two bytes a pixel (runs of one), an
// end-of-line code a row and the end code. A stream's end is known only once
// it comes, so without that bound a device that never ends would be read
// without end; a file is bound the same way, so that damaged data (runs that
// pass a row's end take more) gives the same picture from a stream as from
// a file, whatever the reader's buffer.
inline std::uint64_t runLengthBytes(const std::optional<std::uint64_t>& length, const Facts& f) {
    const std::uint64_t most = 2 * (std::uint64_t(f.w) * std::uint64_t(f.h) + std::uint64_t(f.h) + 1);
    if (!length) return most;
    return *length > f.start ? std::min(*length - f.start, most) : 0;
}

}  // namespace bmp_read
