// Where the reader takes a file's bytes from, and what it knows of a file
// once its headers are read. Every read of the reader goes through a
// BmpInput: a buffer of its own, refilled from a files::ByteSource as the
// reader moves on (an open file, a preview's file, bytes in memory), or a
// view of bytes that are in memory already. The header, row, run-length and
// sampling rules are the same whichever it is.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "bmp.h"
#include "bmp_facts.h"
#include "byte_source.h"

// Bytes in memory as a source.
class MemorySource final : public files::ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> into) override;
    std::optional<std::uint64_t> length() override { return bytes_.size(); }
    bool readsInParallel() const override { return true; }

private:
    std::span<const std::uint8_t> bytes_;
};

// The reader's window on a file: the bytes it is decoding now, in a buffer
// that it refills from the source. A position the reader asks for outside the
// buffer refills it from there. The reader's positions only grow, except
// where a file's rows start back inside its headers or colour table. With
// the usual buffer, headers within the first 4 KiB (those of any usual
// file) are still held then; headers that reach past them make the buffer
// refill from the rows' start, which a stream serves only from its first
// 4 KiB that it keeps (files::StreamSource): such a file from a stream is
// refused with "Stream read error". The headers are read through a small
// buffer; the reader grows it for the rows once it knows how far they reach
// (reserve).
class BmpInput {
public:
    // The most the buffer grows to: large enough that a refill costs little
    // beside the bytes it brings, small beside any picture worth counting.
    // A buffer this large is a mapping of its own (memory_block.h), given
    // back when the read ends.
    static constexpr std::size_t kBufferBytes = MemoryBlock::kMappedBytes;
    // The buffer for the headers.
    static constexpr std::size_t kHeaderBufferBytes = 4096;
    // The smallest buffer: it holds the widest field and the widest pixel.
    static constexpr std::size_t kMinBufferBytes = 4;

    // Reads `source` through a buffer of at most `bufferBytes` (at least
    // kMinBufferBytes; the tests make it tiny, so that every field and row
    // crosses a refill).
    explicit BmpInput(files::ByteSource& source, std::size_t bufferBytes = kBufferBytes);
    // Reads `source` through `buffer` (at least kMinBufferBytes), lent for
    // as long as the input lives and never grown: the inputs of the threads
    // that read a file's bands share one block.
    BmpInput(files::ByteSource& source, std::span<std::uint8_t> buffer);
    // Bytes already in memory: read where they lie, nothing copied.
    explicit BmpInput(std::span<const std::uint8_t> bytes);
    BmpInput(const BmpInput&) = delete;
    BmpInput& operator=(const BmpInput&) = delete;

    // Grows the buffer for reading `bytes` bytes on from here (up to the
    // most it takes), so that its memory is had before the picture's; throws
    // std::bad_alloc when it cannot be had.
    void reserve(std::uint64_t bytes);
    // Up to `n` bytes from `offset`, as many as the buffer holds at once
    // (the whole `n` for bytes in memory); fewer than that only where the
    // source ends. Valid until the next call. A refill reads ahead up to
    // `fill` bytes (at least `n`, at most the buffer): a reader that moves on
    // through the file fills the buffer, one that picks rows here and there
    // reads what it asks for.
    std::span<const std::uint8_t> view(std::uint64_t offset, std::size_t n,
                                       std::size_t fill = std::size_t(-1));
    // The most that view() gives at once.
    std::size_t capacity() const { return capacity_; }
    // Copies the bytes from `offset` into `into`, across refills; returns how
    // many there were (fewer only where the source ends).
    std::size_t copy(std::uint64_t offset, std::span<std::uint8_t> into);
    // The source's length as far as it is known now; none for a stream.
    std::optional<std::uint64_t> length();
    // How far into the source its bytes have been read: a source has at
    // least this many.
    std::uint64_t reached() const { return reached_; }
    // The source that this input refills from, when threads may read it side
    // by side (files::ByteSource::readsInParallel); none for a stream or for
    // bytes in memory.
    files::ByteSource* parallelSource() const {
        return source_ && source_->readsInParallel() ? source_ : nullptr;
    }

private:
    std::uint8_t* data() { return lent_ ? lent_ : static_cast<std::uint8_t*>(buffer_.data()); }

