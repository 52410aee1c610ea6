// The raster picture that the canvas draws on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "memory_block.h"

// A rectangle of pixels: columns left..right-1, rows top..bottom-1. It
// holds no pixel when left >= right or top >= bottom (empty()), however it
// was made. Uniting and growing give PixelRect{} whenever their result holds
// no pixel, so a change record that starts from it holds a pixel or is
// PixelRect{}.
struct PixelRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return left >= right || top >= bottom; }
    // The smallest rectangle holding both.
    PixelRect united(const PixelRect& o) const;
    // Grows to hold the pixels x0..x1 (x0 <= x1) of row y.
    void addRun(int y, int x0, int x1) {
        if (empty()) {
            *this = {x0, y, x1 + 1, y + 1};
            return;
        }
        left = x0 < left ? x0 : left;
        right = x1 + 1 > right ? x1 + 1 : right;
        top = y < top ? y : top;
        bottom = y + 1 > bottom ? y + 1 : bottom;
    }
    bool operator==(const PixelRect&) const = default;
};

// W x H pixels, each a 32-bit word 0xAARRGGBB, rows stored top to bottom
// and contiguous (stride = 4 * W bytes), so a QImage can show the buffer
// without a copy. A 0 x 0 surface is valid.
//
// Three forms, fixed when the surface is made (an opened picture decides):
//  - Rgb: every alpha byte is 0xFF (QImage::Format_RGB32).
//  - Alpha: the alpha byte is the picture's own (QImage::Format_ARGB32).
//  - TwoLevel: every pixel is black 0xFF000000 or white 0xFFFFFFFF.
// Painting keeps each form as it is: on Rgb the alpha stays 0xFF; on Alpha
// a copied pixel becomes opaque and a not-xor one keeps its alpha; on
// TwoLevel colours are first reduced to black or white (details in
// canvas.h).
class Surface {
public:
    enum class Form { Rgb, Alpha, TwoLevel };

    Surface() = default;
    // Every pixel set to `pixel` (0xAARRGGBB). Width and height must not be
    // negative; a size too large for memory throws std::bad_alloc, and so
    // does one whose byte count does not fit in a size_t (it never wraps).
    Surface(int width, int height, std::uint32_t pixel = 0xFF000000u, Form form = Form::Rgb);
    // Pixels left unset, for a decoder that writes every one of them. The
    // pixels go into `reuse` when it is large enough (what it has beyond
    // them is given back); otherwise `reuse` is freed before new memory is
    // taken.
    static Surface uninitialized(int width, int height, Form form, MemoryBlock reuse = {});

    Surface(const Surface& o);
    Surface& operator=(const Surface& o);
    Surface(Surface&& o) noexcept;
    Surface& operator=(Surface&& o) noexcept;
    ~Surface() = default;

    int width() const { return width_; }
    int height() const { return height_; }
    Form form() const { return form_; }
    // For a decoder that learns the form only from the pixels; it keeps the
    // pixels as the new form requires.
    void setForm(Form form) { form_ = form; }
    bool contains(int x, int y) const {
        return x >= 0 && y >= 0 && x < width_ && y < height_;
    }

    std::uint32_t* bits() { return static_cast<std::uint32_t*>(pixels_.data()); }
    const std::uint32_t* bits() const { return static_cast<const std::uint32_t*>(pixels_.data()); }
    std::uint32_t* row(int y) { return bits() + static_cast<std::size_t>(y) * width_; }
    const std::uint32_t* row(int y) const { return bits() + static_cast<std::size_t>(y) * width_; }
    std::size_t pixelCount() const { return static_cast<std::size_t>(width_) * height_; }
    std::size_t strideBytes() const { return static_cast<std::size_t>(width_) * 4; }
    std::size_t sizeBytes() const { return pixelCount() * 4; }

    // What changed since the display last looked: operations grow it, the
    // display takes it (and it starts over empty).
    void markChanged(const PixelRect& r) { changed_ = changed_.united(r); }
    void markAllChanged() { markChanged({0, 0, width_, height_}); }
    PixelRect takeChanged() {
        PixelRect r = changed_;
        changed_ = {};
        return r;
    }

    // Empties the surface (0 x 0) and hands over the memory its pixels were
    // in, for the next picture to reuse.
    MemoryBlock takeMemory();

    // Same size, form and pixels (the change record is not compared).
    bool operator==(const Surface& o) const;

private:
    int width_ = 0;
    int height_ = 0;
    Form form_ = Form::Rgb;
    MemoryBlock pixels_;
    PixelRect changed_;
};
