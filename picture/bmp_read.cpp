// The BMP reader: a whole file held in memory becomes a Surface, or is
// refused with the message that names the first rule it breaks.
//
// Every read goes through a cursor that refuses to read past the file's last
// byte, and the picture is allocated only after its size has been checked
// against a fixed limit and against what the file's data can describe.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "bmp.h"
#include "bmp_rows.h"

static_assert(std::endian::native == std::endian::little,
              "pixel words are read as their little-endian bytes");

namespace {

// The largest picture the reader makes: 2^28 pixels, a surface of 1 GiB
// (16384 x 16384, for example).
constexpr std::uint64_t kMaxPixels = std::uint64_t(1) << 28;
// Pictures of this many bytes or more are decoded with streaming stores.
constexpr std::size_t kStreamBytes = std::size_t(32) << 20;

// Two bytes of run-length data describe at most 255 pixels. A header that
// announces more than 128 pixels per byte of run-length data cannot describe
// its picture, and is refused before anything is allocated for it.
constexpr std::uint64_t kMaxRlePixelsPerByte = 128;

constexpr std::uint32_t kBlack = 0xFF000000u;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

enum Compression : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kRle = 4 };

[[noreturn]] void refuse(const std::string& message) { throw PictureError(message); }

// The file ends before the headers, the colour table or the rows that it
// announces: the reader runs out of bytes, as a read past a stream's end.
[[noreturn]] void refuseShort() { refuse("Stream read error"); }

std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Reads little-endian fields; a read past the end refuses the file.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    void seek(std::uint64_t pos) {
        if (pos > bytes_.size()) refuseShort();
        pos_ = static_cast<std::size_t>(pos);
    }
    std::size_t position() const { return pos_; }
    std::uint16_t u16() {
        need(2);
        const std::uint16_t v = static_cast<std::uint16_t>(bytes_[pos_] | bytes_[pos_ + 1] << 8);
        pos_ += 2;
        return v;
    }
    std::uint32_t u32() {
        need(4);
        const std::uint32_t v = load32(bytes_.data() + pos_);
        pos_ += 4;
        return v;
    }
    std::span<const std::uint8_t> take(std::uint64_t n) {
        need(n);
        const auto s = bytes_.subspan(pos_, static_cast<std::size_t>(n));
        pos_ += static_cast<std::size_t>(n);
        return s;
    }

private:
    void need(std::uint64_t n) const {
        if (n > bytes_.size() - pos_) refuseShort();
    }
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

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

Info readInfo(Cursor& c) {
    Info in;
    c.seek(10);
    in.pixelOffset = c.u32();
    in.headerSize = c.u32();
    in.core = in.headerSize == 12;
    if (in.core) {
        // Unsigned 16-bit sizes, always bottom-up, no compression field.
        in.width = c.u16();
        in.height = c.u16();
        c.u16();  // planes
        in.bitCount = c.u16();
        return in;
    }
    // Any other size is read as the 40-byte information header.
    in.width = static_cast<std::int32_t>(c.u32());
    in.height = static_cast<std::int32_t>(c.u32());
    c.u16();  // planes: not needed for decoding, and often wrong in the wild
    in.bitCount = c.u16();
    in.compression = c.u32();
    c.u32();  // image size: the rows themselves say how long they are
    c.u32();  // horizontal resolution
    c.u32();  // vertical resolution
    in.coloursUsed = c.u32();
    c.u32();  // important colours
    return in;
}

const char* compressionName(std::uint32_t compression) {
    switch (compression) {
    case kRgb: return "RGB";
    case kBitfields: return "Bitfield";
    default: return "RLE";
    }
}

bool suits(unsigned bitCount, std::uint32_t compression) {
    switch (bitCount) {
    case 1: return compression == kRgb;
    case 4:
    case 8: return compression != kBitfields;
    case 16:
    case 32: return compression == kRgb || compression == kBitfields;
    default: return true;  // 24
    }
}

// The refusals of the compression and bit count, in this order.
void checkFormat(const Info& in) {
    if (in.compression > kRle)
        refuse("Bitmap with unknown compression (" + std::to_string(in.compression) + ")");
    if (in.compression == kBitfields && in.bitCount == 1)
        refuse("Bitmap with unsupported compression (Huffman)");
    switch (in.bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: refuse("Wrong bitmap bit count: " + std::to_string(in.bitCount));
    }
    if (!suits(in.bitCount, in.compression))
        refuse("Bitmap with wrong combination of bit count (" + std::to_string(in.bitCount) +
               ") and compression (" + compressionName(in.compression) + ")");
}

std::string sizeText(const Info& in) {
    return std::to_string(in.width) + " x " + std::to_string(in.height);
}

