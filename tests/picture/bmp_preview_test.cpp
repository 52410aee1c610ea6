// Previews of BMP files: the picture an open gives, sampled down by the
// drawing area's nearest-pixel rule, read only as far as the sample needs;
// refused exactly where an open refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <set>
#include <stop_token>

#include "bmp_sources.h"
#include "bmp_test_files.h"
#include "stretch.h"

using namespace bmptest;

namespace {

// What a preview of `full` at sw x sh shows: its pixels sampled as the
// drawing area samples, the alpha kept when one of the sample's own pixels
// has some.
Surface expectedSample(const Surface& full, int sw, int sh) {
    Surface out(sw, sh, 0, full.form());
    StretchedView{full, sw, sh}.sample(0, 0, sw, sh, out.bits(), std::size_t(sw));
    if (full.form() == Surface::Form::Alpha) {
        std::uint32_t alphas = 0;
        for (std::size_t k = 0; k < out.pixelCount(); ++k) alphas |= out.bits()[k] >> 24;
        if (alphas == 0) {
            for (std::size_t k = 0; k < out.pixelCount(); ++k) out.bits()[k] |= 0xFF000000u;
            out.setForm(Surface::Form::Rgb);
        }
    }
    return out;
}

// The sizes a file is previewed at: its own, squeezed both ways, one pixel,
// and a panel-like 190 x 150 (clamped to the picture).
std::vector<std::pair<int, int>> sampleSizes(int w, int h) {
    return {{w, h}, {(w + 1) / 2, (h + 2) / 3}, {1, 1}, {190, 150}, {w, 1}, {1, h}};
}

// The preview of one file against its open: the same message, or the same
// size and, at every sample size, the open's picture sampled.
void previewAgreesWithOpen(const std::string& path) {
    SCOPED_TRACE(path);
    const Outcome open = opened(path);
    std::optional<BmpPreview> preview;
    const Outcome header = outcomeOf([&] {
        preview.emplace(path);
        return Surface();
    });
    if (!header.message.empty()) {
        EXPECT_EQ(header.message, open.message) << "the headers refused, the open did not";
        return;
    }
    ASSERT_TRUE(preview);
    if (open.message.empty()) {
        EXPECT_EQ(preview->width(), open.picture.width());
        EXPECT_EQ(preview->height(), open.picture.height());
    }
    if (preview->width() == 0) {
        EXPECT_EQ(open.message, "");
        EXPECT_TRUE(preview->sample(10, 10) == Surface());
        return;
    }
    for (const auto& [sw, sh] : sampleSizes(preview->width(), preview->height())) {
        SCOPED_TRACE(std::to_string(sw) + " x " + std::to_string(sh));
        const Outcome sample = outcomeOf([&] { return preview->sample(sw, sh); });
        EXPECT_EQ(sample.message, open.message);
        if (!open.message.empty() || !sample.message.empty()) continue;
        const int cw = std::min(sw, open.picture.width()), ch = std::min(sh, open.picture.height());
        EXPECT_TRUE(sample.picture == expectedSample(open.picture, cw, ch));
    }
}

TEST(BmpPreview, EveryCorpusFileAgreesWithItsOpen) {
    TempFolder folder;
    ASSERT_TRUE(folder.valid());
    const auto files = allCorpusFiles();
    if (files.empty()) GTEST_SKIP() << "corpus missing: " << corpusDir("");
    for (const auto& file : files) {
        previewAgreesWithOpen(file.string());
        // Cut short, the same: refused as the open refuses it, or the part
        // that is there.
        const Bytes whole = readFile(file);
        for (const std::size_t cut : {whole.size() / 2, whole.size() - 1})
            previewAgreesWithOpen(
                folder.write("cut.bmp", Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(cut))));
    }
}

// The files of rules easy to break unseen, as they are and followed by other
// bytes: the preview has the size and shows the pixels of the file's
// picture, written out by hand (bmp_test_files.h), and agrees with the open.
TEST(BmpPreview, RuleFilesShowTheirPictures) {
    TempFolder folder;
    ASSERT_TRUE(folder.valid());
    for (const RuleFile& r : readerRuleFiles()) {
        for (const Bytes& file : {r.file, cat({r.file, Bytes(100, 0xA5)})}) {
            SCOPED_TRACE(r.name + ", " + std::to_string(file.size()) + " bytes");
            const std::string path = folder.write("rule.bmp", file);
            BmpPreview preview(path);
            EXPECT_EQ(preview.width(), r.expected.width());
            EXPECT_EQ(preview.height(), r.expected.height());
            if (r.expected.width() > 0) {
                EXPECT_TRUE(preview.sample(r.expected.width(), r.expected.height()) == r.expected);
                EXPECT_TRUE(preview.sample(1, 1) == expectedSample(r.expected, 1, 1));
            } else {
                EXPECT_TRUE(preview.sample(9, 9) == Surface());
            }
            previewAgreesWithOpen(path);
        }
    }
}

