// The steps of decoding that the whole picture's read, the run-length
// decoder and the preview's sampling share: the refusals, the colour
// look-ups, one pixel row decoded and the picture's form once its rows are in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bmp_source.h"

namespace bmp_read {

[[noreturn]] inline void refuse(const std::string& message) { throw ShownError(message); }

// The file ends before the headers, the colour table or the rows that it
// announces: the reader runs out of bytes, as a read past a stream's end.
[[noreturn]] inline void refuseShort() { refuse("Stream read error"); }

// Pictures of this many bytes or more are decoded with streaming stores.
constexpr std::size_t kStreamBytes = std::size_t(32) << 20;

// The rows of a whole picture into `s` (of the picture's size), read through
// `file` from the rows' start: uncompressed (bmp_read_rows.cpp) or
// run-length data (bmp_read_rle.cpp). The file's length is checked before.
void decodeRows(BmpInput& file, const Facts& f, Surface& s);
void decodeRunLength(BmpInput& file, const Facts& f, Surface& s);

// The inputs of the threads that read a file's bands, one each, with their
// buffers cut from one block.
struct BandInputs {
    MemoryBlock block;
    std::vector<std::unique_ptr<BmpInput>> inputs;  // go before the block
};
// The same uncompressed rows read in bands by as many threads as there are
// inputs (RowBands), each band about `bandPictureBytes` of the picture.
void decodeRowBands(BandInputs& bands, const Facts& f, Surface& s, std::size_t bandPictureBytes);
// Inputs over `source` for `threads` threads, each with a buffer of up to
// `bufferBytes`, cut from a block of the single pass's buffer for rows of
// `rowsBytes`; std::bad_alloc when the block cannot be had.
BandInputs bandInputs(files::ByteSource& source, unsigned threads, std::size_t bufferBytes,
                      std::uint64_t rowsBytes);
// The cores that this process may run on.
unsigned availableCores();
// Finds which of the layouts with loops of their own the masks of a 16- or
// 32-bit picture are (Masks::layout).
void findLayout(unsigned bitCount, Masks& masks);

// Pixels of an uncompressed row, `src` at the row's first byte or at the
// start of a group (Facts::groupBytes). Returns the OR of the alpha values
// where the picture keeps them, so the caller learns whether any is not 0.
std::uint32_t decodeRow(const Facts& f, const std::uint8_t* src, std::uint32_t* dst, int n,
                        bool streaming);

// The picture's form once its rows are decoded: two levels for 1 bit; a
// 32-bit picture keeps its alpha only when some pixel's alpha is not 0.
void finishForm(const Facts& f, Surface& s, std::uint32_t alphas);

}  // namespace bmp_read
