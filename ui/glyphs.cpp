#include "glyphs.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>

namespace glyphs {
namespace {

// A button that is down masks out exactly this colour, so a shape painted in it would vanish there
// along with the background.
const QColor kBackground(0xF4, 0xF8, 0xFF);  // very pale blue-white

// The device pixels of `length` device-independent ones.
int devicePixels(int length, qreal devicePixelRatio) {
    // Rounds to whole pixels: 21 at a ratio of 1.5 is 31.5 and gives 32.
    return qRound(length * devicePixelRatio);
}

// A painter on it draws in device-independent pixels.
QPixmap blank(int width, int height, qreal devicePixelRatio) {
    QPixmap pixmap(devicePixels(width, devicePixelRatio), devicePixels(height, devicePixelRatio));
    // Must be set before a painter is opened on the pixmap, since the painter takes its scale from
    // it.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(kBackground);
    return pixmap;
}

// A bar lying from `from` to `to`, `thickness` across.
QPolygonF bar(QPointF from, QPointF to, double thickness) {
    const QPointF d = to - from;
    const double length = std::hypot(d.x(), d.y());
    // Half the thickness, at right angles to the bar. From (7, 15) to (16, 6) with thickness 5.5,
    // n is about (1.94, 1.94). The two ends must differ, because the length is a divisor.
    const QPointF n(-d.y() / length * thickness / 2, d.x() / length * thickness / 2);
    return QPolygonF({from + n, to + n, to - n, from - n});
}

}  // namespace

QColor background() { return kBackground; }

QPixmap pencil(qreal devicePixelRatio) {
    QPixmap pixmap = blank(22, 22, devicePixelRatio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF tip(2.5, 19.5), woodEnd(7, 15), capStart(16, 6), capEnd(19.5, 2.5);
    // The sharpened wood and the dark tip at the lower left.
    const QPolygonF body = bar(woodEnd, capStart, 5.5);
    p.setPen(QPen(QColor(0x80, 0x60, 0x20), 0.8));
    p.setBrush(QColor(0xE8, 0xC8, 0x90));
    // Corners 0 and 3 of the bar are the two at its starting end, so the wood meets the body along
    // its full width.
    p.drawPolygon(QPolygonF({tip, body[0], body[3]}));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x30, 0x30, 0x30));
    p.drawPolygon(QPolygonF({tip, tip + QPointF(1.8, -3.0), tip + QPointF(3.0, -1.8)}));
    // The yellow body and the pink cap at the upper right.
    p.setPen(QPen(QColor(0x90, 0x70, 0x00), 0.8));
    p.setBrush(QColor(0xFF, 0xD8, 0x20));
    p.drawPolygon(body);
    p.setBrush(QColor(0xF4, 0x9C, 0xB4));
    p.setPen(QPen(QColor(0xA0, 0x50, 0x68), 0.8));
    p.drawPolygon(bar(capStart, capEnd, 5.5));
    return pixmap;
}

QPixmap bucket(qreal devicePixelRatio) {
    QPixmap pixmap = blank(20, 20, devicePixelRatio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Paint pouring out on the left.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF0, 0x50, 0x20));
    QPainterPath paint;
    paint.moveTo(6, 7);
    paint.cubicTo(2, 8, 1, 11, 1.5, 16);
    paint.lineTo(3.5, 16);
    paint.cubicTo(3.5, 12, 5, 10, 8, 9);
    paint.closeSubpath();
    p.drawPath(paint);
    p.drawEllipse(QPointF(2.5, 17), 1.6, 1.6);
    // The tilted bucket.
    p.translate(11, 10);
    // The origin is now the bucket's middle and the axes are turned 30 degrees anticlockwise, so
    // everything drawn from here on, the handle included, tilts together.
    p.rotate(-30);
    p.setPen(QPen(QColor(0x20, 0x60, 0xA0), 0.9));
    p.setBrush(QColor(0x90, 0xC8, 0xF0));
    p.drawPolygon(QPolygonF({QPointF(-5, -4), QPointF(5, -4), QPointF(4, 6), QPointF(-4, 6)}));
    p.setBrush(QColor(0xC8, 0xE4, 0xF8));
    p.drawEllipse(QPointF(0, -4), 5, 1.6);
    // The grey handle.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1.2));
    // Angles count in sixteenths of a degree. The box is centred on (0, -4) like the rim, so this
    // upper half circle ends at the rim's two sides.
    p.drawArc(QRectF(-5, -9, 10, 10), 0, 180 * 16);
    return pixmap;
}

