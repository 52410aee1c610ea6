// libFuzzer target for the BMP reader. A file is either refused with a
// PictureError or decoded, the same way into fresh memory and into memory
// that an earlier picture leaves behind (as one open after another reuses
// it). A decoded picture must survive the writer and the reader unchanged
// (a two-level picture comes back as plain 24-bit).
#include <cstdlib>
#include <cstring>
#include <string>

#include "bmp.h"

namespace {

// The memory the last picture leaves for the next, kept from input to
// input and filled with a pattern before each decode, so that a pixel the
// decoder fails to write shows.
MemoryBlock spare;

// The picture, or the message that refused the file.
std::string decode(std::span<const std::uint8_t> file, MemoryBlock reuse, Surface& out) {
    try {
        out = DecodeBmp(file, std::move(reuse));
    } catch (const PictureError& e) {
        return e.what();
    }
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Surface s;
    const std::string refused = decode({data, size}, {}, s);

    // Enough for this picture at least, so that the reuse path runs.
    MemoryBlock reuse = std::move(spare);
    if (reuse.size() < s.sizeBytes()) reuse = MemoryBlock(s.sizeBytes() + 4096);
    if (reuse.size() > 0) std::memset(reuse.data(), 0xA5, reuse.size());
    Surface again;
    if (decode({data, size}, std::move(reuse), again) != refused || !(again == s)) std::abort();
    spare = again.takeMemory();
    if (!refused.empty()) return 0;

    Surface back = DecodeBmp(EncodeBmp(s));
    if (s.form() == Surface::Form::TwoLevel) back.setForm(Surface::Form::TwoLevel);
    if (!(back == s)) std::abort();
    return 0;
}