// Run-length data longer than the pieces the preview reads it in, with
// literal runs of every length across their boundaries, rows ended early
// and runs past a row's end.
Bytes runLengthFile(int w, int h, bool nibbles) {
    Bytes data;
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    for (int y = 0; y < h; ++y) {
        int x = 0;
        while (x < w) {
            const unsigned kind = next() % 8;
            if (kind == 0) break;  // end of row, the rest black
            if (kind < 4) {
                const unsigned n = 3 + next() % 253;
                data.push_back(0);
                data.push_back(std::uint8_t(n));
                const std::size_t bytes = nibbles ? (n + 1) / 2 : n;
                for (std::size_t i = 0; i < bytes; ++i) data.push_back(std::uint8_t(next()));
                if (bytes % 2) data.push_back(0);
                x += int(n);
            } else {
                const unsigned n = 1 + next() % 255;
                data.push_back(std::uint8_t(n));
                data.push_back(std::uint8_t(next()));
                x += int(n);
            }
        }
        data.push_back(0);
        data.push_back(0);
    }
    Bytes palette;
    for (unsigned i = 0; i < (nibbles ? 16u : 256u); ++i) append(palette, i * 0x010203u + 0x402010u, 4);
    TestBmp bmp{.width = w, .height = h, .bitCount = std::uint16_t(nibbles ? 4 : 8),
                .compression = nibbles ? 2u : 1u, .table = palette, .pixels = data};
    return bmp.bytes();
}

TEST(BmpPreview, LongRunLengthDataAgreesWithItsOpen) {
    TempFolder folder;
    ASSERT_TRUE(folder.valid());
    for (const bool nibbles : {false, true}) {
        const Bytes file = runLengthFile(3000, 1000, nibbles);
        ASSERT_GT(file.size(), std::size_t(3) << 16) << "longer than a few of the pieces";
        previewAgreesWithOpen(folder.write(nibbles ? "rle4.bmp" : "rle8.bmp", file));
        // Ending in the middle of a code, and with a jump code in the middle.
        previewAgreesWithOpen(
            folder.write("cut.bmp", Bytes(file.begin(), file.end() - 7)));
        Bytes jump = file;
        const std::size_t at = jump.size() * 2 / 3 & ~std::size_t(1);
        jump.insert(jump.begin() + std::ptrdiff_t(at), {0, 2, 5, 5});
        previewAgreesWithOpen(folder.write("jump.bmp", jump));
    }
}

// Run-length data longer than the reader's buffer, read as a stream that
// goes only forward (as a pipe does), whole and with its end cut off: the
// same picture or message as the bytes decoded where they lie. Its length is
// checked from what was read already, never by going back.
TEST(BmpReader, LongRunLengthStreamsAreReadInOrder) {
    for (const bool nibbles : {false, true}) {
        const Bytes file = runLengthFile(3000, 16000, nibbles);
        ASSERT_GT(file.size(), BmpInput::kBufferBytes + (std::size_t(1) << 20));
        for (const std::size_t cut : {std::size_t(0), std::size_t(7), file.size() / 2}) {
            SCOPED_TRACE(std::string(nibbles ? "RLE4" : "RLE8") + " less " + std::to_string(cut));
            const Bytes bytes(file.begin(), file.end() - std::ptrdiff_t(cut));
            const Outcome whole = outcomeOf([&] { return DecodeBmp(bytes); });
            StreamSource stream(bytes, StreamSource::Order::Forward);
            const Outcome streamed = outcomeOf([&] { return DecodeBmp(stream); });
            EXPECT_EQ(streamed.message, whole.message);
            EXPECT_TRUE(streamed.picture == whole.picture);
        }
    }
}

