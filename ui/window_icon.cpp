#include "window_icon.h"

#include <QPixmap>

namespace window_icon {

QIcon icon() {
    QIcon icon;
    for (std::size_t i = 0; i < kPixelsCount; ++i) {
        const IconPixels& p = kPixels[i];
        // Wrapped, not copied; the pixmap converts it as it would a decoded
        // file.
        const QImage image(reinterpret_cast<const uchar*>(p.data), p.size, p.size,
                           p.size * 4, p.format);
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace window_icon
