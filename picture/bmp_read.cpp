// The BMP reader: a file becomes a Surface, or is refused with the message
// that names the first rule it breaks. The same header and row rules give the
// whole picture (a file held in memory) and a sample of it (a preview that
// reads only the rows it shows).
//
// Every header read goes through a cursor that refuses to read past the
// file's last byte, and the picture is allocated only after its size has been
// checked against a fixed limit and against what the file's data can
// describe.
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
#include "bmp_source.h"
#include "stretch.h"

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

// Reads little-endian fields; a read past the end refuses the file. It
// remembers how far into the file it has read.
class Cursor {
public:
    explicit Cursor(ByteSource& file) : file_(file) {}

    void seek(std::uint64_t pos) {
        // A position past the end refuses the file only when it is read from.
        pos_ = pos;
    }
    std::uint64_t reach() const { return reach_; }
    std::uint16_t u16() {
        const auto b = take(2);
        return static_cast<std::uint16_t>(b[0] | b[1] << 8);
    }
    std::uint32_t u32() { return load32(take(4).data()); }
    std::span<const std::uint8_t> take(std::uint64_t n) {
        if (n > std::numeric_limits<std::size_t>::max() - pos_) refuseShort();
        const auto s = file_.read(pos_, std::size_t(n));
        if (s.size() < n) refuseShort();
        pos_ += n;
        reach_ = std::max(reach_, pos_);
        return s;
    }

private:
    ByteSource& file_;
    std::uint64_t pos_ = 0;
    std::uint64_t reach_ = 0;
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

}  // namespace

// ---------------------------------------------------------------- headers

struct BmpHeader::Facts {
    Info in;
    Masks masks;
    ColourTable table;
    std::uint64_t start = 0;  // of the pixel rows
    int w = 0, h = 0;
    bool topDown = false;
    std::uint64_t headerReach = 0;  // the end of the furthest header byte

    bool runLength() const { return in.compression != kRgb && in.compression != kBitfields; }
    std::uint64_t bitsPerRow() const { return std::uint64_t(w) * in.bitCount; }
    std::uint64_t rowBytes() const { return (bitsPerRow() + 31) / 32 * 4; }
    // The bytes the rows take: the last row needs no fill bytes, some writers
    // leave them out.
    std::uint64_t rowsLength() const {
        return rowBytes() * std::uint64_t(h - 1) + (bitsPerRow() + 7) / 8;
    }
    bool fast32() const { return in.bitCount == 32 && masks.standard(); }
};

BmpHeader::BmpHeader(ByteSource& file) : facts_(std::make_unique<Facts>()) {
    Facts& f = *facts_;
    const auto signature = file.read(0, 2);
    if (signature.size() < 2 || signature[0] != 'B' || signature[1] != 'M')
        refuse("Wrong image format");
    Cursor c(file);
    f.in = readInfo(c);
    const Info& in = f.in;
    checkFormat(in);

    // Sizes: a negative width is meaningless, a negative height means rows
    // stored top to bottom (never so in the core header).
    f.topDown = in.height < 0;
    const std::int64_t rows = f.topDown ? -in.height : in.height;
    if (in.width < 0 || rows > std::numeric_limits<std::int32_t>::max()) refuse("Wrong bitmap size: " + sizeText(in));
    if (std::uint64_t(in.width) * std::uint64_t(rows) > kMaxPixels)
        refuse("Bitmap too large: " + sizeText(in) + " pixels, more than " +
               std::to_string(kMaxPixels));
    if (in.bitCount == 16 || in.bitCount == 32) f.masks = readMasks(c, in);
    f.table = readColourTable(c, in);
    f.start = pixelStart(in, f.table);
    f.headerReach = c.reach();
    // A picture without pixels is the empty surface.
    if (in.width != 0 && rows != 0) f.w = int(in.width), f.h = int(rows);
}

BmpHeader::BmpHeader(BmpHeader&&) noexcept = default;
BmpHeader::~BmpHeader() = default;

int BmpHeader::width() const { return facts_->w; }
int BmpHeader::height() const { return facts_->h; }

