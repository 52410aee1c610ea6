// The BMP reader's uncompressed rows: 1, 4 and 8 bits through the colour
// table, 16 and 32 bits through their channel masks, 24 bits unpacked, each
// pixel read in the file's byte order; the rows of a whole picture, read
// piece by piece through the reader's buffer; and the picture's form once its
// rows are in.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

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

namespace {

// A 32-bit picture whose alpha values are all 0 drops them: its pixels are
// made opaque.
bool dropsAlpha(const Facts& f, std::uint32_t alphas) {
    return f.in.bitCount == 32 && f.masks.alpha.mask() != 0 && alphas == 0;
}

// Rows `first` up to `end` of the surface made opaque.
void makeOpaque(Surface& s, int first, int end) {
    for (int y = first; y < end; ++y) {
        std::uint32_t* const p = s.row(y);
        for (int x = 0, w = s.width(); x < w; ++x) p[x] |= kBlack;
    }
}

}  // namespace

void finishForm(const Facts& f, Surface& s, std::uint32_t alphas) {
    if (f.in.bitCount == 1) {
        s.setForm(Surface::Form::TwoLevel);
    } else if (dropsAlpha(f, alphas)) {
        makeOpaque(s, 0, s.height());
    } else if (f.in.bitCount == 32 && f.masks.alpha.mask() != 0) {
        s.setForm(Surface::Form::Alpha);
    }
}

namespace {

// The rows from file row `first` up to `end` (in the file's order) into their
// rows of `s`, read through `file` no further than the last of them reaches.
// Returns the OR of the alpha values as decodeRow does.
std::uint32_t decodeRowRange(BmpInput& file, const Facts& f, Surface& s, int first, int end,
                             bool stream) {
    const std::uint64_t rowBytes = f.rowBytes();
    const unsigned bits = f.in.bitCount, groupPixels = f.groupPixels(), groupBytes = f.groupBytes();
    const std::uint64_t rangeEnd = f.start + rowBytes * std::uint64_t(end - 1) + (f.bitsPerRow() + 7) / 8;
    std::uint32_t alphas = 0;
    for (int i = first; i < end; ++i) {
        const std::uint64_t rowStart = f.start + rowBytes * std::uint64_t(i);
        std::uint32_t* const dst = s.row(f.topDown ? i : f.h - 1 - i);
        // The row in as many pieces as the buffer needs, each of whole
        // groups, the last with the row's last pixel.
        for (std::uint64_t x = 0; x < std::uint64_t(f.w);) {
            const std::uint64_t left = std::uint64_t(f.w) - x;
            const std::uint64_t want = (left * bits + 7) / 8;
            const std::uint64_t at = rowStart + x * bits / 8;
            const auto bytes = file.view(at, std::size_t(want),
                                         std::size_t(std::min<std::uint64_t>(rangeEnd - at, SIZE_MAX)));
            const std::uint64_t n =
                bytes.size() >= want ? left : bytes.size() / groupBytes * groupPixels;
            if (n == 0) refuseShort();  // the file ends before its rows
            alphas |= decodeRow(f, bytes.data(), dst + x, int(n), stream);
            x += n;
        }
    }
    return alphas;
}

// A picture larger than the caches is written past them: its words would
// otherwise be fetched from memory only to be overwritten.
bool streamed(const Surface& s) { return s.sizeBytes() >= kStreamBytes; }

}  // namespace

void decodeRows(BmpInput& file, const Facts& f, Surface& s) {
    finishForm(f, s, decodeRowRange(file, f, s, 0, f.h, streamed(s)));
}

unsigned availableCores() {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return unsigned(std::max(CPU_COUNT(&set), 1));
    return std::max(std::thread::hardware_concurrency(), 1u);
}

BandInputs bandInputs(files::ByteSource& source, unsigned threads, std::size_t bufferBytes,
                      std::uint64_t rowsBytes) {
    const std::size_t single = std::size_t(std::min<std::uint64_t>(rowsBytes, BmpInput::kBufferBytes));
    const std::size_t each =
        std::max(std::min(bufferBytes, single / threads), BmpInput::kMinBufferBytes);
    BandInputs bands{MemoryBlock(std::max(single, each * threads)), {}};
    bands.inputs.reserve(threads);
    auto* const start = static_cast<std::uint8_t*>(bands.block.data());
    for (unsigned t = 0; t < threads; ++t)
        bands.inputs.push_back(std::make_unique<BmpInput>(source, std::span(start + each * t, each)));
    return bands;
}

namespace {

// Runs work(t, b) for the bands b from 0 up to `count` on `threads` threads,
// t the thread's number (the calling thread is 0). The bands are taken in
// their order. A thread whose band throws takes no other; the others take
// none after the first that failed, but finish those before it, which may
// fail first. A thread that cannot be started leaves its bands to those that
// run. Once all are joined, the failure of the first failing band is thrown.
template <class Work>
void inBands(unsigned threads, int count, Work work) {
    // No more threads than bands: a wide picture of few rows has fewer bands
    // than its bytes would make.
    threads = std::min(threads, unsigned(count));
    std::atomic<int> next{0}, firstFailed{count};
    std::vector<std::exception_ptr> failure(static_cast<std::size_t>(count));
    const auto take = [&](unsigned t) {
        for (;;) {
            const int b = next.fetch_add(1, std::memory_order_relaxed);
            if (b >= count || b > firstFailed.load(std::memory_order_relaxed)) return;
            try {
                work(t, b);
            } catch (...) {
                failure[std::size_t(b)] = std::current_exception();
                int seen = firstFailed.load(std::memory_order_relaxed);
                while (b < seen && !firstFailed.compare_exchange_weak(seen, b, std::memory_order_relaxed)) {
                }
                return;
            }
        }
    };
    {
        std::vector<std::jthread> helpers;
        try {
            helpers.reserve(threads - 1);
            for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(take, t);
        } catch (const std::exception&) {
        }
        take(0);
    }
    const int first = firstFailed.load(std::memory_order_relaxed);
    if (first < count) std::rethrow_exception(failure[std::size_t(first)]);
}

}  // namespace

void decodeRowBands(BandInputs& bands, const Facts& f, Surface& s, std::size_t bandPictureBytes) {
    const bool stream = streamed(s);
    const std::uint64_t rowPictureBytes = std::uint64_t(f.w) * 4;
    const int bandRows = int(std::clamp<std::uint64_t>(bandPictureBytes / rowPictureBytes, 1, std::uint64_t(f.h)));
    const int count = (f.h - 1) / bandRows + 1;
    const unsigned threads = unsigned(bands.inputs.size());
    const auto rowsOf = [&](int b) { return std::pair(b * bandRows, std::min(f.h, (b + 1) * bandRows)); };
    std::vector<std::uint32_t> alphas(threads, 0);
    inBands(threads, count, [&](unsigned t, int b) {
        const auto [first, end] = rowsOf(b);
        alphas[t] |= decodeRowRange(*bands.inputs[t], f, s, first, end, stream);
    });
    std::uint32_t all = 0;
    for (const std::uint32_t a : alphas) all |= a;
    // A picture that drops its alpha is made opaque in the same bands.
    if (dropsAlpha(f, all)) {
        inBands(threads, count, [&](unsigned, int b) {
            const auto [first, end] = rowsOf(b);
            makeOpaque(s, first, end);
        });
    } else {
        finishForm(f, s, all);
    }
}

}  // namespace bmp_read
