// The BMP writer: the header, then the rows bottom-up, encoded into a small
// buffer that goes to a byte sink each time it is full. Every field and pixel
// is stored in the file's byte order (little-endian), whatever the machine's.
#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "bmp.h"
#include "bmp_rows.h"
#include "little_endian.h"

namespace {

constexpr std::size_t kHeaderBytes = 54;
// pack24 may store up to 16 bytes beyond the bytes it packs.
constexpr std::size_t kSlack = 16;
static_assert(BmpEncoder::kBufferBytes + kSlack == MemoryBlock::kMappedBytes,
              "a file's buffer is one mapped block");
// The buffer of an encoder whose sink copies its pieces into memory: small
// enough to stay in the caches between the packing and the copy.
constexpr std::size_t kMemoryBufferBytes = std::size_t(64) << 10;

struct Layout {
    bool alpha = false;
    std::uint64_t rowBytes = 0;
    std::uint64_t imageSize = 0;
};

// A surface with alpha keeps it in 32-bit pixels (blue, green, red, alpha).
// A two-level surface is written as 24-bit, a valid file that needs no
// colour table.
Layout layoutOf(const Surface& surface) {
    const int w = surface.width(), h = surface.height();
    Layout l;
    l.alpha = surface.form() == Surface::Form::Alpha;
    l.rowBytes = l.alpha ? std::uint64_t(w) * 4 : (std::uint64_t(w) * 3 + 3) & ~std::uint64_t(3);
    l.imageSize = l.rowBytes * std::uint64_t(h);
    if (l.imageSize > 0xFFFFFFFFu - kHeaderBytes)
        throw ShownError("Bitmap too large to save: " + std::to_string(w) + " x " +
                           std::to_string(h));
    return l;
}

void writeHeader(std::uint8_t* o, int width, int height, int bitCount, std::uint32_t imageSize) {
    o[0] = 'B';
    o[1] = 'M';
    le::store32(o + 2, static_cast<std::uint32_t>(kHeaderBytes) + imageSize);
    le::store32(o + 6, 0);
    le::store32(o + 10, static_cast<std::uint32_t>(kHeaderBytes));
    le::store32(o + 14, 40);
    le::store32(o + 18, static_cast<std::uint32_t>(width));
    le::store32(o + 22, static_cast<std::uint32_t>(height));
    le::store16(o + 26, 1);
    le::store16(o + 28, static_cast<std::uint32_t>(bitCount));
    le::store32(o + 30, 0);
    le::store32(o + 34, imageSize);
    // 100 pixels per metre, not a screen resolution.
    le::store32(o + 38, 100);
    le::store32(o + 42, 100);
    le::store32(o + 46, 0);
    le::store32(o + 50, 0);
}

// The encoder's buffer, filled by the encoder and emptied into a sink each
// time it is full.
class Output {
public:
    Output(MemoryBlock& buffer, files::ByteSink& sink)
        : buffer_(static_cast<std::uint8_t*>(buffer.data())), size_(buffer.size() - kSlack),
          sink_(sink) {}
    // Where the next bytes go, and how many fit there (pack24 may write
    // kSlack bytes beyond them); the buffer goes to the sink first when it
    // is full.
    std::uint8_t* at() {
        if (held_ == size_) flush();
        return buffer_ + held_;
    }
    std::size_t room() const { return size_ - held_; }
    void commit(std::size_t n) { held_ += n; }
    void flush() {
        if (held_ > 0) sink_.write({buffer_, held_});
        held_ = 0;
    }

private:
    std::uint8_t* buffer_;
    std::size_t size_;
    files::ByteSink& sink_;
    std::size_t held_ = 0;
};

// Writes into memory that holds the whole file.
class MemorySink final : public files::ByteSink {
public:
    explicit MemorySink(std::uint8_t* at) : at_(at) {}
    void write(std::span<const std::uint8_t> bytes) override {
        std::memcpy(at_, bytes.data(), bytes.size());
        at_ += bytes.size();
    }

private:
    std::uint8_t* at_;
};

[[noreturn]] void noMemory(const Surface& s) {
    throw ShownError("Not enough memory to save a bitmap of " + std::to_string(s.width()) +
                       " x " + std::to_string(s.height()) + " pixels");
}

}  // namespace

BmpEncoder::BmpEncoder(const Surface& surface, std::size_t bufferBytes) : surface_(surface) {
    const Layout l = layoutOf(surface);
    size_ = kHeaderBytes + l.imageSize;
    try {
        buffer_ = MemoryBlock(std::size_t(std::min<std::uint64_t>(bufferBytes, size_)) + kSlack);
    } catch (const std::bad_alloc&) {
        noMemory(surface);
    }
}

void BmpEncoder::write(files::ByteSink& sink) const {
    const Surface& surface = surface_;
    const int w = surface.width();
    const int h = surface.height();
    const Layout l = layoutOf(surface);
    Output out(buffer_, sink);
    std::uint8_t header[kHeaderBytes];
    writeHeader(header, w, h, l.alpha ? 32 : 24, static_cast<std::uint32_t>(l.imageSize));
    const std::uint8_t zeros[3] = {0, 0, 0};
    // Bytes in as many parts as the buffer takes.
    const auto put = [&](const std::uint8_t* bytes, std::size_t n) {
        while (n > 0) {
            std::uint8_t* dst = out.at();
            const std::size_t part = std::min(n, out.room());
            std::memcpy(dst, bytes, part);
            out.commit(part);
            bytes += part;
            n -= part;
        }
    };
    put(header, kHeaderBytes);
    const std::size_t bytesPerPixel = l.alpha ? 4 : 3;
    const std::size_t fill = std::size_t(l.rowBytes - std::uint64_t(w) * bytesPerPixel);
    // The file's rows go bottom-up, each in as many parts as fill the buffer.
    for (int y = h - 1; y >= 0; --y) {
        const std::uint32_t* src = surface.row(y);
        for (std::size_t x = 0; x < std::size_t(w);) {
            std::uint8_t* dst = out.at();
            const std::size_t n = std::min(std::size_t(w) - x, out.room() / bytesPerPixel);
            if (n == 0) {
                // Less room than a pixel: its bytes go in two parts.
                std::uint8_t pixel[4];
                le::store32(pixel, src[x]);
                put(pixel, bytesPerPixel);
                ++x;
                continue;
            }
            if (l.alpha) {
                for (std::size_t k = 0; k < n; ++k) le::store32(dst + 4 * k, src[x + k]);
            } else {
                bmp_rows::pack24(src + x, int(n), dst);
            }
            out.commit(n * bytesPerPixel);
            x += n;
        }
        put(zeros, fill);
    }
    out.flush();
}

std::uint64_t EncodedBmpSize(const Surface& surface) {
    return kHeaderBytes + layoutOf(surface).imageSize;
}

void EncodeBmp(const Surface& surface, files::ByteSink& sink) { BmpEncoder(surface).write(sink); }

BmpBytes EncodeBmp(const Surface& surface) {
    const std::uint64_t size = EncodedBmpSize(surface);
    BmpBytes out;
    try {
        out.resize(std::size_t(size));  // left unset: every byte is written
    } catch (const std::bad_alloc&) {
        noMemory(surface);
    } catch (const std::length_error&) {
        noMemory(surface);
    }
    MemorySink sink(out.data());
    BmpEncoder(surface, kMemoryBufferBytes).write(sink);
    return out;
}