// A value of `bits` bits as 8 bits: a narrow one repeats its pattern from
// the top (5 bits: v * 8 + v / 4), a wide one keeps its top 8 bits.
std::uint32_t widen(std::uint32_t v, int bits) {
    if (bits == 0) return 0;
    if (bits >= 8) return v >> (bits - 8);
    std::uint32_t r = v << (8 - bits);
    for (int s = bits; s < 8; s *= 2) r |= r >> s;
    return r;
}

// One channel of a 16- or 32-bit pixel, given by its mask.
class Channel {
public:
    Channel() = default;
    explicit Channel(std::uint32_t mask) : mask_(mask) {
        if (mask == 0) return;
        shift_ = std::countr_zero(mask);
        const int bits = 32 - std::countl_zero(mask >> shift_);
        // Reduce to at most 8 bits first, then look the 8-bit value up.
        reduce_ = bits > 8 ? bits - 8 : 0;
        const int kept = bits - reduce_;
        for (std::uint32_t v = 0; v < (1u << kept); ++v) lut_[v] = static_cast<std::uint8_t>(widen(v, kept));
    }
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

// Channel masks of 16- and 32-bit pictures. Bit fields take their colour
// masks from offset 54: inside a header of 52 bytes or more, or the 12 bytes
// after a 40-byte one. A header of 108 bytes or more also gives the alpha
// mask. Without bit fields the colour masks are the format's defaults (5-5-5
// for 16 bits, 8-8-8 for 32), whatever a long header holds in them.
//
// A 32-bit picture with a shorter header takes its top byte as alpha only
// when no colour mask uses those bits: some bit-field files keep red there,
// and reading it as alpha would turn colour into transparency.
Masks readMasks(Cursor& c, const Info& in) {
    std::uint32_t r, g, b, a = 0;
    const bool longHeader = in.headerSize >= 108;
    if (in.compression == kBitfields) {
        c.seek(54);
        r = c.u32();
        g = c.u32();
        b = c.u32();
        if (longHeader) a = c.u32();
    } else if (in.bitCount == 16) {
        r = 0x7C00u, g = 0x03E0u, b = 0x001Fu;
    } else {
        r = 0x00FF0000u, g = 0x0000FF00u, b = 0x000000FFu;
        if (longHeader) {
            c.seek(66);
            a = c.u32();
        }
    }
    if (in.bitCount == 16)
        a = 0;  // only 32-bit pictures keep an alpha
    else if (!longHeader && ((r | g | b) & 0xFF000000u) == 0)
        a = 0xFF000000u;
    return {Channel(r), Channel(g), Channel(b), Channel(a)};
}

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
unsigned indexBits(const Info& in) {
    if (in.compression == kRle8) return 8;
    if (in.compression == kRle4) return 4;
    return in.bitCount;
}

ColourTable readColourTable(Cursor& c, const Info& in) {
    ColourTable t;
    t.colours.fill(kBlack);
    t.entryBytes = in.core ? 3 : 4;
    if (in.bitCount <= 8) {
        t.entries = (in.core || in.coloursUsed == 0) ? (1u << in.bitCount) : in.coloursUsed;
        c.seek(14 + std::uint64_t(in.headerSize));
        // Only as many entries as the pixel indices can reach are read.
        const std::uint64_t readable = std::min<std::uint64_t>(t.entries, 1u << indexBits(in));
        const auto bytes = c.take(readable * t.entryBytes);
        for (std::size_t i = 0; i < readable; ++i) {
            const std::uint8_t* e = bytes.data() + i * t.entryBytes;
            std::uint32_t colour = kBlack | std::uint32_t(e[2]) << 16 | std::uint32_t(e[1]) << 8 | e[0];
            if (in.bitCount == 1)
                colour = 299u * e[2] + 587u * e[1] + 114u * e[0] >= 128000u ? kWhite : kBlack;
            t.colours[i] = colour;
        }
    } else if (!in.core) {
        t.entries = in.coloursUsed;  // 16 to 32 bits may carry a table they do not use
    }
    return t;
}

// Where the rows start: the file header's offset, or else right after the
// colour table (which bit fields put after their 12 mask bytes).
std::uint64_t pixelStart(const Info& in, const ColourTable& t) {
    if (in.pixelOffset != 0) return in.pixelOffset;
    std::uint64_t tableStart = 14 + std::uint64_t(in.headerSize);
    if (in.compression == kBitfields) tableStart = std::max<std::uint64_t>(tableStart, 66);
    return tableStart + t.entries * t.entryBytes;
}

// ---------------------------------------------------------------- rows

void row1(const std::uint8_t* s, std::uint32_t* d, int w, const Palette& p) {
    for (int x = 0; x < w; ++x) d[x] = p[(s[x >> 3] >> (7 - (x & 7))) & 1];
}
void row4(const std::uint8_t* s, std::uint32_t* d, int w, const Palette& p) {
    for (int x = 0; x < w; ++x) d[x] = p[(x & 1) ? s[x >> 1] & 15 : s[x >> 1] >> 4];
}
void row8(const std::uint8_t* s, std::uint32_t* d, int w, const Palette& p) {
    for (int x = 0; x < w; ++x) d[x] = p[s[x]];
}

// Returns the OR of the alpha values, so the caller learns whether any is
// not 0.
std::uint32_t rowMasked(const std::uint8_t* s, std::uint32_t* d, int w, unsigned bitCount,
                        const Masks& m) {
    if (m.alpha.mask() == 0) {
        for (int x = 0; x < w; ++x) {
            const std::uint32_t v = bitCount == 16 ? std::uint32_t(s[2 * x] | s[2 * x + 1] << 8)
                                                   : load32(s + 4 * std::size_t(x));
            d[x] = kBlack | m.red(v) << 16 | m.green(v) << 8 | m.blue(v);
        }
        return 0;
    }
    std::uint32_t alphas = 0;
    for (int x = 0; x < w; ++x) {
        const std::uint32_t v = bitCount == 16 ? std::uint32_t(s[2 * x] | s[2 * x + 1] << 8)
                                               : load32(s + 4 * std::size_t(x));
        const std::uint32_t a = m.alpha(v);
        alphas |= a;
        d[x] = a << 24 | m.red(v) << 16 | m.green(v) << 8 | m.blue(v);
    }
    return alphas;
}

// 32 bits with the usual layout: the words are the surface's own.
std::uint32_t row32(const std::uint8_t* s, std::uint32_t* d, int w, bool alpha) {
    if (!alpha) {
        for (int x = 0; x < w; ++x) d[x] = kBlack | load32(s + 4 * std::size_t(x));
        return 0;
    }
    std::uint32_t all = 0;
    for (int x = 0; x < w; ++x) {
        const std::uint32_t v = load32(s + 4 * std::size_t(x));
        all |= v;
        d[x] = v;
    }
    return all >> 24;
}

Surface allocate(const Info& in, int w, int h, MemoryBlock& reuse) {
    try {
        return Surface::uninitialized(w, h, Surface::Form::Rgb, std::move(reuse));
    } catch (const std::bad_alloc&) {
        refuse("Not enough memory for a bitmap of " + sizeText(in) + " pixels");
    }
}

Surface decodeRows(const Info& in, std::span<const std::uint8_t> data, int w, int h,
                   bool topDown, const ColourTable& table, const Masks& masks,
                   MemoryBlock& reuse) {
    const std::uint64_t bitsPerRow = std::uint64_t(w) * in.bitCount;
    const std::uint64_t rowBytes = (bitsPerRow + 31) / 32 * 4;
    // The last row needs no fill bytes: some writers leave them out.
    const std::uint64_t needed = rowBytes * std::uint64_t(h - 1) + (bitsPerRow + 7) / 8;
    if (data.size() < needed) refuseShort();

    Surface s = allocate(in, w, h, reuse);
    const bool fast32 = in.bitCount == 32 && masks.standard();
    // A picture larger than the caches is written past them: its words would
    // otherwise be fetched from memory only to be overwritten.
    const bool stream = s.sizeBytes() >= kStreamBytes;
    std::uint32_t alphas = 0;
    for (int i = 0; i < h; ++i) {
        const std::uint8_t* src = data.data() + rowBytes * std::uint64_t(i);
        std::uint32_t* dst = s.row(topDown ? i : h - 1 - i);
        switch (in.bitCount) {
        case 1: row1(src, dst, w, table.colours); break;
        case 4: row4(src, dst, w, table.colours); break;
        case 8: row8(src, dst, w, table.colours); break;
        case 24:
            if (stream)
                bmp_rows::unpack24Streaming(src, dst, w);
            else
                bmp_rows::unpack24(src, dst, w);
            break;
        default:
            alphas |= fast32 ? row32(src, dst, w, masks.alpha.mask() != 0)
                             : rowMasked(src, dst, w, in.bitCount, masks);
        }
    }
    if (in.bitCount == 1) {
        s.setForm(Surface::Form::TwoLevel);
    } else if (in.bitCount == 32 && masks.alpha.mask() != 0) {
        // The alpha counts only when some pixel's alpha is not 0.
        if (alphas != 0) {
            s.setForm(Surface::Form::Alpha);
        } else {
            std::uint32_t* p = s.bits();
            for (std::size_t k = 0, n = s.pixelCount(); k < n; ++k) p[k] |= kBlack;
        }
    }
    return s;
}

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
class RleDecoder {
public:
    RleDecoder(Surface& s, bool topDown, bool nibbles, const Palette& p)
        : s_(s), w_(s.width()), h_(s.height()), topDown_(topDown), nibbles_(nibbles), p_(p) {}

