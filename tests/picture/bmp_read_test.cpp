// The reader: the variants it accepts, what damaged data gives, every
// refusal message, and round trips through the writer.
#include <gtest/gtest.h>

#include <cctype>

#include "bmp_source.h"
#include "bmp_sources.h"
#include "bmp_test_files.h"

using namespace bmptest;

namespace {

// Both carry alpha 0xFF. K is also what the cases below expect wherever the file gives no colour:
// an index beyond the table, or a pixel no run-length code reached.
constexpr std::uint32_t K = 0xFF000000u;  // black
constexpr std::uint32_t W = 0xFFFFFFFFu;  // white
constexpr auto TwoLevel = Surface::Form::TwoLevel;
constexpr auto Alpha = Surface::Form::Alpha;

// One file and the picture it must decode to. The name is free text: it labels failures through
// PrintTo and becomes the test's name through testName.
struct ReadCase {
    std::string name;
    Bytes file;
    Surface expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the same
// namespace as the type. Without it a failing case would be printed as a dump of the object's raw
// bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// A case's description as a test name: its letters and digits, every other
// run of characters one underscore.
std::string testName(const std::string& description) {
    // GoogleTest takes only letters, digits and underscores in a parameter's name, and the names
    // in a suite must differ. "24 bits, bottom-up, rows padded" becomes
    // "24_bits_bottom_up_rows_padded", so two descriptions that differ only in punctuation would
    // collide.
    std::string out;
    for (char ch : description) {
        // A plain char may be negative, and isalnum is undefined for negative values other than
        // EOF, hence the cast.
        if (std::isalnum(static_cast<unsigned char>(ch)))
            out += ch;
        else if (!out.empty() && out.back() != '_')
            out += '_';
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    return out;
}

// Text for failure messages: size, form number, then the pixels as hexadecimal ARGB in the order
// they are stored.
std::string describe(const Surface& s) {
    std::string out = std::to_string(s.width()) + "x" + std::to_string(s.height()) + " form " +
                      std::to_string(int(s.form())) + ":";
    // A space, eight hexadecimal digits and the terminating zero take 10 of the 16 bytes.
    char buf[16];
    // At most 64 pixels are listed, so two larger pictures can differ and still print the same
    // text.
    for (std::size_t i = 0; i < std::min<std::size_t>(s.pixelCount(), 64); ++i) {
        std::snprintf(buf, sizeof buf, " %08X", s.bits()[i]);
        out += buf;
    }
    return out;
}

// Bytes of 16- or 32-bit pixels.
Bytes words16(std::initializer_list<std::uint32_t> v) {
    Bytes b;
    // Each value adds two bytes, so an odd number of pixels leaves the row without its fill;
    // callers here pass an even number.
    for (std::uint32_t x : v) append(b, x, 2);
    return b;
}

// Each case sets the header fields it is about and leaves the others at TestBmp's defaults. File
// rows are written in stored order, bottom row first unless the height is negative, while
// surfaceOf lists the expected pixels from the top row down. A case with two rows therefore shows
// them swapped between .pixels and the expected picture.
std::vector<ReadCase> variants() {
    std::vector<ReadCase> cases;
    const Surface pic3x2 = pictureSurface(3, 2);
    // Three pixels take 9 bytes, so each stored row is filled up to 12, the next multiple of 4.
    cases.push_back({"24 bits, bottom-up, rows padded",
                     TestBmp{.width = 3, .height = 2, .pixels = rows24(pic3x2)}.bytes(), pic3x2});
    // The second argument of rows24 lays the rows out top-down to match the height of -2. The
    // expected picture is the same as for the bottom-up file.
    cases.push_back({"24 bits, negative height: top-down rows",
                     TestBmp{.width = 3, .height = -2, .pixels = rows24(pic3x2, false)}.bytes(),
                     pic3x2});
    cases.push_back({"core header, 24 bits",
                     TestBmp{.headerSize = 12, .width = 3, .height = 2, .pixels = rows24(pic3x2)}.bytes(),
                     pic3x2});
    cases.push_back({"core header, 8 bits, 3-byte table of 256 entries",
                     TestBmp{.headerSize = 12, .width = 2, .height = 1, .bitCount = 8,
                             .table = [] {
                                 // The core header has no field for the number of colours used, so
                                 // 8 bits mean a full table: 256 entries of 3 bytes, 768 in all.
                                 // The two real entries come first and the rest are zero.
                                 Bytes t = paletteBytes({0x102030, 0x405060}, 3);
                                 t.resize(256 * 3, 0);
                                 return t;
                             }(),
                             .pixels = {1, 0, 0, 0}}.bytes(),
                     surfaceOf(2, 1, {0xFF405060u, 0xFF102030u})});
    // The 7 extra bytes are not a whole row, so a reader that measured rows back from the end of
    // the file would be out of step.
    cases.push_back({"trailing bytes after the rows are ignored",
                     TestBmp{.width = 3, .height = 2,
                             .pixels = cat({rows24(pic3x2), Bytes(7, 0xAB)})}.bytes(),
                     pic3x2});
    // A row of one pixel takes 3 bytes and one fill byte, so two rows need 8 and the file has 7.
    // The missing one is fill and no pixel is lost. Bytes 1, 2, 3 are blue, green, red of the
    // bottom row, giving 0xFF030201.
    cases.push_back({"last row without its fill bytes",
                     TestBmp{.width = 1, .height = 2, .pixels = {1, 2, 3, 0, 4, 5, 6}}.bytes(),
                     surfaceOf(1, 2, {0xFF060504u, 0xFF030201u})});
    // The masks name the low byte as red and the third as blue, the reverse of the usual order. If
    // the reader followed them, red and blue would come out swapped.
    cases.push_back({"24 bits with bit fields: the bytes are still blue, green, red",
                     TestBmp{.width = 3, .height = 2, .compression = 3,
                             .table = cat({le32(0xFF), le32(0xFF00), le32(0xFF0000)}),
                             .pixels = rows24(pic3x2)}.bytes(),
                     pic3x2});
    // 1 bit: each table entry becomes white when its luminance is at least
    // half, otherwise black; 10 pixels cross a byte.
    cases.push_back({"1 bit, white-on-black table, two levels",
                     TestBmp{.width = 10, .height = 1, .bitCount = 1,
                             .table = paletteBytes({0xFFFFFF, 0x000000}),
                             .pixels = {0b10110000, 0b01000000, 0, 0}}.bytes(),
                     surfaceOf(10, 1, {K, W, K, K, W, W, W, W, W, K}, TwoLevel)});
    // Both entries have one channel at full strength, so an average of the three channels could
    // not tell them apart. Only weighting them by luminance puts green above half and blue below.
    cases.push_back({"1 bit, blue and green table: blue is dark, green light",
                     TestBmp{.width = 2, .height = 1, .bitCount = 1,
                             .table = paletteBytes({0x0000FF, 0x00FF00}),
                             .pixels = {0b01000000, 0, 0, 0}}.bytes(),
                     surfaceOf(2, 1, {K, W}, TwoLevel)});
    // The bits are 0 then 1. Index 0 is the white entry, and index 1 must not be read from
    // whatever bytes follow the one-entry table.
    cases.push_back({"1 bit, one table entry: index 1 lies beyond it and is black",
                     TestBmp{.width = 2, .height = 1, .bitCount = 1, .coloursUsed = 1,
                             .table = paletteBytes({0xFFFFFF}),
                             .pixels = {0b01000000, 0, 0, 0}}.bytes(),
                     surfaceOf(2, 1, {W, K}, TwoLevel)});
    // Byte 0x21 gives index 2, then 1, and the high half of 0x00 gives index 0. The low half of
    // the second byte is beyond the width and is not a pixel.
    cases.push_back({"4 bits, odd width, high half first",
                     TestBmp{.width = 3, .height = 1, .bitCount = 4, .coloursUsed = 3,
                             .table = paletteBytes({0x111111, 0x222222, 0x333333}),
                             .pixels = {0x21, 0x00, 0, 0}}.bytes(),
                     surfaceOf(3, 1, {0xFF333333u, 0xFF222222u, 0xFF111111u})});
    cases.push_back({"8 bits, colours used 2: index 7 beyond the table is black",
                     TestBmp{.width = 3, .height = 1, .bitCount = 8, .coloursUsed = 2,
                             .table = paletteBytes({0xABCDEF, 0x123456}),
                             .pixels = {1, 0, 7, 0}}.bytes(),
                     surfaceOf(3, 1, {0xFF123456u, 0xFFABCDEFu, K})});
    // Offset 0 cannot be a real position, since the file header lies there, so the reader works
    // out the start itself from the header and table sizes.
    cases.push_back({"pixel offset 0: rows right after the colour table",
                     TestBmp{.width = 1, .height = 1, .bitCount = 8, .coloursUsed = 2,
                             .pixelOffset = 0, .table = paletteBytes({0xABCDEF, 0x123456}),
                             .pixels = {1, 0, 0, 0}}.bytes(),
                     surfaceOf(1, 1, {0xFF123456u})});
    // The offset is 14 bytes of file header, 40 of info header, two table entries of 4 bytes and a
    // gap of 4. The first four bytes of .pixels are that gap; taking them for the row would give
    // index 0, 0xABCDEF, in place of index 1.
    cases.push_back({"pixel offset past a gap",
                     TestBmp{.width = 1, .height = 1, .bitCount = 8, .coloursUsed = 2,
                             .pixelOffset = 14 + 40 + 8 + 4,
                             .table = paletteBytes({0xABCDEF, 0x123456}),
                             .pixels = {0, 0, 0, 0, 1, 0, 0, 0}}.bytes(),
                     surfaceOf(1, 1, {0xFF123456u})});
    // 16 bits without bit fields: 5 bits each, widened as v * 8 + v / 4.
    cases.push_back({"16 bits, 5-5-5, widened by bit replication",
                     TestBmp{.width = 4, .height = 1, .bitCount = 16,
                             .pixels = words16({0x7FFF, 0x001F, 0x0010, 0x4201})}.bytes(),
                     surfaceOf(4, 1, {W, 0xFF0000FFu, 0xFF000084u, 0xFF848408u})});
    // The header holds 5-6-5 masks, but compression is not 3, so they must not be used. Read as
    // 5-5-5, 0x7C00 is red 31, widened to 31 * 8 + 31 / 4 = 255; read through the masks it would
    // be a mixture of red and green.
    cases.push_back({"16 bits, long header without bit fields: still 5-5-5",
                     TestBmp{.headerSize = 108, .width = 2, .height = 1, .bitCount = 16,
                             .headerTail = cat({le32(0xF800), le32(0x07E0), le32(0x001F), le32(0)}),
                             .pixels = words16({0x7C00, 0x03E0})}.bytes(),
                     surfaceOf(2, 1, {0xFFFF0000u, 0xFF00FF00u})});
    // The three masks stand where a colour table would. In 0x0400 the 6-bit green is 32, widened
    // as 32 * 4 + 32 / 16 = 130, which is 0x82.
    cases.push_back({"16 bits, bit fields 5-6-5 after a 40-byte header",
                     TestBmp{.width = 2, .height = 1, .bitCount = 16, .compression = 3,
                             .table = cat({le32(0xF800), le32(0x07E0), le32(0x001F)}),
                             .pixels = words16({0xF800, 0x0400})}.bytes(),
                     surfaceOf(2, 1, {0xFFFF0000u, 0xFF008200u})});
    // Many files leave the fourth byte at zero. Taken as alpha it would make the whole picture
    // invisible, so when no pixel has a value there the picture counts as opaque.
    cases.push_back({"32 bits, every alpha 0: opaque, no alpha",
                     TestBmp{.width = 2, .height = 1, .bitCount = 32,
                             .pixels = words32({0x00123456, 0x00ABCDEF})}.bytes(),
                     surfaceOf(2, 1, {0xFF123456u, 0xFFABCDEFu})});
    // A single alpha of 1 is enough to decide for the whole picture, so the first pixel keeps
    // alpha 0. The choice can be made only after every pixel has been looked at.
    cases.push_back({"32 bits, one alpha not 0: the picture keeps its alpha",
                     TestBmp{.width = 2, .height = 1, .bitCount = 32,
                             .pixels = words32({0x00123456, 0x01ABCDEF})}.bytes(),
                     surfaceOf(2, 1, {0x00123456u, 0x01ABCDEFu}, Alpha)});
    // Red in the top byte: reading it as alpha would make a red pixel
    // transparent.
    cases.push_back({"32 bits, bit fields with red in the top byte: no alpha",
                     TestBmp{.width = 2, .height = 1, .bitCount = 32, .compression = 3,
                             .table = cat({le32(0xFF000000), le32(0x00FF0000), le32(0x0000FF00)}),
                             .pixels = words32({0xFF000000, 0x0000FF00})}.bytes(),
                     surfaceOf(2, 1, {0xFFFF0000u, 0xFF0000FFu})});
    // Red covers bits 22 to 31, so the top byte belongs to a colour though no mask equals it. The
    // pixel's red is 512 of 1023, which becomes 0x80 in 8 bits.
    cases.push_back({"32 bits, bit fields with 10-bit red reaching the top byte: no alpha",
                     TestBmp{.width = 1, .height = 1, .bitCount = 32, .compression = 3,
                             .table = cat({le32(0xFFC00000), le32(0x003FF800), le32(0x000007FF)}),
                             .pixels = words32({0x80000000})}.bytes(),
                     surfaceOf(1, 1, {0xFF800000u})});
    // A 40-byte header is followed by three masks and none for alpha. As these leave the top byte
    // free, it is read as alpha.
    cases.push_back({"32 bits, bit fields x-r-g-b: top byte is alpha",
                     TestBmp{.width = 2, .height = 1, .bitCount = 32, .compression = 3,
                             .table = cat({le32(0xFF0000), le32(0xFF00), le32(0xFF)}),
                             .pixels = words32({0x80102030, 0x00405060})}.bytes(),
                     surfaceOf(2, 1, {0x80102030u, 0x00405060u}, Alpha)});
    // The pixel 0x7FF003FF has its top two bits at 01, which is 1 of 3 and widens to 0x55. Red and
    // blue have all ten bits set and green none.
    cases.push_back({"32 bits, 108-byte header: 10-10-10-2 masks",
                     TestBmp{.headerSize = 108, .width = 1, .height = 1, .bitCount = 32,
                             .compression = 3,
                             .headerTail = cat({le32(0x3FF00000), le32(0x000FFC00),
                                                le32(0x000003FF), le32(0xC0000000)}),
                             .pixels = words32({0x7FF003FF})}.bytes(),
                     surfaceOf(1, 1, {0x55FF00FFu}, Alpha)});
    // Here the header states the alpha mask, and 0 means there is none, so the 0x7F in the top
    // byte is dropped. The case before this one differs in that its mask is not 0.
    cases.push_back({"32 bits, 108-byte header with alpha mask 0: no alpha",
                     TestBmp{.headerSize = 108, .width = 1, .height = 1, .bitCount = 32,
                             .compression = 3,
                             .headerTail = cat({le32(0xFF0000), le32(0xFF00), le32(0xFF), le32(0)}),
                             .pixels = words32({0x7F102030})}.bytes(),
                     surfaceOf(1, 1, {0xFF102030u})});
    // Run-length data, bottom row first.
    const Bytes pal4 = paletteBytes({0x000000, 0x111111, 0x222222, 0x333333});
    // Entries 1 to 3 of the table as opaque pixels. Entry 0 is black, the same as K, so a K in the
    // expected rows does not show whether a pixel was written or left out.
    const std::uint32_t C1 = 0xFF111111u, C2 = 0xFF222222u, C3 = 0xFF333333u;
    // The literal 0, 3 is followed by indices 2, 3, 2 and a fill byte, since literals are padded
    // to an even length. If the fill were not skipped, every code after it would be read one byte
    // off.
    cases.push_back({"RLE8: run, literal with fill byte, end of row, end of picture",
                     TestBmp{.width = 5, .height = 2, .bitCount = 8, .compression = 1,
                             .coloursUsed = 4, .table = pal4,
                             .pixels = {2, 1, 0, 3, 2, 3, 2, 0, 0, 0,  // bottom row
                                        1, 3, 0, 1}}
                         .bytes(),
                     surfaceOf(5, 2, {C3, K, K, K, K, C1, C1, C2, C3, C2})});
    // The codes give 3 + 5 + 3 + 2 = 13 of the 20 pixels, and the remaining 7 must be black.
    cases.push_back({"RLE8: short runs and a literal in a wide row, the rest black",
                     TestBmp{.width = 20, .height = 1, .bitCount = 8, .compression = 1,
                             .coloursUsed = 4, .table = pal4,
                             .pixels = {3, 1, 5, 2, 0, 3, 3, 1, 2, 0, 2, 3, 0, 0}}.bytes(),
                     surfaceOf(20, 1, {C1, C1, C1, C2, C2, C2, C2, C2, C3, C1, C2, C3, C3,
                                       K, K, K, K, K, K, K})});
    // The run asks for 9 pixels in a row of 3. The other 6 are dropped, and the next row still
    // starts at its own first pixel with C1.
    cases.push_back({"RLE8: a run past the row's end is cut, never wraps",
                     TestBmp{.width = 3, .height = 2, .bitCount = 8, .compression = 1,
                             .coloursUsed = 4, .table = pal4,
                             .pixels = {9, 2, 0, 0, 1, 1, 0, 1}}.bytes(),
                     surfaceOf(3, 2, {C1, K, K, C2, C2, C2})});
    // The first 0, 1 closes the bottom row after one pixel, and decoding goes on with 2, 2 in the
    // top row. The last pair, 2, 3, comes after both rows are done.
    cases.push_back({"RLE8: end of picture ends only the row, codes after the last row ignored",
                     TestBmp{.width = 2, .height = 2, .bitCount = 8, .compression = 1,
                             .coloursUsed = 4, .table = pal4,
                             .pixels = {1, 1, 0, 1, 2, 2, 0, 1, 2, 3}}.bytes(),
                     surfaceOf(2, 2, {C2, C2, C1, K})});
    // The literal promises 4 indices and the data holds 2. Four bytes are just the two per row
    // that the length check demands, so this is decoded and not refused.
    cases.push_back({"RLE8: data ends inside a literal: the pixels read so far stay",
                     TestBmp{.width = 4, .height = 2, .bitCount = 8, .compression = 1,
                             .coloursUsed = 4, .table = pal4,
                             .pixels = {0, 4, 3, 1}}.bytes(),
                     surfaceOf(4, 2, {K, K, K, K, C3, C1, K, K})});
    cases.push_back({"RLE8 with negative height: rows top-down",
                     TestBmp{.width = 2, .height = -2, .bitCount = 8, .compression = 1,
                             .coloursUsed = 4, .table = pal4,
                             .pixels = {2, 1, 0, 0, 2, 2, 0, 1}}.bytes(),
                     surfaceOf(2, 2, {C1, C1, C2, C2})});
    // The run of 5 from 0x12 gives 1, 2, 1, 2, 1. The literal's 3 indices take 0x32 and the high
    // half of 0x10; the low half is fill.
    cases.push_back({"RLE4: runs alternate the two halves, literal with fill",
                     TestBmp{.width = 8, .height = 1, .bitCount = 4, .compression = 2,
                             .coloursUsed = 4, .table = pal4,
                             .pixels = {5, 0x12, 0, 3, 0x32, 0x10, 0, 1}}.bytes(),
                     surfaceOf(8, 1, {C1, C2, C1, C2, C1, C3, C2, C1})});
    // Runs of 1, 8, 9 and 16 pixels well before the row's end (stored 8 or
    // 16 pixels at a time, the rest written again by the next run), then
    // one near it.
    cases.push_back({"RLE8: short runs in a wide row, each overwriting what the one before stored",
                     TestBmp{.width = 40, .height = 1, .bitCount = 8, .compression = 1,
                             .coloursUsed = 4, .table = pal4,
                             .pixels = {1, 1, 8, 2, 9, 3, 16, 1, 3, 2, 0, 1}}.bytes(),
                     surfaceOf(40, 1, {C1, C2, C2, C2, C2, C2, C2, C2, C2, C3, C3, C3, C3, C3,
                                       C3, C3, C3, C3, C1, C1, C1, C1, C1, C1, C1, C1, C1, C1,
                                       C1, C1, C1, C1, C1, C1, C2, C2, C2, K, K, K})});
    // After the run of 1 the next one starts at an odd column, and must still begin with its high
    // half: 2, 3, 2, 3. Choosing the half by column would swap them.
    cases.push_back({"RLE4: short runs in a wide row alternate their halves from each run's start",
                     TestBmp{.width = 40, .height = 1, .bitCount = 4, .compression = 2,
                             .coloursUsed = 4, .table = pal4,
                             .pixels = {1, 0x12, 8, 0x23, 9, 0x31, 16, 0x12, 3, 0x32, 0, 1}}.bytes(),
                     surfaceOf(40, 1, {C1, C2, C3, C2, C3, C2, C3, C2, C3, C3, C1, C3, C1, C3,
                                       C1, C3, C1, C3, C1, C2, C1, C2, C1, C2, C1, C2, C1, C2,
                                       C1, C2, C1, C2, C1, C2, C3, C2, C3, K, K, K})});
    // The compression, not the bit count, sets how run bytes are read. As one index, 0x12 is 18,
    // beyond the four entries, and so black; as two halves it would have given C1.
    cases.push_back({"4 bits with compression 1: one index per byte",
                     TestBmp{.width = 3, .height = 1, .bitCount = 4, .compression = 1,
                             .coloursUsed = 4, .table = pal4,
                             .pixels = {2, 3, 1, 0x12, 0, 1}}.bytes(),
                     surfaceOf(3, 1, {C3, C3, K})});
    cases.push_back({"8 bits with compression 2: two 4-bit indices per byte",
                     TestBmp{.width = 3, .height = 1, .bitCount = 8, .compression = 2,
                             .coloursUsed = 4, .table = pal4,
                             .pixels = {3, 0x31, 0, 1}}.bytes(),
                     surfaceOf(3, 1, {C3, C1, C3})});
    // The codes cannot be applied to 24-bit pixels, yet the file is accepted with its size kept.
    // The refusals below show that 16 and 32 bits with run-length compression are treated
    // differently.
    cases.push_back({"24 bits with run-length compression: black, of its size",
                     TestBmp{.width = 2, .height = 2, .compression = 1,
                             .pixels = {4, 1, 2, 3, 0, 1}}.bytes(),
                     surfaceOf(2, 2, {K, K, K, K})});
    // The height of 5 is not kept: a picture without pixels equals a default Surface.
    cases.push_back({"width 0: the empty surface",
                     TestBmp{.width = 0, .height = 5, .pixels = {}}.bytes(), Surface()});
    // The loop variable is a non-const reference so that the file and the picture can be moved
    // out; the name is copied. These names share the suite with those above and must differ from
    // them.
    for (RuleFile& r : readerRuleFiles())
        cases.push_back({r.name, std::move(r.file), std::move(r.expected)});
    return cases;
}

class BmpReadVariant : public testing::TestWithParam<ReadCase> {};

// Uncompressed rows in bands of one row each, read by three threads through
// buffers of `buffer` bytes.
RowBands rowBands(std::size_t buffer) {
    // No row fits in one byte of picture, which brings each band down to a single row. Even the
    // smallest test pictures of two rows are thus split.
    return RowBands{.threads = 3, .bufferBytes = buffer, .bandPictureBytes = 1};
}

// The bytes where they lie, and read through the reader's buffer at its
// usual size and at the smallest, where every field and row crosses a
// refill, in one pass and in bands; and as a stream, whose length shows only
// at its end, through the same buffers.
TEST_P(BmpReadVariant, DecodesToTheExpectedSurface) {
    const ReadCase& c = GetParam();
    const Surface s = DecodeBmp(c.file);
    EXPECT_TRUE(s == c.expected) << "got      " << describe(s) << "\nexpected "
                                 << describe(c.expected);
    // The list needs one common type, hence the cast on 5. Five is a multiple of neither 2 nor 4,
    // so the header's fields do not line up with it.
    for (const std::size_t buffer : {BmpInput::kBufferBytes, BmpInput::kMinBufferBytes, std::size_t(5)}) {
        // Each pass builds its own source and input, so none starts from a position that another
        // has left.
        MemorySource source(c.file);
        BmpInput input(source, buffer);
        const Surface read = DecodeBmp(input, {}, RowBands{.threads = 1});
        EXPECT_TRUE(read == c.expected) << "buffer of " << buffer << ": got " << describe(read);
        // The input keeps its default buffer here, because the size under test goes to the bands
        // through rowBands.
        BmpInput banded(source);
        const Surface bands = DecodeBmp(banded, {}, rowBands(buffer));
        EXPECT_TRUE(bands == c.expected) << "bands, buffers of " << buffer << ": got " << describe(bands);
        StreamSource stream(c.file);
        BmpInput streamed(stream, buffer);
        const Surface piped = DecodeBmp(streamed);
        EXPECT_TRUE(piped == c.expected) << "a stream, buffer of " << buffer << ": got " << describe(piped);
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, BmpReadVariant, testing::ValuesIn(variants()),
                         [](const testing::TestParamInfo<ReadCase>& i) { return testName(i.param.name); });

// A file that must be refused and the exact text of the refusal. The text is compared whole, so
// rewording a message in the reader means changing it here.
struct RefusalCase {
    std::string name;
    Bytes file;
    std::string message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// Where a file has two faults, the expected message fixes which check comes first. Compression 5
// is reported before a bit count of 2, and run-length data that is too short before the jump
// inside it.
std::vector<RefusalCase> refusals() {
    // Pixel data for cases that are refused on their header fields, so its contents do not matter.
    const Bytes rows = {0, 0, 0, 0};
    // The limits are tested closely. A 4 x 4 picture needs 4 * 12 = 48 bytes without any fill, so
    // 47 lack part of a pixel and are refused. Run-length data needs two bytes a row: 1000 rows
    // ask for 2000. A size of 20000 x 20000 is 400 million pixels, above 2^28. Height -2^31 has no
    // positive counterpart in 32 bits.
    return {
        {"a PNG file", {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13}, "Wrong image format"},
        {"a single byte", {'B'}, "Wrong image format"},
        {"compression 5", TestBmp{.compression = 5, .pixels = rows}.bytes(),
         "Bitmap with unknown compression (5)"},
        {"compression 5 before a bad bit count",
         TestBmp{.bitCount = 2, .compression = 5, .pixels = rows}.bytes(),
         "Bitmap with unknown compression (5)"},
        {"compression above 2^31", TestBmp{.compression = 0x80000000u, .pixels = rows}.bytes(),
         "Bitmap with unknown compression (2147483648)"},
        {"bit fields with 1 bit", TestBmp{.bitCount = 1, .compression = 3, .pixels = rows}.bytes(),
         "Bitmap with unsupported compression (Huffman)"},
        {"2 bits", TestBmp{.bitCount = 2, .pixels = rows}.bytes(), "Wrong bitmap bit count: 2"},
        {"0 bits in the core header", TestBmp{.headerSize = 12, .bitCount = 0, .pixels = rows}.bytes(),
         "Wrong bitmap bit count: 0"},
        {"16 bits with RLE", TestBmp{.bitCount = 16, .compression = 1, .pixels = rows}.bytes(),
         "Bitmap with wrong combination of bit count (16) and compression (RLE)"},
        {"32 bits with RLE", TestBmp{.bitCount = 32, .compression = 4, .pixels = rows}.bytes(),
         "Bitmap with wrong combination of bit count (32) and compression (RLE)"},
        {"1 bit with RLE", TestBmp{.bitCount = 1, .compression = 2, .pixels = rows}.bytes(),
         "Bitmap with wrong combination of bit count (1) and compression (RLE)"},
        {"8 bits with bit fields", TestBmp{.bitCount = 8, .compression = 3, .pixels = rows}.bytes(),
         "Bitmap with wrong combination of bit count (8) and compression (Bitfield)"},
        {"RLE8 with a jump",
         TestBmp{.width = 4, .height = 2, .bitCount = 8, .compression = 1,
                 .table = Bytes(1024, 0), .pixels = {2, 0, 0, 2, 1, 1, 0, 1}}.bytes(),
         "RLE code #2 is not supported"},
        {"RLE4 with a jump",
         TestBmp{.width = 4, .height = 2, .bitCount = 4, .compression = 2,
                 .table = Bytes(64, 0), .pixels = {0, 2, 1, 0, 0, 1}}.bytes(),
         "RLE code #2 is not supported"},
        // Damaged files.
        {"the header cut short", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0},
         "Stream read error"},
        {"the colour table cut short",
         [] {
             // The offset of 54 lies within the file, so the error comes from the table: an 8-bit
             // picture needs 256 entries of 4 bytes, and 100 bytes are left.
             Bytes f = TestBmp{.bitCount = 8, .pixelOffset = 54}.bytes();
             f.resize(54 + 100);
             return f;
         }(),
         "Stream read error"},
        {"the rows cut short", TestBmp{.width = 4, .height = 4, .pixels = Bytes(47, 0)}.bytes(),
         "Stream read error"},
        {"pixel offset past the end", TestBmp{.pixelOffset = 1000, .pixels = rows}.bytes(),
         "Stream read error"},
        {"bit-field masks missing",
         [] {
             // Sixty bytes are the 54 of the two headers and 6 of the 12 that the three masks
             // take.
             Bytes f = TestBmp{.bitCount = 32, .compression = 3}.bytes();
             f.resize(60);
             return f;
         }(),
         "Stream read error"},
        // Two bytes a row are data enough, whatever the width.
        {"RLE8 1000 x 1 with a jump",
         TestBmp{.width = 1000, .height = 1, .bitCount = 8, .compression = 1,
                 .table = Bytes(1024, 0), .pixels = {0, 2, 0, 1}}.bytes(),
         "RLE code #2 is not supported"},
        // Refused for its length before its codes are read: shorter than
        // two bytes a row.
        {"run-length data of 3 bytes for 2 rows",
         TestBmp{.width = 1, .height = 2, .bitCount = 8, .compression = 1,
                 .table = Bytes(1024, 0), .pixels = {1, 1, 0}}.bytes(),
         "Stream read error"},
        {"run-length data with a jump, too short for the picture",
         TestBmp{.width = 1000, .height = 1000, .bitCount = 8, .compression = 1,
                 .table = Bytes(1024, 0), .pixels = {1, 1, 0, 2, 1, 1}}.bytes(),
         "Stream read error"},
        {"run-length data too short for the picture",
         TestBmp{.width = 1000, .height = 1000, .bitCount = 8, .compression = 1,
                 .table = Bytes(1024, 0), .pixels = {0, 1}}.bytes(),
         "Stream read error"},
        {"negative width", TestBmp{.width = -3, .height = 2, .pixels = rows}.bytes(),
         "Wrong bitmap size: -3 x 2"},
        {"height -2^31", TestBmp{.width = 1, .height = INT32_MIN, .pixels = rows}.bytes(),
         "Wrong bitmap size: 1 x -2147483648"},
        {"too many pixels", TestBmp{.width = 20000, .height = -20000, .pixels = rows}.bytes(),
         "Bitmap too large: 20000 x -20000 pixels, more than 268435456"},
    };
}

class BmpRefusal : public testing::TestWithParam<RefusalCase> {};

// Every way of reading must give the same message, which also fixes the order of the checks in
// each. Over a stream, too-short run-length data with a jump must still end in "Stream read
// error", although the length is not known when the first codes arrive.
TEST_P(BmpRefusal, RefusesWithItsMessage) {
    const RefusalCase& c = GetParam();
    EXPECT_EQ(outcomeOf([&] { return DecodeBmp(c.file); }).message, c.message);
    for (const std::size_t buffer : {BmpInput::kBufferBytes, BmpInput::kMinBufferBytes, std::size_t(5)}) {
        MemorySource source(c.file);
        BmpInput input(source, buffer);
        EXPECT_EQ(outcomeOf([&] { return DecodeBmp(input, {}, RowBands{.threads = 1}); }).message, c.message)
            << "buffer of " << buffer;
        BmpInput banded(source);
        EXPECT_EQ(outcomeOf([&] { return DecodeBmp(banded, {}, rowBands(buffer)); }).message, c.message)
            << "bands, buffers of " << buffer;
        // A stream's length shows only at its end: the same refusals.
        StreamSource stream(c.file);
        BmpInput streamed(stream, buffer);
        EXPECT_EQ(outcomeOf([&] { return DecodeBmp(streamed); }).message, c.message)
            << "a stream, buffer of " << buffer;
    }
}

// Test names come from the descriptions, so a new refusal needs one that stays unique once its
// punctuation is folded into underscores.
INSTANTIATE_TEST_SUITE_P(Messages, BmpRefusal, testing::ValuesIn(refusals()),
                         [](const testing::TestParamInfo<RefusalCase>& i) { return testName(i.param.name); });

// ---------------------------------------------------------------- round trips

TEST(BmpRoundTrip, ReadAndWrittenTwiceGivesTheSameBytes) {
    const Surface pic = pictureSurface(400, 300);
    const Bytes file = TestBmp{.width = 400, .height = 300, .pixels = rows24(pic)}.bytes();
    const Surface first = DecodeBmp(file);
    EXPECT_TRUE(first == pic);
    const Bytes written = EncodeBmp(first);
    // A row is 400 * 3 = 1200 bytes, already a multiple of 4, so there is no fill; the headers
    // take 14 + 40 = 54.
    EXPECT_EQ(written.size(), 54u + 300 * 1200);
    // This compares the headers too, so TestBmp's defaults must match what the writer puts in each
    // field.
    EXPECT_EQ(written, file);
    EXPECT_EQ(EncodeBmp(DecodeBmp(written)), written);
}

TEST(BmpRoundTrip, TopDownPictureIsUprightAndWrittenBottomUp) {
    const Surface pic = pictureSurface(5, 4);
    const Surface s = DecodeBmp(TestBmp{.width = 5, .height = -4, .pixels = rows24(pic, false)}.bytes());
    EXPECT_TRUE(s == pic);
    // The extra parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces.
    EXPECT_EQ(EncodeBmp(s), (TestBmp{.width = 5, .height = 4, .pixels = rows24(pic)}.bytes()));
}

TEST(BmpRoundTrip, PalettePictureIsWrittenAs24Bit) {
    const Bytes file = TestBmp{.width = 2, .height = 2, .bitCount = 8, .coloursUsed = 2,
                               .table = paletteBytes({0xABCDEF, 0x123456}),
                               .pixels = {0, 1, 0, 0, 1, 1, 0, 0}}.bytes();
    // The file's first row, indices 0 and 1, is the bottom one, so its colours come last here. The
    // top row is index 1 twice.
    const Surface expected = surfaceOf(2, 2, {0xFF123456u, 0xFF123456u, 0xFFABCDEFu, 0xFF123456u});
    EXPECT_EQ(EncodeBmp(DecodeBmp(file)),
              (TestBmp{.width = 2, .height = 2, .pixels = rows24(expected)}.bytes()));
}

TEST(BmpRoundTrip, ZeroAlpha32BitPictureIsWrittenAs24Bit) {
    const Bytes file = TestBmp{.width = 2, .height = 1, .bitCount = 32,
                               .pixels = words32({0x00123456, 0x00ABCDEF})}.bytes();
    // The reader has already turned the zero alphas into 0xFF and dropped the alpha form, so the
    // writer needs no fourth byte and the file does not come back byte for byte.
    const Surface expected = surfaceOf(2, 1, {0xFF123456u, 0xFFABCDEFu});
    EXPECT_EQ(EncodeBmp(DecodeBmp(file)),
              (TestBmp{.width = 2, .height = 1, .pixels = rows24(expected)}.bytes()));
}

TEST(BmpRoundTrip, AlphaPictureIsWrittenBackAsIs) {
    // The values include colours under alpha 0 and under low alpha, such as 0x00FF00FF and
    // 0x01020304. Multiplying the colours by alpha anywhere on the way would lose them and break
    // the byte comparison.
    const Bytes file = TestBmp{.width = 3, .height = 2, .bitCount = 32,
                               .pixels = words32({0x00000000, 0x80FFFFFF, 0xFF123456, 0x01020304,
                                                  0x7F000000, 0x00FF00FF})}.bytes();
    EXPECT_EQ(EncodeBmp(DecodeBmp(file)), file);
}

}  // namespace
