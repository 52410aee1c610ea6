// Building BMP files byte by byte for the tests, and the pictures they hold.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <stdlib.h>

#include "bmp.h"
#include "messages.h"

namespace bmptest {

// The same type the writer returns, so files compare directly.
using Bytes = BmpBytes;

inline void append(Bytes& b, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline Bytes le16(std::uint32_t v) { Bytes b; append(b, v, 2); return b; }
inline Bytes le32(std::uint32_t v) { Bytes b; append(b, v, 4); return b; }
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline std::uint32_t read32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}
inline std::uint32_t read16(const Bytes& b, std::size_t at) { return b[at] | b[at + 1] << 8; }

// A BMP file: the 14-byte file header, the information header (the fields
// below, then `headerTail` and zero bytes up to `headerSize`), then `table`
// (colour table or mask bytes) and `pixels`. The core header (size 12) takes
// only the width, height and bit count.
struct TestBmp {
    std::uint32_t headerSize = 40;
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t bitCount = 24;
    std::uint32_t compression = 0;
    std::uint32_t coloursUsed = 0;
    std::optional<std::uint32_t> pixelOffset;  // default: where `pixels` start
    Bytes headerTail;
    Bytes table;
    Bytes pixels;

    Bytes bytes() const {
        Bytes info;
        if (headerSize == 12) {
            info = cat({le32(12), le16(std::uint32_t(width)), le16(std::uint32_t(height)), le16(1),
                        le16(bitCount)});
        } else {
            info = cat({le32(headerSize), le32(std::uint32_t(width)), le32(std::uint32_t(height)),
                        le16(1), le16(bitCount), le32(compression), le32(std::uint32_t(pixels.size())),
                        le32(100), le32(100), le32(coloursUsed), le32(0), headerTail});
            if (info.size() < headerSize) info.resize(headerSize, 0);
        }
        const std::uint32_t start = std::uint32_t(14 + info.size() + table.size());
        const std::uint32_t total = std::uint32_t(start + pixels.size());
        return cat({{'B', 'M'}, le32(total), le32(0), le32(pixelOffset.value_or(start)), info,
                    table, pixels});
    }
};

// Colour-table entries, 4 bytes (B, G, R, 0) or 3 for the core header.
inline Bytes paletteBytes(std::initializer_list<std::uint32_t> rgbs, int entryBytes = 4) {
    Bytes b;
    for (std::uint32_t rgb : rgbs) {
        append(b, rgb, 3);
        if (entryBytes == 4) b.push_back(0);
    }
    return b;
}

// A surface of the given rows of 0xAARRGGBB words.
inline Surface surfaceOf(int w, int h, std::initializer_list<std::uint32_t> px,
                         Surface::Form form = Surface::Form::Rgb) {
    Surface s(w, h, 0, form);
    std::copy(px.begin(), px.end(), s.bits());
    return s;
}

// The test picture: R = x, G = y, B = x xor y (each mod 256), opaque.
inline std::uint32_t picturePixel(int x, int y) {
    return 0xFF000000u | std::uint32_t(x & 255) << 16 | std::uint32_t(y & 255) << 8 |
           std::uint32_t((x ^ y) & 255);
}
inline Surface pictureSurface(int w, int h) {
    Surface s(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s.row(y)[x] = picturePixel(x, y);
    return s;
}

// The 24-bit rows of a surface, bottom-up or top-down, written out one byte
// at a time.
inline Bytes rows24(const Surface& s, bool bottomUp = true) {
    Bytes b;
    for (int i = 0; i < s.height(); ++i) {
        const int y = bottomUp ? s.height() - 1 - i : i;
        for (int x = 0; x < s.width(); ++x) append(b, s.row(y)[x], 3);
        while (b.size() % 4) b.push_back(0);
    }
    return b;
}

inline Bytes words32(std::initializer_list<std::uint32_t> v) {
    Bytes b;
    for (std::uint32_t x : v) append(b, x, 4);
    return b;
}

// Hand-made files for rules of the reader that are easy to break unseen,
// with the picture each gives (an open, a decode of the bytes and a preview
// alike, also with bytes after the rows).
struct RuleFile {
    std::string name;
    Bytes file;
    Surface expected;
};
inline std::vector<RuleFile> readerRuleFiles() {
    // Fields set by name, the rest at their defaults (this header is also
    // built where designated initializers that leave fields out warn).
    const auto bmp = [](auto set) {
        TestBmp t;
        set(t);
        return t.bytes();
    };
    return {
        // Rows at offset 26, inside the information header: planes (01 00),
        // bit count (18 00), compression (00 00 00 00).
        {"pixel offset inside the headers: the rows are the header's bytes",
         bmp([](TestBmp& t) {
             t.width = 2, t.height = 1, t.pixelOffset = 26;
             t.pixels = Bytes(8, 0x77);
         }),
         surfaceOf(2, 1, {0xFF180001u, 0xFF000000u})},
        // Pixel offset 0 with bit fields after a 40-byte header: the masks
        // at 54, the rows right after them at 66.
        {"bit fields, pixel offset 0: the rows follow the 12 mask bytes",
         bmp([](TestBmp& t) {
             t.width = 2, t.height = 1, t.bitCount = 32, t.compression = 3, t.pixelOffset = 0;
             t.table = cat({le32(0x00FF0000), le32(0x0000FF00), le32(0x000000FF)});
             t.pixels = words32({0x00123456, 0x00ABCDEF});
         }),
         surfaceOf(2, 1, {0xFF123456u, 0xFFABCDEFu})},
        // Red in the top byte: the low byte is unused, not alpha, whatever
        // it holds. A header under 108 bytes takes the top byte as alpha
        // only when no colour mask uses it, so that no colour becomes
        // transparency.
        {"bit fields with red in the top byte: an unused low byte of 01 is no alpha",
         bmp([](TestBmp& t) {
             t.width = 2, t.height = 1, t.bitCount = 32, t.compression = 3;
             t.table = cat({le32(0xFF000000), le32(0x00FF0000), le32(0x0000FF00)});
             t.pixels = words32({0xFF000001, 0x0000FF00});
         }),
         surfaceOf(2, 1, {0xFFFF0000u, 0xFF0000FFu})},
        // A header of 108 bytes without bit fields keeps the default colour
        // masks and takes only its alpha mask: bitmaps exist whose long
        // header holds R-G-B-A masks under compression 0 (red in the low
        // byte), and they are shown in their natural colours; reading those
        // masks would swap red and blue.
        {"108-byte header, no bit fields, R-G-B-A masks: default colours, the header's alpha",
         bmp([](TestBmp& t) {
             t.headerSize = 108, t.width = 2, t.height = 1, t.bitCount = 32;
             t.headerTail = cat({le32(0x000000FF), le32(0x0000FF00), le32(0x00FF0000), le32(0xFF000000)});
             t.pixels = words32({0x80102030, 0x00405060});
         }),
         surfaceOf(2, 1, {0x80102030u, 0x00405060u}, Surface::Form::Alpha)},
        {"108-byte header, no bit fields, alpha mask 0: no alpha",
         bmp([](TestBmp& t) {
             t.headerSize = 108, t.width = 2, t.height = 1, t.bitCount = 32;
             t.headerTail = cat({le32(0x000000FF), le32(0x0000FF00), le32(0x00FF0000), le32(0)});
             t.pixels = words32({0x80102030, 0x00405060});
         }),
         surfaceOf(2, 1, {0xFF102030u, 0xFF405060u})},
        // Run-length data is short only under two bytes a row: a row may end
        // early with an end-of-line code, its other pixels black.
        {"RLE8 257 x 1 whose only data is an end of line: a black row",
         bmp([](TestBmp& t) {
             t.width = 257, t.height = 1, t.bitCount = 8, t.compression = 1, t.coloursUsed = 1;
             t.table = paletteBytes({0xFFFFFF});
             t.pixels = {0, 0};
         }),
         Surface(257, 1, 0xFF000000u)},
        {"RLE8 1000 x 3, every row ended early after one pixel",
         bmp([](TestBmp& t) {
             t.width = 1000, t.height = 3, t.bitCount = 8, t.compression = 1, t.coloursUsed = 3;
             t.table = paletteBytes({0x000000, 0x112233, 0x445566});
             t.pixels = {1, 1, 0, 0, 1, 2, 0, 0, 2, 1, 0, 1};  // bottom row first
         }),
         [] {
             Surface s(1000, 3, 0xFF000000u);
             s.row(0)[0] = s.row(0)[1] = s.row(2)[0] = 0xFF112233u;
             s.row(1)[0] = 0xFF445566u;
             return s;
         }()},
        // Damaged data: five runs of 255 in a row of one pixel take the 10
        // bytes that any complete coding of 1 x 2 pixels needs at most, so
        // the top row's code after them is not read, from a file as from a
        // stream, whatever follows.
        {"RLE8 1 x 2, runs past the row's end: data beyond the most a coding takes is not read",
         bmp([](TestBmp& t) {
             t.width = 1, t.height = 2, t.bitCount = 8, t.compression = 1, t.coloursUsed = 3;
             t.table = paletteBytes({0x000000, 0x112233, 0x00FF00});
             t.pixels = cat({{255, 1, 255, 1, 255, 1, 255, 1, 255, 1, 0, 0, 1, 2}, Bytes(4096, 0)});
         }),
         surfaceOf(1, 2, {0xFF000000u, 0xFF112233u})},
        {"5 x 0: the empty surface", bmp([](TestBmp& t) { t.width = 5, t.height = 0; }),
         Surface()},
    };
}

inline std::string corpusDir(const char* sub) {
    return std::string(GRAFEDIT_SHARED_DIR) + "/bmpsuite/" + sub;
}

// The .bmp files of a corpus folder in name order; empty when it is missing.
inline std::vector<std::filesystem::path> corpusFiles(const char* sub) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(corpusDir(sub), ec))
        if (e.path().extension() == ".bmp") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The files of the good, questionable and bad folders, in that order.
inline std::vector<std::filesystem::path> allCorpusFiles() {
    std::vector<std::filesystem::path> all;
    for (const char* sub : {"g", "q", "b"}) {
        const auto files = corpusFiles(sub);
        all.insert(all.end(), files.begin(), files.end());
    }
    return all;
}

inline Bytes readFile(const std::filesystem::path& p) {
    Bytes b(static_cast<std::size_t>(std::filesystem::file_size(p)));
    FILE* f = std::fopen(p.c_str(), "rb");
    if (f) {
        const std::size_t n = std::fread(b.data(), 1, b.size(), f);
        b.resize(n);
        std::fclose(f);
    }
    return b;
}

// A folder of its own under the temporary folder, removed with its files.
class TempFolder {
public:
    TempFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "bmptest-XXXXXX").string();
        if (::mkdtemp(tmpl.data())) dir_ = tmpl;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    bool valid() const { return !dir_.empty(); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::string write(const std::string& name, const Bytes& bytes) const {
        const std::string p = path(name);
        std::ofstream(p, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p;
    }

private:
    std::filesystem::path dir_;
};

// What reading gave: the picture, or the message of its refusal.
struct Outcome {
    std::string message;  // empty when it succeeded
    Surface picture;
};
inline Outcome outcomeOf(const std::function<Surface()>& read) {
    Outcome o;
    const std::string message = testsupport::messageOf([&] { o.picture = read(); });
    if (message != testsupport::kNoError) o.message = message;
    return o;
}

// What an open of the file gives.
inline Outcome opened(const std::string& path) {
    return outcomeOf([&] {
        Surface s;
        LoadFromFile(s, path);
        return s;
    });
}

}  // namespace bmptest
