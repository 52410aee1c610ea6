#include "surface.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

PixelRect PixelRect::united(const PixelRect& o) const {
    if (o.empty()) return empty() ? PixelRect{} : *this;
    if (empty()) return o;
    return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
            std::max(bottom, o.bottom)};
}

Surface Surface::uninitialized(int width, int height, Form form) {
    if (width < 0 || height < 0) throw std::bad_alloc();
    Surface s;
    s.width_ = width;
    s.height_ = height;
    s.form_ = form;
    if (s.pixelCount() > 0) s.pixels_.reset(new std::uint32_t[s.pixelCount()]);
    return s;
}

Surface::Surface(int width, int height, std::uint32_t pixel, Form form)
    : Surface(uninitialized(width, height, form)) {
    std::fill_n(pixels_.get(), pixelCount(), pixel);
}

Surface::Surface(const Surface& o) : Surface(uninitialized(o.width_, o.height_, o.form_)) {
    if (pixelCount() > 0) std::memcpy(pixels_.get(), o.pixels_.get(), sizeBytes());
    changed_ = o.changed_;
}

Surface& Surface::operator=(const Surface& o) {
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
           (pixelCount() == 0 || std::memcmp(pixels_.get(), o.pixels_.get(), sizeBytes()) == 0);
}
