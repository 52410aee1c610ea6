// libFuzzer target for the BMP reader. A file is either refused with a
// ShownError or decoded, the same way into fresh memory and into memory
// that an earlier picture leaves behind (as one open after another reuses
// it), and the same way read where its bytes lie and through the reader's
// buffer, of its usual size and of a few bytes (so that every field, row and
// code crosses a refill). A decoded picture must survive the writer and the
// reader unchanged (a two-level picture comes back as plain 24-bit), and the
// preview's sampled decoding, through either buffer, must agree with it.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bmp.h"
#include "bmp_source.h"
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

// The picture, or the message that refused the file.
std::string decode(std::span<const std::uint8_t> file, MemoryBlock reuse, Surface& out) {
    try {
        out = DecodeBmp(file, std::move(reuse));
    } catch (const ShownError& e) {
        return e.what();
    }
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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

    // Through the reader's buffer, of its usual size and of a few bytes.
    for (const std::size_t buffer : {BmpInput::kBufferBytes, std::size_t(5)}) {
        MemorySource source({data, size});
        BmpInput input(source, buffer);
        Surface read;
        std::string message;
        try {
            read = DecodeBmp(input);
        } catch (const ShownError& e) {
            message = e.what();
        }
        if (message != refused || !(read == s)) std::abort();
    }
    if (!refused.empty()) return 0;

    Surface back = DecodeBmp(EncodeBmp(s));
    if (s.form() == Surface::Form::TwoLevel) back.setForm(Surface::Form::TwoLevel);
    if (!(back == s)) std::abort();
    return 0;
}