    files::ByteSource* source_ = nullptr;
    std::span<const std::uint8_t> memory_;  // without a source
    std::size_t most_ = 0;                  // the most the buffer grows to
    MemoryBlock buffer_;
    std::uint8_t* lent_ = nullptr;  // the buffer instead of buffer_
    std::size_t capacity_ = 0;      // of the buffer
    std::uint64_t start_ = 0;   // the file position of the buffer's first byte
    std::size_t held_ = 0;      // bytes of the buffer that hold the file
    bool ended_ = false;        // the source ends at start_ + held_
    std::uint64_t reached_ = 0;
};

// The headers of a BMP file, read and checked by the reader's rules in their
// order: everything an open refuses before it looks at the rows.
class BmpHeader {
public:
    // Throws the message of the first rule the headers break. The file must
    // not be empty (a file of 0 bytes is an empty picture, not a BMP).
    explicit BmpHeader(BmpInput& file);

    // The size of the picture that the file gives: 0 x 0 when it has no
    // pixels.
    int width() const;
    int height() const;
    // Refuses, as a decode does, a file too short for the rows it announces.
    void checkLength(std::uint64_t fileLength) const;

    using Facts = bmp_read::Facts;
    const Facts& facts() const { return facts_; }

private:
    Facts facts_{};  // value-initialised: the colour table 0 until the headers fill it
};

// How the uncompressed rows of a file that threads may read side by side
// (BmpInput::parallelSource) are read: in bands of rows, which threads take
// in the file's order, each reading a band into a buffer of its own and
// decoding it into the band's rows of the picture, so that the kernel's
// copies, the decoding and the picture's first touches of fresh memory run
// on several cores. The outcome is the single pass's: the same pixels, and
// where rows fail, the failure of the first of them in the file's order. No
// thread is left once the decode returns or throws. Run-length data, streams
// and bytes in memory are read in one pass on the calling thread.
struct RowBands {
    // At most this many threads, the calling one among them, and no more
    // than the cores the process may run on: their buffers stay far below
    // 16 MiB, and beyond 8 a 4096 x 4096 open gains nothing measurable
    // (docs/benchmarks.md).
    static constexpr unsigned kMaxThreads = 8;
    // Each thread's buffer, small enough to stay in a core's own cache
    // while it is decoded. The threads' buffers are cut from one block of
    // the single pass's buffer (BmpInput::kBufferBytes, or the rows' bytes
    // when fewer), so that a banded read needs the memory that the single
    // pass needs, and fails for want of it as the single pass does.
    static constexpr std::size_t kBufferBytes = std::size_t(128) << 10;
    // A band: about this many bytes of the picture, at least one row; no
    // more threads than bands.
    static constexpr std::size_t kBandPictureBytes = std::size_t(2) << 20;
    // A picture smaller than this (1024 x 1024) is read in one pass:
    // starting threads would cost more than they bring.
    static constexpr std::size_t kLeastPictureBytes = std::size_t(4) << 20;

    // The number of threads; 0 chooses by the picture's size and the cores
    // (threadsFor), 1 is the single pass.
    unsigned threads = 0;
    std::size_t bufferBytes = kBufferBytes;
    std::size_t bandPictureBytes = kBandPictureBytes;

    // The threads that a picture of `pictureBytes` bytes is read with on a
    // machine of `cores` cores.
    static unsigned threadsFor(std::uint64_t pictureBytes, unsigned cores);
};

// The whole picture of a file: its headers, then its rows through `file`.
// Where the source knows its length, a file too short for its rows is
// refused before the picture is allocated; a stream is refused with the same
// message once its bytes run out. `reuse` as for DecodeBmp. Memory for the
// reader's buffer that cannot be had is std::bad_alloc (an open's "Not
// enough memory to read the file"), for the picture a ShownError.
// Uncompressed rows of a file that threads may read side by side go as
// `bands` says.
Surface DecodeBmp(BmpInput& file, MemoryBlock reuse = {}, const RowBands& bands = {});

// The picture of a file whose headers are read, sampled to sampleWidth x
// sampleHeight (each at least 1 and at most the picture's own) by
// NearestSampling, as a decode of the whole file would give it; the picture
// must not be empty and checkLength must have passed. Uncompressed files are
// read only in the rows that the sample shows; run-length data is decoded row
// by row and only the rows shown are kept. A sample of a 32-bit picture keeps
// its alpha when one of its own pixels' alpha is not 0. Returns an empty
// surface as soon as `stop` is requested.
Surface SampleBmp(BmpInput& file, const BmpHeader& header, int sampleWidth, int sampleHeight,
                  std::stop_token stop);
