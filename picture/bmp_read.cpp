// The BMP reader's entry points: a file becomes a Surface, or is refused with
// the message that names the first rule it breaks. The headers are read and
// checked first (bmp_header.cpp), then the file's length against the rows
// they announce, and only then is the picture allocated and its rows decoded
// (bmp_read_rows.cpp, bmp_read_rle.cpp), all through the reader's buffer
// (bmp_source.cpp). The file is read in order, back only to rows that start
// inside its headers, and no more of it is held than that buffer; only the
// uncompressed rows of a file read by position are read in bands by several
// threads, each through a buffer of its own (RowBands, bmp_source.h).
#include <algorithm>
#include <new>

#include "bmp_decode.h"

using namespace bmp_read;

namespace {

Surface allocate(const Facts& f, MemoryBlock& reuse) {
    try {
        return Surface::uninitialized(f.w, f.h, Surface::Form::Rgb, std::move(reuse));
    } catch (const std::bad_alloc&) {
        refuse("Not enough memory for a bitmap of " + sizeText(f.in) + " pixels");
    }
}

// Takes what `take` takes before the picture, so that the reader's buffers
// are had first; should memory run short while `reuse` is held, it goes
// first.
template <class Take>
auto beforeThePicture(MemoryBlock& reuse, Take take) {
    try {
        return take();
    } catch (const std::bad_alloc&) {
        if (reuse.size() == 0) throw;
        reuse = MemoryBlock();
        return take();
    }
}

}  // namespace

unsigned RowBands::threadsFor(std::uint64_t pictureBytes, unsigned cores) {
    if (pictureBytes < kLeastPictureBytes) return 1;
    const std::uint64_t bands = pictureBytes / kBandPictureBytes;
    return unsigned(std::min<std::uint64_t>({std::max(cores, 1u), kMaxThreads, bands}));
}

Surface DecodeBmp(BmpInput& file, MemoryBlock reuse, const RowBands& bands) {
    const BmpHeader header(file);
    const Facts& f = header.facts();
    if (f.w == 0) return Surface();
    const std::optional<std::uint64_t> length = file.length();
    if (length) header.checkLength(*length);
    // Uncompressed rows of a file that threads may read side by side.
    if (files::ByteSource* source = f.runLength() ? nullptr : file.parallelSource()) {
        const unsigned threads =
            bands.threads ? std::min(bands.threads, RowBands::kMaxThreads)
                          : RowBands::threadsFor(std::uint64_t(f.w) * std::uint64_t(f.h) * 4, availableCores());
        if (threads > 1) {
            BandInputs inputs = beforeThePicture(
                reuse, [&] { return bandInputs(*source, threads, bands.bufferBytes, f.rowsLength()); });
            Surface s = allocate(f, reuse);
            decodeRowBands(inputs, f, s, bands.bandPictureBytes);
            return s;
        }
    }
    // The buffer for the rows before the picture: uncompressed rows are read
    // no further than they reach, run-length data as far as it is read
    // (runLengthBytes).
    const std::uint64_t reach = f.runLength() ? runLengthBytes(length, f) : f.rowsLength();
    beforeThePicture(reuse, [&] { file.reserve(reach); });
    Surface s = allocate(f, reuse);
    if (!f.runLength()) {
        // A stream too short for its rows runs out of bytes in them.
        decodeRows(file, f, s);
    } else if (length) {
        decodeRunLength(file, f, s);
    } else {
        // A stream's length shows only as it is read: its run-length data is
        // checked once decoded, and before a refusal of one of its codes, as
        // the length of a file is checked first. A stream is read on only
        // when its bytes read so far do not reach far enough. A read of the
        // stream that fails is caught here too, and gives the same message
        // as a stream too short ("Stream read error").
        const auto longEnough = [&] {
            const std::uint64_t last = f.start + f.leastRunLengthBytes() - 1;
            return last < file.reached() || !file.view(last, 1).empty();
        };
        try {
            decodeRunLength(file, f, s);
        } catch (const ShownError&) {
            if (!longEnough()) refuseShort();
            throw;
        }
        if (!longEnough()) refuseShort();
    }
    return s;
}

Surface DecodeBmp(files::ByteSource& file, MemoryBlock reuse) {
    BmpInput input(file);
    return DecodeBmp(input, std::move(reuse));
}

Surface DecodeBmp(std::span<const std::uint8_t> file, MemoryBlock reuse) {
    BmpInput input(file);
    return DecodeBmp(input, std::move(reuse));
}