    void run(std::span<const std::uint8_t> data) {
        const std::uint8_t* c = data.data();
        const std::uint8_t* const end = c + data.size();
        startRow();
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
                const std::size_t bytes = nibbles_ ? (v + 1) / 2 : v;
                const std::size_t have = std::min<std::size_t>(bytes, std::size_t(end - c));
                literal(c, nibbles_ ? std::min<std::size_t>(v, 2 * have) : have);
                c += std::min<std::size_t>((bytes + 1) & ~std::size_t(1), std::size_t(end - c));
            }
        }
        while (row_ < h_) endRow();
    }

private:
    void startRow() {
        x_ = 0;
        if (row_ < h_) line_ = s_.row(topDown_ ? row_ : h_ - 1 - row_);
    }
    void endRow() {
        std::fill(line_ + x_, line_ + w_, kBlack);
        ++row_;
        startRow();
    }
    void repeat(unsigned n, unsigned v) {
        const int count = std::min<int>(int(n), w_ - x_);
        if (!nibbles_ && n <= 16 && x_ + 16 <= w_) {
            // Short runs are the common case: store 16 pixels whatever the
            // count. Those beyond it are still the row's own and are written
            // again by the next codes or by the end of the row.
            const std::uint32_t c = p_[v];
            for (int i = 0; i < 16; ++i) line_[x_ + i] = c;
        } else if (!nibbles_) {
            std::fill_n(line_ + x_, count, p_[v]);
        } else {
            const std::uint32_t pair[2] = {p_[v >> 4], p_[v & 15]};
            for (int i = 0; i < count; ++i) line_[x_ + i] = pair[i & 1];
        }
        x_ += count;
    }
    void literal(const std::uint8_t* src, std::size_t pixels) {
        const int count = int(std::min<std::size_t>(pixels, std::size_t(w_ - x_)));
        std::uint32_t* d = line_ + x_;
        if (!nibbles_) {
            for (int i = 0; i < count; ++i) d[i] = p_[src[i]];
        } else {
            for (int i = 0; i < count; ++i) d[i] = p_[(i & 1) ? src[i >> 1] & 15 : src[i >> 1] >> 4];
        }
        x_ += count;
    }

    Surface& s_;
    const int w_, h_;
    const bool topDown_, nibbles_;
    const Palette& p_;
    int row_ = 0;
    int x_ = 0;
    std::uint32_t* line_ = nullptr;
};

}  // namespace

