// Every good file of the public BMP corpus decodes to the pixels that Qt's
// own BMP reader gives, except where our rules decide otherwise; each such
// exception is named below with the rule that decides it.
#include <gtest/gtest.h>

#include <QImage>
#include <map>

#include "bmp_test_files.h"

using namespace bmptest;

namespace {

// 1-bit pictures become two levels: a colour of the table is white when its
// luminance is at least half, black otherwise.
std::uint32_t twoLevel(std::uint32_t argb) {
    const std::uint32_t r = argb >> 16 & 255, g = argb >> 8 & 255, b = argb & 255;
    return 299 * r + 587 * g + 114 * b >= 128000 ? 0xFFFFFFFFu : 0xFF000000u;
}

// Narrow channels are widened by repeating their bits from the top (5 bits:
// v * 8 + v / 4), where Qt fills the low bits with zeros: from Qt's value
// c = v << (8 - n), ours is c | c >> n.
std::uint32_t replicate(std::uint32_t argb, int redBits, int greenBits, int blueBits) {
    const auto widen = [](std::uint32_t c, int n) { return (c | c >> n) & 255; };
    return (argb & 0xFF000000u) | widen(argb >> 16 & 255, redBits) << 16 |
           widen(argb >> 8 & 255, greenBits) << 8 | widen(argb & 255, blueBits);
}
std::uint32_t replicate555(std::uint32_t argb) { return replicate(argb, 5, 5, 5); }
std::uint32_t replicate565(std::uint32_t argb) { return replicate(argb, 5, 6, 5); }

// How our pixel follows from Qt's in the files where the rules differ.
using Expect = std::uint32_t (*)(std::uint32_t qtArgb);

const std::map<std::string, Expect> kExceptions = {
    {"pal1.bmp", twoLevel},
    {"pal1bg.bmp", twoLevel},
    {"pal1wb.bmp", twoLevel},
    {"rgb16.bmp", replicate555},
    {"rgb16bfdef.bmp", replicate555},
    {"rgb16-565.bmp", replicate565},
    {"rgb16-565pal.bmp", replicate565},
};

TEST(BmpCorpusQt, GoodFilesMatchQtsReader) {
    const auto files = corpusFiles("g");
    if (files.empty()) GTEST_SKIP() << "corpus folder missing: " << corpusDir("g");
    for (const auto& file : files) {
        const std::string name = file.filename().string();
        SCOPED_TRACE(name);
        Surface ours;
        try {
            ours = DecodeBmp(readFile(file));
        } catch (const ShownError& e) {
            ADD_FAILURE() << "refused: " << e.what();
            continue;
        }
        const QImage qt = QImage(QString::fromStdString(file.string()), "BMP")
                              .convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(qt.isNull()) << "Qt cannot read it";
        ASSERT_EQ(ours.width(), qt.width());
        ASSERT_EQ(ours.height(), qt.height());
        const auto rule = kExceptions.find(name);
        int wrong = 0;
        for (int y = 0; y < qt.height(); ++y) {
            const auto* q = reinterpret_cast<const std::uint32_t*>(qt.constScanLine(y));
            for (int x = 0; x < qt.width(); ++x) {
                std::uint32_t expected = rule != kExceptions.end() ? rule->second(q[x]) : q[x];
                if (ours.form() != Surface::Form::Alpha) expected |= 0xFF000000u;
                if (ours.row(y)[x] != expected && wrong++ < 3)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): ours " << std::hex
                                  << ours.row(y)[x] << ", expected " << expected;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
