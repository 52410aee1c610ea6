// The writer: exact bytes of the header and the rows, handed to a sink in
// pieces no larger than the writer's buffer.
#include <gtest/gtest.h>

#include "bmp_test_files.h"

using namespace bmptest;

namespace {

const Surface& kSmallPicture() {
    static const Surface s = pictureSurface(3, 2);
    return s;
}

struct HeaderField {
    const char* name;
    std::size_t offset;
    int size;
    std::uint32_t value;
};

// A New surface (796 x 650, white): every field of the header, the size
// field equal to the file's length, and every pixel byte white.
TEST(BmpWrite, NewSizedWhiteSurfaceGivesTheExactFile) {
    const Bytes file = EncodeBmp(Surface(796, 650, 0xFFFFFFFFu));
    const std::uint32_t image = 650 * 2388;
    ASSERT_EQ(file.size(), 54u + image);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    const HeaderField fields[] = {
        {"file size", 2, 4, 54 + image}, {"reserved", 6, 4, 0},  {"pixel offset", 10, 4, 54},
        {"header size", 14, 4, 40},      {"width", 18, 4, 796},  {"height", 22, 4, 650},
        {"planes", 26, 2, 1},            {"bit count", 28, 2, 24}, {"compression", 30, 4, 0},
        {"image size", 34, 4, image},    {"x resolution", 38, 4, 100},
        {"y resolution", 42, 4, 100},    {"colours used", 46, 4, 0},
        {"important colours", 50, 4, 0},
    };
    for (const HeaderField& f : fields) {
        const std::uint32_t v = f.size == 4 ? read32(file, f.offset) : read16(file, f.offset);
        EXPECT_EQ(v, f.value) << f.name;
    }
    EXPECT_EQ(std::count(file.begin() + 54, file.end(), 0xFF), std::ptrdiff_t(image));
}

TEST(BmpWrite, EmptySurfaceGivesTheHeaderAlone) {
    const Bytes expected = cat({{'B', 'M'}, le32(54), le32(0), le32(54), le32(40), le32(0), le32(0),
                                le16(1), le16(24), le32(0), le32(0), le32(100), le32(100), le32(0),
                                le32(0)});
    EXPECT_EQ(EncodeBmp(Surface()), expected);
}

// Rows bottom-up, blue-green-red, zero fill bytes up to a multiple of 4: the
// widths cover every amount of fill and both paths of the row packer.
TEST(BmpWrite, OddWidthsArePaddedWithZeros) {
    for (int w : {1, 2, 3, 4, 5, 6, 7, 9}) {
        SCOPED_TRACE("width " + std::to_string(w));
        const Surface s = pictureSurface(w, 3);
        const Bytes file = EncodeBmp(s);
        const std::size_t row = (3 * std::size_t(w) + 3) / 4 * 4;
        ASSERT_EQ(file.size(), 54 + 3 * row);
        EXPECT_EQ(read32(file, 2), file.size());
        EXPECT_EQ(read32(file, 34), 3 * row);
        EXPECT_EQ(Bytes(file.begin() + 54, file.end()), rows24(s));
    }
    // One case spelled out: 1 x 2, bottom row (blue) first.
    const Bytes file = EncodeBmp(surfaceOf(1, 2, {0xFFFF0000u, 0xFF0000FFu}));
    EXPECT_EQ(Bytes(file.begin() + 54, file.end()), (Bytes{0xFF, 0, 0, 0, 0, 0, 0xFF, 0}));
}

TEST(BmpWrite, SurfaceWithAlphaIsWrittenWith32Bits) {
    const Surface s = surfaceOf(2, 2, {0x80112233u, 0x00445566u, 0xFF778899u, 0x01AABBCCu},
                                Surface::Form::Alpha);
    const Bytes file = EncodeBmp(s);
    EXPECT_EQ(read16(file, 28), 32u);
    EXPECT_EQ(read32(file, 34), 16u);
    EXPECT_EQ(read32(file, 2), 70u);
    EXPECT_EQ(Bytes(file.begin() + 54, file.end()),
              (Bytes{0x99, 0x88, 0x77, 0xFF, 0xCC, 0xBB, 0xAA, 0x01,    // bottom row
                     0x33, 0x22, 0x11, 0x80, 0x66, 0x55, 0x44, 0x00}));  // top row
}

TEST(BmpWrite, TwoLevelSurfaceIsWrittenAs24Bit) {
    const Surface s = surfaceOf(3, 1, {0xFF000000u, 0xFFFFFFFFu, 0xFF000000u},
                                Surface::Form::TwoLevel);
    const Bytes file = EncodeBmp(s);
    EXPECT_EQ(read16(file, 28), 24u);
    EXPECT_EQ(read32(file, 46), 0u);
    EXPECT_EQ(Bytes(file.begin() + 54, file.end()), (Bytes{0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}));
}

// Keeps every piece the writer hands over.
class Pieces final : public files::ByteSink {
public:
    void write(std::span<const std::uint8_t> bytes) override {
        sizes.push_back(bytes.size());
        all.insert(all.end(), bytes.begin(), bytes.end());
    }
    std::vector<std::size_t> sizes;
    Bytes all;
};

// Rows wider than the writer's buffer (2 MiB), 24-bit with fill bytes and
// 32-bit, and a small picture: the sink gets the file written out by hand,
// in pieces of the buffer's size (2 MiB less the packer's 16 spare bytes),
// all but the last full, a pixel split between two when it must; the size the encoder
// gives first is the file's; a second write gives the same bytes again.
TEST(BmpWrite, ASinkGetsTheFileInPiecesOfTheBuffer) {
    constexpr std::size_t kBuffer = std::size_t(2) << 20;
    const Surface wide = pictureSurface(700001, 2);
    Surface wideAlpha = pictureSurface(600001, 1);
    wideAlpha.bits()[7] = 0x12345678u;
    wideAlpha.setForm(Surface::Form::Alpha);
    Bytes alphaRows;
    for (std::size_t k = 0; k < wideAlpha.pixelCount(); ++k) append(alphaRows, wideAlpha.bits()[k], 4);
    const struct {
        const char* name;
        const Surface& surface;
        Bytes expected;
    } cases[] = {
        {"24 bits, 2.1 MB rows", wide, TestBmp{.width = 700001, .height = 2, .pixels = rows24(wide)}.bytes()},
        {"32 bits, 2.4 MB row", wideAlpha,
         TestBmp{.width = 600001, .height = 1, .bitCount = 32, .pixels = alphaRows}.bytes()},
        {"3 x 2", kSmallPicture(), TestBmp{.width = 3, .height = 2, .pixels = rows24(kSmallPicture())}.bytes()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BmpEncoder encoder(c.surface);
        EXPECT_EQ(encoder.size(), c.expected.size());
        EXPECT_EQ(EncodedBmpSize(c.surface), c.expected.size());
        for (int time = 0; time < 2; ++time) {
            Pieces sink;
            encoder.write(sink);
            EXPECT_TRUE(sink.all == c.expected);
            ASSERT_FALSE(sink.sizes.empty());
            for (std::size_t k = 0; k < sink.sizes.size(); ++k) {
                EXPECT_LE(sink.sizes[k], kBuffer);
                if (k + 1 < sink.sizes.size()) {
                    EXPECT_EQ(sink.sizes[k], kBuffer - 16) << "piece " << k;
                }
            }
        }
        EXPECT_TRUE(EncodeBmp(c.surface) == c.expected);
    }
}

// A sink's error stops the writer and reaches the caller as it was thrown.
TEST(BmpWrite, ASinksErrorPassesThrough) {
    struct Full final : files::ByteSink {
        void write(std::span<const std::uint8_t>) override { throw std::runtime_error("disk full"); }
    } full;
    try {
        const Surface picture = pictureSurface(5, 5);
        BmpEncoder(picture).write(full);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "disk full");
    }
}

}  // namespace