Surface DecodeBmp(std::span<const std::uint8_t> file, MemoryBlock reuse) {
    if (file.size() < 2 || file[0] != 'B' || file[1] != 'M') refuse("Wrong image format");
    Cursor c(file);
    const Info in = readInfo(c);
    checkFormat(in);

    // Sizes: a negative width is meaningless, a negative height means rows
    // stored top to bottom (never so in the core header).
    const bool topDown = in.height < 0;
    const std::int64_t rows = topDown ? -in.height : in.height;
    if (in.width < 0 || rows > std::numeric_limits<std::int32_t>::max()) refuse("Wrong bitmap size: " + sizeText(in));
    if (std::uint64_t(in.width) * std::uint64_t(rows) > kMaxPixels)
        refuse("Bitmap too large: " + sizeText(in) + " pixels, more than " +
               std::to_string(kMaxPixels));
    const Masks masks =
        (in.bitCount == 16 || in.bitCount == 32) ? readMasks(c, in) : Masks{};
    const ColourTable table = readColourTable(c, in);
    const std::uint64_t start = pixelStart(in, table);
    // A picture without pixels is the empty surface.
    if (in.width == 0 || rows == 0) return Surface();
    const int w = int(in.width), h = int(rows);
    const std::span<const std::uint8_t> data =
        start < file.size() ? file.subspan(std::size_t(start)) : std::span<const std::uint8_t>();

    if (in.compression == kRgb || in.compression == kBitfields)
        return decodeRows(in, data, w, h, topDown, table, masks, reuse);

    // Run-length data: only as many pixels as such data can describe.
    if (std::uint64_t(w) * std::uint64_t(h) > kMaxRlePixelsPerByte * data.size()) refuseShort();
    Surface s = allocate(in, w, h, reuse);
    if (in.bitCount == 24) {
        // No run-length coding exists for 24-bit pixels: such a picture keeps
        // its size, and every pixel is black.
        std::fill_n(s.bits(), s.pixelCount(), kBlack);
        return s;
    }
    const bool nibbles = indexBits(in) == 4;
    RleDecoder(s, topDown, nibbles, table.colours).run(data);
    return s;
}
