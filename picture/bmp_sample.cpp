// The BMP reader's samples: a picture read only as far as a preview shows it,
// sampled down by the drawing area's nearest-pixel rule, with the same row
// and run-length rules as a whole decode.
#include <algorithm>
#include <optional>
#include <vector>

#include "bmp_rle.h"
#include "stretch.h"

using namespace bmp_read;

namespace {

// The rows and columns of the picture that a sample shows.
struct SampleGrid {
    NearestSampling rule;
    std::vector<std::uint32_t> columns;  // the picture column of each sample column

    SampleGrid(const Facts& f, int sw, int sh)
        : rule{f.w, f.h, sw, sh}, columns(static_cast<std::size_t>(sw)) {
        rule.columns(0, sw, columns.data());
    }
    // The sample row that shows picture row y, if any: a sample is never
    // larger than its picture, so each picture row is shown at most once.
    std::optional<int> sampleRowOf(int y) const {
        const int sy = rule.firstRowFrom(y);
        if (sy < rule.areaHeight && rule.rowOf(sy) == y) return sy;
        return std::nullopt;
    }
    void pick(const std::uint32_t* line, std::uint32_t* out) const {
        for (std::size_t k = 0; k < columns.size(); ++k) out[k] = line[columns[k]];
    }
};

// The sample's form and alpha, decided from its own pixels by the rule of
// the whole picture.
void finishSample(const Facts& f, Surface& s) {
    std::uint32_t alphas = 0;
    if (f.in.bitCount == 32 && f.masks.alpha.mask() != 0)
        for (std::size_t k = 0, n = s.pixelCount(); k < n; ++k) alphas |= s.bits()[k] >> 24;
    finishForm(f, s, alphas);
}

// Uncompressed rows: of each row shown, the bytes from its first column
// shown to its last, at most kSpan of them at a time (so a very wide
// picture's gaps between columns shown are skipped). Each pixel shown is
// decoded by the row rule from the start of its group, which begins on a
// byte whatever the bit count.
constexpr std::size_t kSpan = std::size_t(64) << 10;

bool sampleRows(BmpInput& file, const Facts& f, const SampleGrid& grid, Surface& out,
                const std::stop_token& stop) {
    const unsigned bits = f.in.bitCount, groupPixels = f.groupPixels(), groupBytes = f.groupBytes();
    const auto groupByte = [&](std::uint32_t x) {
        return std::uint64_t(x / groupPixels * groupPixels) * bits / 8;
    };
    const std::size_t sw = grid.columns.size();
    const std::uint64_t rowEnd = groupByte(grid.columns[sw - 1]) + groupBytes;
    file.reserve(std::min<std::uint64_t>(kSpan, rowEnd));
    std::uint32_t group[8];
    for (int sy = 0; sy < out.height(); ++sy) {
        if (stop.stop_requested()) return false;
        const int y = grid.rule.rowOf(sy);
        const std::uint64_t rowStart =
            f.start + f.rowBytes() * std::uint64_t(f.topDown ? y : f.h - 1 - y);
        std::uint32_t* dst = out.row(sy);
        for (std::size_t k = 0; k < sw;) {
            const std::uint64_t from = groupByte(grid.columns[k]);
            const std::size_t n = std::size_t(std::min<std::uint64_t>(kSpan, rowEnd - from));
            const auto bytes = file.view(rowStart + from, n, n);
            const std::size_t before = k;
            for (; k < sw; ++k) {
                const std::uint32_t x = grid.columns[k];
                const std::uint64_t at = groupByte(x) - from;
                if (at + groupBytes > bytes.size()) break;
                decodeRow(f, bytes.data() + at, group, int(x % groupPixels) + 1, false);
                dst[k] = group[x % groupPixels];
            }
            if (k == before) refuseShort();  // the file shrank since its length was checked
        }
    }
    return true;
}

// The rows of run-length data that the sample shows, decoded into one line
// and picked from it.
struct SampleLines {
    const SampleGrid& grid;
    Surface& out;
    std::vector<std::uint32_t> line;
    std::uint32_t* begin(int y) { return grid.sampleRowOf(y) ? line.data() : nullptr; }
    void end(int y) { grid.pick(line.data(), out.row(*grid.sampleRowOf(y))); }
};

bool sampleRunLength(BmpInput& file, const Facts& f, const SampleGrid& grid, Surface& out,
                     const std::stop_token& stop) {
    if (f.blackRunLength()) {
        std::fill_n(out.bits(), out.pixelCount(), kBlack);
        return true;
    }
    SampleLines lines{grid, out, std::vector<std::uint32_t>(std::size_t(f.w))};
    RleDecoder<SampleLines> rle(lines, f);
    return feedRunLength(file, f, rle, [&] { return stop.stop_requested(); });
}

}  // namespace

Surface SampleBmp(BmpInput& file, const BmpHeader& header, int sampleWidth, int sampleHeight,
                  std::stop_token stop) {
    const Facts& f = header.facts();
    if (f.w == 0) return Surface();
    const SampleGrid grid(f, std::clamp(sampleWidth, 1, f.w), std::clamp(sampleHeight, 1, f.h));
    Surface out = Surface::uninitialized(grid.rule.areaWidth, grid.rule.areaHeight,
                                         Surface::Form::Rgb);
    const bool complete = f.runLength() ? sampleRunLength(file, f, grid, out, stop)
                                        : sampleRows(file, f, grid, out, stop);
    if (!complete) return Surface();
    finishSample(f, out);
    return out;
}