std::optional<std::uint64_t> BmpHeader::extent() const {
    const Facts& f = *facts_;
    if (f.w == 0) return f.headerReach;
    if (f.runLength()) return std::nullopt;
    return std::max(f.headerReach, f.start + f.rowsLength());
}

void BmpHeader::checkLength(std::uint64_t fileLength) const {
    const Facts& f = *facts_;
    if (f.w == 0) return;
    const std::uint64_t data = fileLength > f.start ? fileLength - f.start : 0;
    if (!f.runLength()) {
        if (data < f.rowsLength()) refuseShort();
        return;
    }
    // Run-length data: only as many pixels as such data can describe.
    if (std::uint64_t(f.w) * std::uint64_t(f.h) > kMaxRlePixelsPerByte * data) refuseShort();
}

namespace {

using Facts = BmpHeader::Facts;

// ---------------------------------------------------------------- rows

// Pixels of an uncompressed row, `src` at the row's first byte or at a pixel
// whose bits start a byte. Returns the OR of the alpha values where the
// picture keeps them, so the caller learns whether any is not 0.
std::uint32_t decodeRow(const Facts& f, const std::uint8_t* src, std::uint32_t* dst, int n,
                        bool streaming) {
    switch (f.in.bitCount) {
    case 1: row1(src, dst, n, f.table.colours); return 0;
    case 4: row4(src, dst, n, f.table.colours); return 0;
    case 8: row8(src, dst, n, f.table.colours); return 0;
    case 24:
        if (streaming)
            bmp_rows::unpack24Streaming(src, dst, n);
        else
            bmp_rows::unpack24(src, dst, n);
        return 0;
    default:
        return f.fast32() ? row32(src, dst, n, f.masks.alpha.mask() != 0)
                          : rowMasked(src, dst, n, f.in.bitCount, f.masks);
    }
}

// The picture's form once its rows are decoded: two levels for 1 bit; a
// 32-bit picture keeps its alpha only when some pixel's alpha is not 0.
void finishForm(const Facts& f, Surface& s, std::uint32_t alphas) {
    if (f.in.bitCount == 1) {
        s.setForm(Surface::Form::TwoLevel);
    } else if (f.in.bitCount == 32 && f.masks.alpha.mask() != 0) {
        if (alphas != 0) {
            s.setForm(Surface::Form::Alpha);
        } else {
            std::uint32_t* p = s.bits();
            for (std::size_t k = 0, n = s.pixelCount(); k < n; ++k) p[k] |= kBlack;
        }
    }
}

Surface decodeRows(const Facts& f, std::span<const std::uint8_t> data, MemoryBlock& reuse) {
    Surface s = allocate(f.in, f.w, f.h, reuse);
    // A picture larger than the caches is written past them: its words would
    // otherwise be fetched from memory only to be overwritten.
    const bool stream = s.sizeBytes() >= kStreamBytes;
    const std::uint64_t rowBytes = f.rowBytes();
    std::uint32_t alphas = 0;
    for (int i = 0; i < f.h; ++i) {
        const std::uint8_t* src = data.data() + rowBytes * std::uint64_t(i);
        alphas |= decodeRow(f, src, s.row(f.topDown ? i : f.h - 1 - i), f.w, stream);
    }
    finishForm(f, s, alphas);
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
//
// `Lines` gives each row's pixels: lines.begin(y) the words of picture row y,
// or nullptr for a row that is decoded but not kept; lines.end(y) once the
// row is complete.
template <class Lines>
class RleDecoder {
public:
    RleDecoder(Lines& lines, int w, int h, bool topDown, bool nibbles, const Palette& p)
        : lines_(lines), w_(w), h_(h), topDown_(topDown), nibbles_(nibbles), p_(p) {
        startRow();
    }

    bool done() const { return row_ >= h_; }

    // Decodes the codes in `data`. Unless `last`, it stops before a code that
    // `data` holds only in part, and returns how many bytes it used: the
    // rest comes again at the start of the next data.
    std::size_t run(std::span<const std::uint8_t> data, bool last) {
        const std::uint8_t* c = data.data();
        const std::uint8_t* const end = c + data.size();
        while (row_ < h_ && end - c >= 2) {
            const unsigned n = c[0], v = c[1];
            if (n > 0) {
                c += 2;
                repeat(n, v);
            } else if (v == 0 || v == 1) {
                c += 2;
                endRow();
            } else if (v == 2) {
                refuse("RLE code #2 is not supported");
            } else {
                const std::size_t bytes = nibbles_ ? (v + 1) / 2 : v;
                const std::size_t padded = (bytes + 1) & ~std::size_t(1);
                if (!last && std::size_t(end - c) - 2 < padded) break;
                c += 2;
                const std::size_t have = std::min<std::size_t>(bytes, std::size_t(end - c));
                literal(c, nibbles_ ? std::min<std::size_t>(v, 2 * have) : have);
                c += std::min<std::size_t>(padded, std::size_t(end - c));
            }
        }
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
        if (!line_) {
        } else if (!nibbles_ && n <= 16 && x_ + 16 <= w_) {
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
        if (line_) {
            std::uint32_t* d = line_ + x_;
            if (!nibbles_) {
                for (int i = 0; i < count; ++i) d[i] = p_[src[i]];
            } else {
                for (int i = 0; i < count; ++i)
                    d[i] = p_[(i & 1) ? src[i >> 1] & 15 : src[i >> 1] >> 4];
            }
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
};

// Every row of a surface.
struct SurfaceLines {
    Surface& s;
    std::uint32_t* begin(int y) { return s.row(y); }
    void end(int) {}
};

// Every pixel black: no run-length coding exists for 24-bit pixels, so such
// a picture keeps its size and nothing else.
bool blackRunLength(const Facts& f) { return f.in.bitCount == 24; }
bool nibbleIndices(const Facts& f) { return indexBits(f.in) == 4; }

Surface decode(const Facts& f, std::span<const std::uint8_t> file, MemoryBlock& reuse) {
    const std::span<const std::uint8_t> data =
        f.start < file.size() ? file.subspan(std::size_t(f.start)) : std::span<const std::uint8_t>();
    if (!f.runLength()) return decodeRows(f, data, reuse);
    Surface s = allocate(f.in, f.w, f.h, reuse);
    if (blackRunLength(f)) {
        std::fill_n(s.bits(), s.pixelCount(), kBlack);
        return s;
    }
    SurfaceLines lines{s};
    RleDecoder<SurfaceLines> rle(lines, f.w, f.h, f.topDown, nibbleIndices(f), f.table.colours);
    rle.run(data, true);
    rle.finish();
    return s;
}

// ---------------------------------------------------------------- samples

// The rows and columns of the picture that a sample shows.
struct SampleGrid {
    NearestSampling rule;
    std::vector<std::uint32_t> columns;  // the picture column of each sample column

    SampleGrid(const Facts& f, int sw, int sh)
        : rule{f.w, f.h, sw, sh}, columns(static_cast<std::size_t>(sw)) {
        rule.columns(0, sw, columns.data());
    }
    // The sample row that shows picture row y, if any: a sample is never
    // larger than its picture, so each picture row is shown at most once.
    std::optional<int> sampleRowOf(int y) const {
        const int sy = rule.firstRowFrom(y);
        if (sy < rule.areaHeight && rule.rowOf(sy) == y) return sy;
        return std::nullopt;
    }
    void pick(const std::uint32_t* line, std::uint32_t* out) const {
        for (std::size_t k = 0; k < columns.size(); ++k) out[k] = line[columns[k]];
    }
};

// The sample's form and alpha, decided from its own pixels by the rule of
// the whole picture.
void finishSample(const Facts& f, Surface& s) {
    std::uint32_t alphas = 0;
    if (f.in.bitCount == 32 && f.masks.alpha.mask() != 0)
        for (std::size_t k = 0, n = s.pixelCount(); k < n; ++k) alphas |= s.bits()[k] >> 24;
    finishForm(f, s, alphas);
}

// Uncompressed rows: of each row shown, the bytes from its first column
// shown to its last, at most kSpan of them at a time (so a very wide
// picture's gaps between columns shown are skipped). Each pixel shown is
// decoded by the row rule from the start of its group of 8, which begins on a
// byte whatever the bit count.
constexpr std::size_t kSpan = std::size_t(64) << 10;

bool sampleRows(ByteSource& file, const Facts& f, const SampleGrid& grid, Surface& out,
                const std::stop_token& stop) {
    const unsigned bits = f.in.bitCount;
    const auto groupByte = [bits](std::uint32_t x) { return std::uint64_t(x & ~7u) * bits / 8; };
    const auto groupBytes = [bits](std::uint32_t x) {
        return (std::uint64_t((x & 7u) + 1) * bits + 7) / 8;
    };
    const std::size_t sw = grid.columns.size();
    const std::uint64_t rowEnd = groupByte(grid.columns[sw - 1]) + groupBytes(grid.columns[sw - 1]);
    std::uint32_t group[8];
    for (int sy = 0; sy < out.height(); ++sy) {
        if (stop.stop_requested()) return false;
        const int y = grid.rule.rowOf(sy);
        const std::uint64_t rowStart =
            f.start + f.rowBytes() * std::uint64_t(f.topDown ? y : f.h - 1 - y);
        std::uint32_t* dst = out.row(sy);
        for (std::size_t k = 0; k < sw;) {
            const std::uint64_t from = groupByte(grid.columns[k]);
            const auto bytes = file.read(rowStart + from, std::size_t(std::min<std::uint64_t>(kSpan, rowEnd - from)));
            const std::size_t before = k;
            for (; k < sw; ++k) {
                const std::uint32_t x = grid.columns[k];
                const std::uint64_t at = groupByte(x) - from;
                if (at + groupBytes(x) > bytes.size()) break;
                decodeRow(f, bytes.data() + at, group, int(x & 7u) + 1, false);
                dst[k] = group[x & 7u];
            }
            if (k == before) refuseShort();  // the file shrank since its length was checked
        }
    }
    return true;
}

// The rows of run-length data that the sample shows, decoded into one line
// and picked from it.
struct SampleLines {
    const SampleGrid& grid;
    Surface& out;
    std::vector<std::uint32_t> line;
    std::uint32_t* begin(int y) { return grid.sampleRowOf(y) ? line.data() : nullptr; }
    void end(int y) { grid.pick(line.data(), out.row(*grid.sampleRowOf(y))); }
};

// Run-length data is read in pieces of this many bytes; a code split between
// two pieces is read again at the start of the next.
constexpr std::size_t kRunPiece = std::size_t(64) << 10;

bool sampleRunLength(ByteSource& file, const Facts& f, const SampleGrid& grid, Surface& out,
                     const std::stop_token& stop) {
    if (blackRunLength(f)) {
        std::fill_n(out.bits(), out.pixelCount(), kBlack);
        return true;
    }
    SampleLines lines{grid, out, std::vector<std::uint32_t>(std::size_t(f.w))};
    RleDecoder<SampleLines> rle(lines, f.w, f.h, f.topDown, nibbleIndices(f), f.table.colours);
    for (std::uint64_t at = f.start; !rle.done();) {
        if (stop.stop_requested()) return false;
        const auto data = file.read(at, kRunPiece);
        const bool last = data.size() < kRunPiece;
        at += rle.run(data, last);
        if (last) break;
    }
    rle.finish();
    return true;
}

}  // namespace

Surface DecodeBmp(std::span<const std::uint8_t> file, MemoryBlock reuse) {
    MemorySource source(file);
    const BmpHeader header(source);
    const Facts& f = header.facts();
    if (f.w == 0) return Surface();
    header.checkLength(file.size());
    return decode(f, file, reuse);
}

Surface SampleBmp(ByteSource& file, const BmpHeader& header, int sampleWidth, int sampleHeight,
                  std::stop_token stop) {
    const Facts& f = header.facts();
    if (f.w == 0) return Surface();
    const SampleGrid grid(f, std::clamp(sampleWidth, 1, f.w), std::clamp(sampleHeight, 1, f.h));
    Surface out = Surface::uninitialized(grid.rule.areaWidth, grid.rule.areaHeight,
                                         Surface::Form::Rgb);
    const bool complete = f.runLength() ? sampleRunLength(file, f, grid, out, stop)
                                        : sampleRows(file, f, grid, out, stop);
    if (!complete) return Surface();
    finishSample(f, out);
    return out;
}
