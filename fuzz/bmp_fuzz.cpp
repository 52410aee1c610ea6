// libFuzzer target for the BMP reader. A file is either refused with a
// ShownError or decoded, the same way into fresh memory and into memory
// that an earlier picture leaves behind (as one open after another reuses
// it), and the same way read where its bytes lie and through the reader's
// buffer, of its usual size and of a few bytes (so that every field, row and
// code crosses a refill), in bands on several threads, and as a stream of unknown length handed over in
// pieces, as a pipe hands them over. A decoded picture must survive the
// writer and the reader unchanged (a two-level picture comes back as plain
// 24-bit), and the preview's sampled decoding, through either buffer, must
// agree with it.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bmp.h"
#include "bmp_source.h"
#include "stream_source.h"
#include "stretch.h"

namespace {

void checkSample(std::span<const std::uint8_t> file, std::size_t buffer, const std::string& refused,
                 const Surface& whole);

// The preview's sampled decoding of the same bytes refuses them with the
// message of the whole decoding, or shows the whole picture sampled (its
// alpha kept when a sampled pixel has some).
void checkPreview(std::span<const std::uint8_t> file) {
    if (file.empty()) return;
    std::string refused;
    Surface whole;
    try {
        whole = DecodeBmp(file);
    } catch (const ShownError& e) {
        refused = e.what();
    }
    for (const std::size_t buffer : {BmpInput::kBufferBytes, std::size_t(5)})
        checkSample(file, buffer, refused, whole);
}

// The preview's sampled decoding of the bytes through a buffer of `buffer`.
void checkSample(std::span<const std::uint8_t> file, std::size_t buffer, const std::string& refused,
                 const Surface& whole) {
    MemorySource source(file);
    BmpInput input(source, buffer);
    Surface sample;
    try {
        const BmpHeader header(input);
        header.checkLength(file.size());
        sample = SampleBmp(input, header, 7, 5, {});
    } catch (const ShownError& e) {
        if (e.what() != refused) std::abort();
        return;
    }
    // Memory for the whole picture may run short where the sample's does not.
    if (!refused.empty()) {
        if (refused.rfind("Not enough memory", 0) == 0) return;
        std::abort();
    }
    if (whole.pixelCount() == 0) {
        if (!(sample == Surface())) std::abort();
        return;
    }
    const int sw = std::min(7, whole.width()), sh = std::min(5, whole.height());
    Surface want(sw, sh, 0, whole.form());
    StretchedView{whole, sw, sh}.sample(0, 0, sw, sh, want.bits(), std::size_t(sw));
    std::uint32_t alphas = 0;
    for (std::size_t k = 0; k < want.pixelCount(); ++k) alphas |= want.bits()[k] >> 24;
    if (whole.form() == Surface::Form::Alpha && alphas == 0) {
        for (std::size_t k = 0; k < want.pixelCount(); ++k) want.bits()[k] |= 0xFF000000u;
        want.setForm(Surface::Form::Rgb);
    }
    if (!(sample == want)) std::abort();
}

}  // namespace

