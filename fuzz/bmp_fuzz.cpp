// libFuzzer target for the BMP reader. A file is either refused with a
// PictureError or decoded; a decoded picture must survive the writer and the
// reader unchanged (a two-level picture comes back as plain 24-bit), and the
// preview's sampled decoding must agree with it.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "bmp.h"
#include "bmp_source.h"
#include "stretch.h"

namespace {

// The preview's sampled decoding of the same bytes refuses them with the
// message of the whole decoding, or shows the whole picture sampled (its
// alpha kept when a sampled pixel has some).
void checkPreview(std::span<const std::uint8_t> file) {
    if (file.empty()) return;
    std::string refused;
    Surface whole;
    try {
        whole = DecodeBmp(file);
    } catch (const PictureError& e) {
        refused = e.what();
    }
    MemorySource source(file);
    Surface sample;
    try {
        const BmpHeader header(source);
        header.checkLength(file.size());
        sample = SampleBmp(source, header, 7, 5, {});
    } catch (const PictureError& e) {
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    checkPreview({data, size});
    Surface s;
    try {
        s = DecodeBmp({data, size});
    } catch (const PictureError&) {
        return 0;
    }
    Surface again = DecodeBmp(EncodeBmp(s));
    if (s.form() == Surface::Form::TwoLevel) again.setForm(Surface::Form::TwoLevel);
    if (!(again == s)) std::abort();
    return 0;
}