// A stream whose run-length data never ends (runs past the row's end, which
// are dropped and move nothing on, as a device could send for ever) is read
// no further than any coding of its picture takes, two bytes a pixel, one
// code a row and the end code, and gives the picture of those bytes.
TEST(BmpReader, EndlessRunLengthStreamsEndWhereAnyCodingWould) {
    const std::uint8_t endless[] = {0xFF, 0x07};
    Bytes palette;
    for (unsigned i = 0; i < 256; ++i) append(palette, i * 0x010203u, 4);
    const TestBmp bmp{.width = 4, .height = 2, .bitCount = 8, .compression = 1,
                      .table = palette, .pixels = {0x04, 0x07}};
    const Bytes head = bmp.bytes();
    const std::uint64_t start = head.size() - 2;
    const std::uint64_t reach = start + 2 * (4 * 2 + 2 + 1);

    // The header, the first run and then the dropped run for ever; it gives
    // up after 1 MiB rather than let a reader that never stops hang.
    class Endless final : public files::ByteSource {
    public:
        Endless(const Bytes& head, std::span<const std::uint8_t> tail) : head_(head), tail_(tail) {}
        std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
            if (offset + into.size() > (std::uint64_t(1) << 20)) throw ShownError("read without end");
            for (std::size_t k = 0; k < into.size(); ++k) {
                const std::uint64_t at = offset + k;
                into[k] = at < head_.size() ? head_[at] : tail_[(at - head_.size()) % tail_.size()];
            }
            furthest = std::max(furthest, offset + into.size());
            return into.size();
        }
        std::optional<std::uint64_t> length() override { return std::nullopt; }
        std::uint64_t furthest = 0;

    private:
        const Bytes& head_;
        std::span<const std::uint8_t> tail_;
    } stream(head, endless);

    Bytes finite = head;
    while (finite.size() < reach) finite.insert(finite.end(), std::begin(endless), std::end(endless));
    finite.resize(reach);
    const Outcome streamed = outcomeOf([&] { return DecodeBmp(stream); });
    const Outcome whole = outcomeOf([&] { return DecodeBmp(finite); });
    EXPECT_EQ(streamed.message, "");
    EXPECT_EQ(streamed.message, whole.message);
    EXPECT_TRUE(streamed.picture == whole.picture);
    EXPECT_LE(stream.furthest, reach + BmpInput::kHeaderBufferBytes);
}

