// The BMP writer: the whole surface encoded into one buffer.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <string>

#include "bmp.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

static_assert(std::endian::native == std::endian::little,
              "pixel words are stored as their little-endian bytes");

namespace {

constexpr std::size_t kHeaderBytes = 54;

void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v & 0xFFFFu);
    put16(p + 2, v >> 16);
}

void writeHeader(std::uint8_t* o, int width, int height, int bitCount, std::uint32_t imageSize) {
    o[0] = 'B';
    o[1] = 'M';
    put32(o + 2, static_cast<std::uint32_t>(kHeaderBytes) + imageSize);
    put32(o + 6, 0);
    put32(o + 10, static_cast<std::uint32_t>(kHeaderBytes));
    put32(o + 14, 40);
    put32(o + 18, static_cast<std::uint32_t>(width));
    put32(o + 22, static_cast<std::uint32_t>(height));
    put16(o + 26, 1);
    put16(o + 28, static_cast<std::uint32_t>(bitCount));
    put32(o + 30, 0);
    put32(o + 34, imageSize);
    // 100 pixels per metre, not a screen resolution.
    put32(o + 38, 100);
    put32(o + 42, 100);
    put32(o + 46, 0);
    put32(o + 50, 0);
}

void store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// One surface row (0xAARRGGBB words) as blue, green, red bytes. Both
// versions may store up to 16 bytes at once, so `dst` needs 16 bytes to spare.
void packRow24(const std::uint32_t* src, int width, std::uint8_t* dst) {
    int x = 0;
    // Four pixels go out as three little-endian words.
    for (; x + 4 <= width; x += 4, src += 4, dst += 12) {
        const std::uint32_t p0 = src[0], p1 = src[1], p2 = src[2], p3 = src[3];
        store32(dst, (p0 & 0x00FFFFFFu) | (p1 << 24));
        store32(dst + 4, ((p1 >> 8) & 0xFFFFu) | (p2 << 16));
        store32(dst + 8, ((p2 >> 16) & 0xFFu) | (p3 << 8));
    }
    for (; x < width; ++x, ++src, dst += 3) {
        dst[0] = static_cast<std::uint8_t>(*src);
        dst[1] = static_cast<std::uint8_t>(*src >> 8);
        dst[2] = static_cast<std::uint8_t>(*src >> 16);
    }
}

#if defined(__x86_64__)
// One shuffle drops the alpha bytes of four pixels; the store writes 16
// bytes, the last 4 of which the next store overwrites.
__attribute__((target("ssse3"))) inline void pack4Ssse3(const std::uint32_t* src, std::uint8_t* dst,
                                                        __m128i drop) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(px, drop));
}

__attribute__((target("ssse3"))) void packRow24Ssse3(const std::uint32_t* src, int width,
                                                     std::uint8_t* dst) {
    const __m128i drop = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int x = 0;
    for (; x + 16 <= width; x += 16, src += 16, dst += 48) {
        // Reading the surface is what limits a large save; asking 2 KiB
        // ahead keeps the loads coming (a prefetch past the end is harmless).
        _mm_prefetch(reinterpret_cast<const char*>(src + 512), _MM_HINT_T0);
        pack4Ssse3(src, dst, drop);
        pack4Ssse3(src + 4, dst + 12, drop);
        pack4Ssse3(src + 8, dst + 24, drop);
        pack4Ssse3(src + 12, dst + 36, drop);
    }
    for (; x + 4 <= width; x += 4, src += 4, dst += 12) pack4Ssse3(src, dst, drop);
    packRow24(src, width - x, dst);
}
#endif

void packRow(const std::uint32_t* src, int width, std::uint8_t* dst) {
#if defined(__x86_64__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) return packRow24Ssse3(src, width, dst);
#endif
    packRow24(src, width, dst);
}

// Outputs larger than this go past the caches: their rows are stored with
// streaming (non-temporal) stores, which skip reading each destination line
// before writing it. Smaller ones stay in the cache for whoever reads them.
constexpr std::size_t kStreamingBytes = std::size_t(8) << 20;

void copyRow(std::uint8_t* dst, const std::uint8_t* src, std::size_t n, bool streaming) {
#if defined(__x86_64__)
    if (streaming) {
        const std::size_t head =
            std::min(n, (16 - (reinterpret_cast<std::uintptr_t>(dst) & 15)) & 15);
        std::memcpy(dst, src, head);
        dst += head;
        src += head;
        n -= head;
        for (; n >= 16; n -= 16, dst += 16, src += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
    }
#else
    (void)streaming;
#endif
    std::memcpy(dst, src, n);
}

}  // namespace

BmpBytes EncodeBmp(const Surface& surface) {
    const int w = surface.width();
    const int h = surface.height();
    // A surface with alpha keeps it in 32-bit pixels (B, G, R, A: the words'
    // own little-endian bytes). A two-level surface is written as 24-bit, a
    // valid file that needs no colour table.
    const bool alpha = surface.form() == Surface::Form::Alpha;
    const std::size_t rowBytes =
        alpha ? std::size_t(w) * 4 : (std::size_t(w) * 3 + 3) & ~std::size_t(3);
    const std::size_t imageSize = rowBytes * std::size_t(h);
    if (imageSize > 0xFFFFFFFFu - kHeaderBytes)
        throw PictureError("Bitmap too large to save: " + std::to_string(w) + " x " +
                           std::to_string(h));

    BmpBytes out;
    try {
        out.resize(kHeaderBytes + imageSize);  // left unset: every byte is written below
    } catch (const std::bad_alloc&) {
        throw PictureError("Not enough memory to save a bitmap of " + std::to_string(w) + " x " +
                           std::to_string(h) + " pixels");
    }
    writeHeader(out.data(), w, h, alpha ? 32 : 24, static_cast<std::uint32_t>(imageSize));
    const bool streaming = out.size() >= kStreamingBytes;
    // A 24-bit row is packed in a small buffer that stays in the cache, then
    // copied out with its fill bytes.
    std::vector<std::uint8_t> row(alpha ? 0 : rowBytes + 16);
    // The surface is read in its own order, top row first, so that the
    // reads run straight through memory; the file's rows go bottom-up.
    for (int y = 0; y < h; ++y) {
        std::uint8_t* dst = out.data() + kHeaderBytes + std::size_t(h - 1 - y) * rowBytes;
        if (alpha) {
            copyRow(dst, reinterpret_cast<const std::uint8_t*>(surface.row(y)), rowBytes,
                    streaming);
        } else {
            packRow(surface.row(y), w, row.data());
            std::fill(row.begin() + std::ptrdiff_t(w) * 3, row.begin() + std::ptrdiff_t(rowBytes), 0);
            copyRow(dst, row.data(), rowBytes, streaming);
        }
    }
#if defined(__x86_64__)
    if (streaming) _mm_sfence();
#endif
    return out;
}
