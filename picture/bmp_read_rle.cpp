// The BMP reader's run-length data for a whole picture: the codes are read
// through the reader's buffer a piece at a time and decoded into every row of
// the surface (the codes' rules are RleDecoder's, bmp_rle.h).
#include <algorithm>

#include "bmp_rle.h"

namespace bmp_read {
namespace {

// Every row of a surface.
struct SurfaceLines {
    Surface& s;
    std::uint32_t* begin(int y) { return s.row(y); }
    void end(int) {}
};

}  // namespace

void decodeRunLength(BmpInput& file, const Facts& f, Surface& s) {
    if (f.blackRunLength()) {
        std::fill_n(s.bits(), s.pixelCount(), kBlack);
        return;
    }
    SurfaceLines lines{s};
    RleDecoder<SurfaceLines> rle(lines, f);
    feedRunLength(file, f, rle, [] { return false; });
}

}  // namespace bmp_read
