/*
 * The filling and copying constructors both allocate through uninitialized(), so one size check
 * covers them. Copy assignment builds a copy and hands it to move assignment. A move or
 * takeMemory() resets the source to 0 x 0 along with giving up its pixels.
 */
#include "surface.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

PixelRect PixelRect::united(const PixelRect& o) const {
    // An empty operand must stay out of the min and max: {0,0,0,0} with {5,5,8,8} would give
    // {0,0,8,8}.
    if (o.empty()) return empty() ? PixelRect{} : *this;
    if (empty()) return o;
    return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
            std::max(bottom, o.bottom)};
}

Surface Surface::uninitialized(int width, int height, Form form, MemoryBlock reuse) {
    // Tested before the casts, which would turn -1 into a huge count.
    if (width < 0 || height < 0) throw std::bad_alloc();
    // Checked here once, so pixelCount(), sizeBytes() and row() never wrap.
    const std::size_t bytes = checkedProduct(checkedProduct(std::size_t(width), std::size_t(height)), 4);
    Surface s;
    s.width_ = width;
    s.height_ = height;
    s.form_ = form;
    if (bytes > 0 && reuse.size() >= bytes) {
        reuse.shrink(bytes);
        s.pixels_ = std::move(reuse);
    } else {
        // Freed first, so the old and new blocks are never held together.
        reuse = MemoryBlock();
        if (bytes > 0) s.pixels_ = MemoryBlock(bytes);
    }
    return s;
}

MemoryBlock Surface::takeMemory() {
    width_ = height_ = 0;
    form_ = Form::Rgb;
    changed_ = {};
    return std::move(pixels_);
}

Surface::Surface(int width, int height, std::uint32_t pixel, Form form)
    : Surface(uninitialized(width, height, form)) {
    std::fill_n(bits(), pixelCount(), pixel);
}

Surface::Surface(const Surface& o) : Surface(uninitialized(o.width_, o.height_, o.form_)) {
    // memcpy must not get null pointers, even for zero bytes.
    if (pixelCount() > 0) std::memcpy(bits(), o.bits(), sizeBytes());
    changed_ = o.changed_;
}

Surface& Surface::operator=(const Surface& o) {
    // The copy is complete before anything here changes, so a failed allocation leaves this
    // surface as it was.
    if (this != &o) *this = Surface(o);
    return *this;
}

Surface::Surface(Surface&& o) noexcept
    : width_(std::exchange(o.width_, 0)),
      height_(std::exchange(o.height_, 0)),
      form_(std::exchange(o.form_, Form::Rgb)),
      pixels_(std::move(o.pixels_)),
      changed_(std::exchange(o.changed_, {})) {}

Surface& Surface::operator=(Surface&& o) noexcept {
    width_ = std::exchange(o.width_, 0);
    height_ = std::exchange(o.height_, 0);
    form_ = std::exchange(o.form_, Form::Rgb);
    pixels_ = std::move(o.pixels_);
    changed_ = std::exchange(o.changed_, {});
    return *this;
}

bool Surface::operator==(const Surface& o) const {
    return width_ == o.width_ && height_ == o.height_ && form_ == o.form_ &&
           (pixelCount() == 0 || std::memcmp(bits(), o.bits(), sizeBytes()) == 0);
}
