// The window's icon in its six sizes, 16 to 256 pixels. Their pixels are
// those of ui/icons/grafedit-<size>.png as Qt's PNG reader decodes them, but
// decoded when the program is built (tools/icon_pixels.cpp): at start the
// program only wraps them, with no PNG inflated and no image plugin loaded
// to find a reader, where reading the six files took about a sixth of the
// start's instructions.
#pragma once

#include <QIcon>
#include <QImage>
#include <cstddef>
#include <cstdint>

namespace window_icon {

// One size: size x size pixels of 32 bits in `format`, row after row.
struct IconPixels {
    int size;
    QImage::Format format;
    const std::uint32_t* data;
};
extern const IconPixels kPixels[];  // smallest first
extern const std::size_t kPixelsCount;

// The icon, every size in it, as the application's window icon.
QIcon icon();

}  // namespace window_icon