// Headers that promise what the file does not hold are refused at once, by
// the headers and the file's length alone, with the open's message.
TEST(BmpPreview, HostileHeadersAreRefusedAsAnOpenRefusesThem) {
    TempFolder folder;
    ASSERT_TRUE(folder.valid());
    const struct {
        const char* name;
        TestBmp bmp;
        const char* message;
    } cases[] = {
        {"2^28 pixels, 24 bits", {.width = 16384, .height = 16384, .pixels = Bytes(6, 0)},
         "Stream read error"},
        {"2^28 pixels, run-length", {.width = 16384, .height = -16384, .bitCount = 8,
                                     .compression = 1, .pixels = Bytes(64, 1)},
         "Stream read error"},
        {"more than 2^28 pixels", {.width = 16385, .height = 16384}, "Bitmap too large: 16385 x 16384 pixels, more than 268435456"},
        {"2 bits", {.bitCount = 2}, "Wrong bitmap bit count: 2"},
        {"rows beyond the file", {.width = 4, .height = 4, .pixelOffset = 0x7FFFFFF0u,
                                  .pixels = Bytes(48, 0)},
         "Stream read error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.write("hostile.bmp", c.bmp.bytes());
        const Outcome preview = outcomeOf([&] {
            BmpPreview p(path);
            return Surface();
        });
        EXPECT_EQ(preview.message, c.message);
        EXPECT_EQ(opened(path).message, c.message);
    }
    EXPECT_EQ(outcomeOf([&] { return BmpPreview(folder.path("missing.bmp")).sample(9, 9); }).message,
              "Unable to open file \"" + folder.path("missing.bmp") + "\"");
    EXPECT_EQ(outcomeOf([&] { return BmpPreview(folder.path("")).sample(9, 9); }).message,
              "Unable to open file \"" + folder.path("") + "\"");
    // A device has no length to check the rows against: an open reads
    // /dev/null as an empty picture, a preview takes no device.
    EXPECT_EQ(outcomeOf([] { return BmpPreview("/dev/null").sample(9, 9); }).message,
              "Unable to open file \"/dev/null\"");
    EXPECT_EQ(opened("/dev/null").message, "");
}

TEST(BmpPreview, AFileOfNoBytesIsAnEmptyPicture) {
    TempFolder folder;
    ASSERT_TRUE(folder.valid());
    BmpPreview preview(folder.write("empty.bmp", Bytes()));
    EXPECT_EQ(preview.width(), 0);
    EXPECT_EQ(preview.height(), 0);
    EXPECT_TRUE(preview.sample(5, 5) == Surface());
}

TEST(BmpPreview, AStoppedSampleIsEmpty) {
    TempFolder folder;
    ASSERT_TRUE(folder.valid());
    for (const Bytes& file : {EncodeBmp(pictureSurface(300, 200)), runLengthFile(300, 200, false)}) {
        BmpPreview preview(folder.write("p.bmp", file));
        std::stop_source stop;
        stop.request_stop();
        EXPECT_TRUE(preview.sample(30, 20, stop.get_token()) == Surface());
        EXPECT_EQ(preview.sample(30, 20).width(), 30) << "the next sample is whole";
    }
}

// ---------------------------------------------------------------- large

// A pixel that differs from its neighbours in every column and row of a
// 16384 x 16384 picture, so that a wrong column or row shows.
std::uint32_t largePixel(std::int64_t x, std::int64_t y, bool alpha) {
    std::uint32_t h = std::uint32_t(x) * 2654435761u ^ std::uint32_t(y) * 2246822519u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return alpha ? (h | 0x01000000u) : (h | 0xFF000000u);
}

struct LargeCase {
    const char* name;
    bool alpha;     // 32 bits with alpha, else 24 bits
    bool topDown;
};

// A 16384 x 16384 file in which only the rows that the samples below show
// hold pixels (by the drawing area's rule, written out here); every other
// row is a hole of zero bytes, black or transparent. A sample taken from any
// other row shows.
constexpr int kLarge = 16384;
const std::pair<int, int> kLargeSamples[] = {{190, 190}, {177, 123}, {1, 1}, {600, 2}};

std::int64_t shown(int s, int sampleSize) { return std::int64_t(s) * kLarge / sampleSize; }

std::string writeLarge(const TempFolder& folder, const LargeCase& c) {
    const int bytesPerPixel = c.alpha ? 4 : 3;
    const std::int64_t rowBytes = std::int64_t(kLarge) * bytesPerPixel;
    TestBmp header{.width = kLarge, .height = c.topDown ? -kLarge : kLarge,
                   .bitCount = std::uint16_t(8 * bytesPerPixel)};
    const Bytes head = header.bytes();  // no pixels: 54 bytes, rows from there
    const std::string path = folder.write("large.bmp", head);
    std::set<std::int64_t> rows;
    for (const auto& [sw, sh] : kLargeSamples)
        for (int sy = 0; sy < sh; ++sy) rows.insert(shown(sy, sh));
    FILE* f = std::fopen(path.c_str(), "r+b");
    if (!f) return path;
    Bytes row(std::size_t(rowBytes), 0);
    for (const std::int64_t y : rows) {
        for (int x = 0; x < kLarge; ++x) {
            const std::uint32_t p = largePixel(x, y, c.alpha);
            for (int b = 0; b < bytesPerPixel; ++b) row[std::size_t(x * bytesPerPixel + b)] = std::uint8_t(p >> (8 * b));
        }
        const std::int64_t fileRow = c.topDown ? y : kLarge - 1 - y;
        std::fseek(f, long(head.size() + fileRow * rowBytes), SEEK_SET);
        std::fwrite(row.data(), 1, row.size(), f);
    }
    std::fclose(f);
    // The full length, the rest a hole.
    std::filesystem::resize_file(path, head.size() + std::uint64_t(rowBytes) * kLarge);
    return path;
}

TEST(BmpPreview, LargePicturesShowTheRightSizeAndPixels) {
    TempFolder folder;
    ASSERT_TRUE(folder.valid());
    for (const LargeCase& c : {LargeCase{"24 bits, bottom-up", false, false},
                               LargeCase{"32 bits with alpha, top-down", true, true}}) {
        SCOPED_TRACE(c.name);
        BmpPreview preview(writeLarge(folder, c));
        EXPECT_EQ(preview.width(), kLarge);
        EXPECT_EQ(preview.height(), kLarge);
        for (const auto& [sw, sh] : kLargeSamples) {
            SCOPED_TRACE(std::to_string(sw) + " x " + std::to_string(sh));
            Surface want(sw, sh, 0, c.alpha ? Surface::Form::Alpha : Surface::Form::Rgb);
            for (int sy = 0; sy < sh; ++sy)
                for (int sx = 0; sx < sw; ++sx)
                    want.row(sy)[sx] = largePixel(shown(sx, sw), shown(sy, sh), c.alpha);
            EXPECT_TRUE(preview.sample(sw, sh) == want);
        }
    }
}

}  // namespace
