// The BMP reader's header rules: the signature, the information header, the
// compression and bit count with their refusals in order, the channel masks,
// the colour table and where the rows start. Every field is read through a
// cursor that refuses to read past the file's last byte, and the picture's
// size is checked against a fixed limit before anything is allocated for it.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <string>

#include "bmp_decode.h"
#include "little_endian.h"

using namespace bmp_read;

namespace {

// The largest picture the reader makes: 2^28 pixels, a surface of 1 GiB
// (16384 x 16384, for example).
constexpr std::uint64_t kMaxPixels = std::uint64_t(1) << 28;

// Reads little-endian fields; a read past the end refuses the file.
class Cursor {
public:
    explicit Cursor(BmpInput& file) : file_(file) {}

    void seek(std::uint64_t pos) {
        // A position past the end refuses the file only when it is read from.
        pos_ = pos;
    }
    std::uint16_t u16() {
        std::uint8_t b[2];
        take(b);
        return le::load16(b);
    }
    std::uint32_t u32() {
        std::uint8_t b[4];
        take(b);
        return le::load32(b);
    }
    void take(std::span<std::uint8_t> into) {
        if (file_.copy(pos_, into) < into.size()) refuseShort();
        pos_ += into.size();
    }

private:
    BmpInput& file_;
    std::uint64_t pos_ = 0;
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

// A value of `bits` bits as 8 bits: a narrow one repeats its pattern from
// the top (5 bits: v * 8 + v / 4), a wide one keeps its top 8 bits.
std::uint32_t widen(std::uint32_t v, int bits) {
    if (bits == 0) return 0;
    if (bits >= 8) return v >> (bits - 8);
    std::uint32_t r = v << (8 - bits);
    for (int s = bits; s < 8; s *= 2) r |= r >> s;
    return r;
}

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

ColourTable readColourTable(Cursor& c, const Info& in) {
    ColourTable t;
    t.colours.fill(kBlack);
    t.entryBytes = in.core ? 3 : 4;
    if (in.bitCount <= 8) {
        t.entries = (in.core || in.coloursUsed == 0) ? (1u << in.bitCount) : in.coloursUsed;
        c.seek(14 + std::uint64_t(in.headerSize));
        // Only as many entries as the pixel indices can reach are read.
        const std::uint64_t readable = std::min<std::uint64_t>(t.entries, 1u << indexBits(in));
        std::array<std::uint8_t, 256 * 4> bytes;
        c.take(std::span(bytes).first(std::size_t(readable * t.entryBytes)));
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
// colour table (which bit fields put after their 12 mask bytes). An offset
// may point anywhere, back inside the headers too.
std::uint64_t pixelStart(const Info& in, const ColourTable& t) {
    if (in.pixelOffset != 0) return in.pixelOffset;
    std::uint64_t tableStart = 14 + std::uint64_t(in.headerSize);
    if (in.compression == kBitfields) tableStart = std::max<std::uint64_t>(tableStart, 66);
    return tableStart + t.entries * t.entryBytes;
}

}  // namespace

bmp_read::Channel::Channel(std::uint32_t mask) : mask_(mask) {
    if (mask == 0) return;
    shift_ = std::countr_zero(mask);
    const int bits = 32 - std::countl_zero(mask >> shift_);
    // Reduce to at most 8 bits first, then look the 8-bit value up.
    reduce_ = bits > 8 ? bits - 8 : 0;
    const int kept = bits - reduce_;
    for (std::uint32_t v = 0; v < (1u << kept); ++v) lut_[v] = static_cast<std::uint8_t>(widen(v, kept));
}

BmpHeader::BmpHeader(BmpInput& file) {
    Facts& f = facts_;
    std::uint8_t signature[2];
    if (file.copy(0, signature) < 2 || signature[0] != 'B' || signature[1] != 'M')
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
    if (in.bitCount == 16 || in.bitCount == 32) {
        f.masks = readMasks(c, in);
        findLayout(in.bitCount, f.masks);
    }
    f.table = readColourTable(c, in);
    f.start = pixelStart(in, f.table);
    // A picture without pixels is the empty surface.
    if (in.width != 0 && rows != 0) f.w = int(in.width), f.h = int(rows);
}

int BmpHeader::width() const { return facts_.w; }
int BmpHeader::height() const { return facts_.h; }

void BmpHeader::checkLength(std::uint64_t fileLength) const {
    const Facts& f = facts_;
    if (f.w == 0) return;
    const std::uint64_t data = fileLength > f.start ? fileLength - f.start : 0;
    if (!f.runLength()) {
        if (data < f.rowsLength()) refuseShort();
        return;
    }
    if (data < f.leastRunLengthBytes()) refuseShort();
}
