// libFuzzer target for the BMP reader. A file is either refused with a
// PictureError or decoded; a decoded picture must survive the writer and the
// reader unchanged (a two-level picture comes back as plain 24-bit).
#include <cstdlib>

#include "bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
