// The BMP reader's uncompressed rows: 1, 4 and 8 bits through the colour
// table, 16 and 32 bits through their channel masks, 24 bits unpacked, each
// pixel read in the file's byte order; the rows of a whole picture, read
// piece by piece through the reader's buffer; and the picture's form once its
// rows are in.
#include <algorithm>
#include <cstdint>

#include "bmp_decode.h"
#include "bmp_rows.h"
#include "little_endian.h"

namespace bmp_read {
namespace {

// Returns the OR of the alpha values, so the caller learns whether any is
// not 0.
std::uint32_t rowMasked(const std::uint8_t* s, std::uint32_t* d, int w, unsigned bitCount,
                        const Masks& m) {
    switch (m.layout) {
    case Masks::Layout::Rgb555: bmp_rows::unpack16(s, d, w, bmp_rows::Layout16::Rgb555); return 0;
    case Masks::Layout::Rgb565: bmp_rows::unpack16(s, d, w, bmp_rows::Layout16::Rgb565); return 0;
    case Masks::Layout::Bytes: return bmp_rows::reorder32(s, d, w, m.bytes);
    case Masks::Layout::General: break;
    }
    if (m.alpha.mask() == 0) {
        for (int x = 0; x < w; ++x) {
            const std::uint32_t v = bitCount == 16 ? le::load16(s + 2 * std::size_t(x))
                                                   : le::load32(s + 4 * std::size_t(x));
            d[x] = kBlack | m.red(v) << 16 | m.green(v) << 8 | m.blue(v);
        }
        return 0;
    }
    std::uint32_t alphas = 0;
    for (int x = 0; x < w; ++x) {
        const std::uint32_t v = bitCount == 16 ? le::load16(s + 2 * std::size_t(x))
                                               : le::load32(s + 4 * std::size_t(x));
        const std::uint32_t a = m.alpha(v);
        alphas |= a;
        d[x] = a << 24 | m.red(v) << 16 | m.green(v) << 8 | m.blue(v);
    }
    return alphas;
}

// Which byte of a 32-bit pixel each channel is, when every mask is one whole
// byte, each a different one (no alpha: from[3] is 4).
bool byteOrder(const Masks& m, bmp_rows::ByteOrder& order) {
    const Channel* channels[4] = {&m.blue, &m.green, &m.red, &m.alpha};
    unsigned used = 0;
    for (int k = 0; k < 4; ++k) {
        const std::uint32_t mask = channels[k]->mask();
        int byte = 4;
        for (int b = 0; b < 4; ++b)
            if (mask == 0xFFu << (8 * b)) byte = b;
        if (byte == 4 && !(k == 3 && mask == 0)) return false;
        if (byte < 4 && (used & (1u << byte))) return false;
        if (byte < 4) used |= 1u << byte;
        order.from[k] = static_cast<std::uint8_t>(byte);
    }
    return true;
}

}  // namespace

void findLayout(unsigned bitCount, Masks& m) {
    if (bitCount == 16 && m.red.mask() == 0x7C00u && m.green.mask() == 0x03E0u && m.blue.mask() == 0x1Fu)
        m.layout = Masks::Layout::Rgb555;
    else if (bitCount == 16 && m.red.mask() == 0xF800u && m.green.mask() == 0x07E0u && m.blue.mask() == 0x1Fu)
        m.layout = Masks::Layout::Rgb565;
    else if (bitCount == 32 && byteOrder(m, m.bytes))
        m.layout = Masks::Layout::Bytes;
}

std::uint32_t decodeRow(const Facts& f, const std::uint8_t* src, std::uint32_t* dst, int n,
                        bool streaming) {
    switch (f.in.bitCount) {
    case 1: bmp_rows::lookUp1(src, dst, n, f.table.colours.data()); return 0;
    case 4: bmp_rows::lookUp4(src, dst, n, f.table.colours.data()); return 0;
    case 8: bmp_rows::lookUp8(src, dst, n, f.table.colours.data()); return 0;
    case 24:
        if (streaming)
            bmp_rows::unpack24Streaming(src, dst, n);
        else
            bmp_rows::unpack24(src, dst, n);
        return 0;
    default:
        return rowMasked(src, dst, n, f.in.bitCount, f.masks);
    }
}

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

void decodeRows(BmpInput& file, const Facts& f, Surface& s) {
    // A picture larger than the caches is written past them: its words would
    // otherwise be fetched from memory only to be overwritten.
    const bool stream = s.sizeBytes() >= kStreamBytes;
    const std::uint64_t rowBytes = f.rowBytes();
    const unsigned bits = f.in.bitCount, groupPixels = f.groupPixels(), groupBytes = f.groupBytes();
    std::uint32_t alphas = 0;
    for (int i = 0; i < f.h; ++i) {
        const std::uint64_t rowStart = f.start + rowBytes * std::uint64_t(i);
        std::uint32_t* const dst = s.row(f.topDown ? i : f.h - 1 - i);
        // The row in as many pieces as the buffer needs, each of whole
        // groups, the last with the row's last pixel.
        for (std::uint64_t x = 0; x < std::uint64_t(f.w);) {
            const std::uint64_t left = std::uint64_t(f.w) - x;
            const std::uint64_t want = (left * bits + 7) / 8;
            const auto bytes = file.view(rowStart + x * bits / 8, std::size_t(want));
            const std::uint64_t n =
                bytes.size() >= want ? left : bytes.size() / groupBytes * groupPixels;
            if (n == 0) refuseShort();  // the file ends before its rows
            alphas |= decodeRow(f, bytes.data(), dst + x, int(n), stream);
            x += n;
        }
    }
    finishForm(f, s, alphas);
}

}  // namespace bmp_read
