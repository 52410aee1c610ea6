// Where the reader takes a file's bytes from, and what it knows of a file
// once its headers are read. The whole file in memory (an open of a run-length
// file, the fuzz target) and a file read where its bytes lie (the headers of
// every open, a preview) go through the same header rules.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "bmp.h"
#include "byte_source.h"

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The n bytes at `offset`, fewer only where the file ends; valid until
    // the next call.
    virtual std::span<const std::uint8_t> read(std::uint64_t offset, std::size_t n) = 0;
    // The file's length as far as it is known now.
    virtual std::uint64_t size() = 0;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::span<const std::uint8_t> read(std::uint64_t offset, std::size_t n) override;
    std::uint64_t size() override { return bytes_.size(); }

private:
    std::span<const std::uint8_t> bytes_;
};

// An open file (files::InputFile) read by position. Reads of a few bytes
// are served from one page-sized window of it; a read that fails is
// "Stream read error".
class FileSource final : public ByteSource {
public:
    explicit FileSource(files::ByteSource& file) : file_(file) {}
    std::span<const std::uint8_t> read(std::uint64_t offset, std::size_t n) override;
    // A stream's length is known once it has been read to its end; until
    // then, how far it has been read.
    std::uint64_t size() override;

private:
    files::ByteSource& file_;
    std::vector<std::uint8_t> window_;
    std::uint64_t windowStart_ = 0;
};

// The headers of a BMP file, read and checked by the reader's rules in their
// order: everything an open refuses before it looks at the rows.
class BmpHeader {
public:
    // Throws the message of the first rule the headers break. The file must
    // not be empty (a file of 0 bytes is an empty picture, not a BMP).
    explicit BmpHeader(ByteSource& file);
    BmpHeader(BmpHeader&&) noexcept;
    ~BmpHeader();

    // The size of the picture that the file gives: 0 x 0 when it has no
    // pixels.
    int width() const;
    int height() const;
    // How much of the file a decode reads: up to the end of the rows for
    // uncompressed rows; none when run-length data is read to the file's end.
    std::optional<std::uint64_t> extent() const;
    // Refuses, as a decode does, a file too short for the rows it announces.
    void checkLength(std::uint64_t fileLength) const;

    struct Facts;
    const Facts& facts() const { return *facts_; }

private:
    std::unique_ptr<Facts> facts_;
};

// The picture of a file whose headers are read, sampled to sampleWidth x
// sampleHeight (each at least 1 and at most the picture's own) by
// NearestSampling, as a decode of the whole file would give it; the picture
// must not be empty and checkLength must have passed. Uncompressed files are
// read only in the rows that the sample shows; run-length data is decoded row
// by row and only the rows shown are kept. A sample of a 32-bit picture keeps
// its alpha when one of its own pixels' alpha is not 0. Returns an empty
// surface as soon as `stop` is requested.
Surface SampleBmp(ByteSource& file, const BmpHeader& header, int sampleWidth, int sampleHeight,
                  std::stop_token stop);