namespace {

// The memory the last picture leaves for the next, kept from input to
// input and filled with a pattern before each decode, so that a pixel the
// decoder fails to write shows.
MemoryBlock spare;

// The picture, or the message that refused the file (a stream's read error
// as an open gives it).
std::string decode(BmpInput& file, MemoryBlock reuse, Surface& out, const RowBands& bands = {}) {
    try {
        out = DecodeBmp(file, std::move(reuse), bands);
    } catch (const ShownError& e) {
        return e.what();
    }
    return {};
}
std::string decode(std::span<const std::uint8_t> file, MemoryBlock reuse, Surface& out) {
    BmpInput input(file);
    return decode(input, std::move(reuse), out);
}

// The file's bytes as a stream: handed over in pieces of 1 byte to 1 MiB,
// the size of each chosen by a byte of the file, taken from its end.
class Pieces {
public:
    explicit Pieces(std::span<const std::uint8_t> file) : file_(file) {}
    std::size_t operator()(std::span<std::uint8_t> into) {
        if (at_ == file_.size()) return 0;
        const unsigned b = file_[file_.size() - 1 - pieces_++ % file_.size()];
        const std::size_t piece = std::size_t((b & 7) + 1) << std::min(b >> 3, 17u);
        const std::size_t n = std::min({into.size(), piece, file_.size() - at_});
        std::memcpy(into.data(), file_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    std::span<const std::uint8_t> file_;
    std::size_t at_ = 0, pieces_ = 0;
};

// A stream as the reader sees it, watched: whether the reader asked it for a
// byte that it no longer has (beyond its kept first bytes, one it has passed).
class Watched final : public files::ByteSource {
public:
    explicit Watched(files::ByteSource& stream) : stream_(stream) {}
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
        constexpr std::uint64_t kept = files::StreamSource::kKeptBytes;
        if (offset + into.size() > kept && std::max(offset, kept) < passed_) wentBack = true;
        const std::size_t n = stream_.readAt(offset, into);
        if (n > 0) passed_ = std::max(passed_, offset + n);
        return n;
    }
    std::optional<std::uint64_t> length() override { return stream_.length(); }
    bool wentBack = false;

private:
    files::ByteSource& stream_;
    std::uint64_t passed_ = 0;
};

// Pictures of more pixels than this are not read as a stream. A stream
// learns its length only at its end, so a file too short for the picture
// its headers give has the picture allocated first (and, run-length data,
// made black where no code reached); for the largest pictures that is a
// second of the fuzzer's time each, for what smaller ones show as well.
constexpr std::uint64_t kMostStreamPixels = std::uint64_t(1) << 22;

// The bytes as a stream, through a buffer of `buffer`, decode as the whole
// `file` does: the same picture, or the same refusal; or else the reader
// went back to bytes that the stream no longer has, which is "Stream read
// error".
void checkStream(std::span<const std::uint8_t> file, std::size_t buffer) {
    Surface whole, read;
    const std::string refused = decode(file, {}, whole);
    files::StreamSource source{Pieces(file)};
    Watched watched(source);
    BmpInput input(watched, buffer);
    const std::string message = decode(input, {}, read);
    if (watched.wentBack) {
        if (message != "Stream read error") std::abort();
        return;
    }
    if (message != refused || !(read == whole)) std::abort();
}

// Reads the bytes as a stream, when their picture is small enough: it must
// decode as the whole file does, damaged run-length data too.
void checkStreams(std::span<const std::uint8_t> bytes) {
    try {
        BmpInput input(bytes);
        const BmpHeader header(input);
        const BmpHeader::Facts& f = header.facts();
        if (std::uint64_t(f.w) * std::uint64_t(f.h) > kMostStreamPixels) return;
    } catch (const ShownError&) {
        // Refused by its headers: the stream must be refused the same way.
    }
    for (const std::size_t buffer : {BmpInput::kBufferBytes, std::size_t(5)})
        checkStream(bytes, buffer);
}

// Run-length pictures of more pixels than this are left out. Two bytes a
// row are data enough for any size, so a file of a few bytes may announce a
// picture of 1 GiB that every decode here makes black, several times over
// and side by side; pictures up to this size (128 MiB) show the same rules.
constexpr std::uint64_t kMostRunLengthPixels = std::uint64_t(1) << 25;

bool tooLarge(std::span<const std::uint8_t> bytes) {
    try {
        BmpInput input(bytes);
        const BmpHeader header(input);
        const BmpHeader::Facts& f = header.facts();
        return f.runLength() && std::uint64_t(f.w) * std::uint64_t(f.h) > kMostRunLengthPixels;
    } catch (const ShownError&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (tooLarge({data, size})) return 0;
    checkPreview({data, size});
    Surface s;
    const std::string refused = decode({data, size}, {}, s);

    // Enough for this picture at least, so that the reuse path runs.
    MemoryBlock reuse = std::move(spare);
    if (reuse.size() < s.sizeBytes()) reuse = MemoryBlock(s.sizeBytes() + 4096);
    if (reuse.size() > 0) std::memset(reuse.data(), 0xA5, reuse.size());
    Surface again;
    if (decode({data, size}, std::move(reuse), again) != refused || !(again == s)) std::abort();
    spare = again.takeMemory();

    // Through the reader's buffer, of its usual size and of a few bytes, and
    // in bands of a row or more on 3 threads, each through a buffer of that
    // size (bands are otherwise only for pictures of 4 MiB or more).
    for (const std::size_t buffer : {BmpInput::kBufferBytes, std::size_t(5)}) {
        MemorySource source({data, size});
        BmpInput input(source, buffer);
        Surface read;
        if (decode(input, {}, read) != refused || !(read == s)) std::abort();
        BmpInput banded(source);
        Surface bands;
        const RowBands three{.threads = 3, .bufferBytes = buffer, .bandPictureBytes = 1};
        if (decode(banded, {}, bands, three) != refused || !(bands == s)) std::abort();
    }
    checkStreams({data, size});
    if (!refused.empty()) return 0;

    Surface back = DecodeBmp(EncodeBmp(s));
    if (s.form() == Surface::Form::TwoLevel) back.setForm(Surface::Form::TwoLevel);
    if (!(back == s)) std::abort();
    return 0;
}