QPixmap eraser(qreal devicePixelRatio) {
    QPixmap pixmap = blank(21, 21, devicePixelRatio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xA0, 0x40, 0x60), 0.9));
    p.setBrush(QColor(0xF6, 0xA8, 0xC0));
    p.drawPolygon(bar(QPointF(4, 17), QPointF(17, 4), 8));
    p.setBrush(QColor(0xFA, 0xD0, 0xDC));
    // Same start, direction and thickness as the bar before, but only 4/13 of its length, so it
    // recolours the lower left end.
    p.drawPolygon(bar(QPointF(4, 17), QPointF(8, 13), 8));
    return pixmap;
}

QPixmap line(qreal devicePixelRatio) {
    QPixmap pixmap = blank(21, 19, devicePixelRatio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x10, 0x30, 0xD0), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(3, 3), QPointF(18, 16));
    return pixmap;
}

QPixmap rectangle(qreal devicePixelRatio) {
    QPixmap pixmap = blank(22, 17, devicePixelRatio);
    QPainter p(&pixmap);
    p.setPen(QPen(QColor(0x10, 0x30, 0xD0), 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(QColor(0xC0, 0xDC, 0xFF));
    // Without antialiasing the straight edges stay hard instead of blending into the background.
    p.drawRect(QRect(3, 3, 16, 11));
    return pixmap;
}

QPixmap ellipse(qreal devicePixelRatio) {
    QPixmap pixmap = blank(22, 17, devicePixelRatio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x10, 0x30, 0xD0), 1.4));
    p.setBrush(QColor(0xE8, 0xF0, 0xFF));
    p.drawEllipse(QRectF(2, 2.5, 18, 12));
    return pixmap;
}

// Worked out for each device pixel, so it is as fine at any ratio. Both
// colour buttons show it: worked out once for the ratio last asked for (an
// image, which may outlive the application, unlike a pixmap).
QPixmap spectrum(qreal devicePixelRatio) {
    static QImage last;
    if (!last.isNull() && last.devicePixelRatio() == devicePixelRatio)
        return QPixmap::fromImage(last);
    QImage image(devicePixels(25, devicePixelRatio), devicePixels(26, devicePixelRatio),
                 QImage::Format_RGB32);
    image.setDevicePixelRatio(devicePixelRatio);
    const QColor grey(0x80, 0x80, 0x80);
    for (int y = 0; y < image.height(); ++y) {
        // Full colour at the top, grey at the bottom.
        const double fade = static_cast<double>(y) / (image.height() - 1);
        for (int x = 0; x < image.width(); ++x) {
            // Red through yellow, green, cyan and blue to magenta.
            const double hue = 300.0 * x / (image.width() - 1) / 360.0;
            const QColor c = QColor::fromHsvF(static_cast<float>(hue), 1.0f, 1.0f);
            const auto mix = [fade](double a, int b) {
                return static_cast<int>(a * 255 * (1 - fade) + b * fade + 0.5);
            };
            image.setPixel(x, y, qRgb(mix(c.redF(), grey.red()), mix(c.greenF(), grey.green()),
                                      mix(c.blueF(), grey.blue())));
        }
    }
    last = image;
    return QPixmap::fromImage(image);
}

}  // namespace glyphs
