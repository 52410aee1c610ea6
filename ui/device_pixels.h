// The one mapping between the screen's device pixels and the drawing area's
// pixels, at any display scale.
//
// At scale s (the window's device pixel ratio) the area's logical pixel
// (x, y) covers the device square from o + s * (x, y) to o + s * (x + 1,
// y + 1), where o is the area's top-left corner in device pixels of the
// paint device (the window's backing store, or an image the area is
// rendered into). The rules:
// - A device pixel is at the area pixel under its centre (a centre on an
//   edge belongs to the pixel before the edge, as in Qt's rounding of a
//   widget's rectangle): a click on it reaches the tools there, and the
//   picture shown pixel for pixel shows that pixel on it.
// - A picture of another size, stretched over the area, is sampled per
//   device pixel: a device pixel shows the picture pixel under its top-left
//   corner (or the nearest one, for the device pixels that the area's edge
//   cuts). At scale 1 that is the rule of stretch.h over the area's own
//   pixels.
// - A repaint covers every device pixel that shows a changed pixel. At a
//   scale that is not whole, an update rectangle's edges fall inside device
//   pixels, which Qt rounds to whole ones in more than one place; the
//   rectangle asked for is one logical pixel wider on every side, so that
//   no rounding leaves one of them out.
#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <cstddef>
#include <cstdint>

#include "stretch.h"

class QMouseEvent;
class QWidget;

// Every mapping here is the nearest-sampling rule of stretch.h in whole
// numbers, the scale taken as a fraction p / q (Ratio) and positions counted
// in units of 1 / (2q) device pixels, so that device pixels' corners and
// centres and the area's pixel edges all fall on whole units.
class DevicePixels {
public:
    // Area pixels of areaSize logical pixels with their top-left corner at
    // device position origin (taken to the nearest 1 / q), shown at `scale`.
    DevicePixels(double scale, QPointF origin, QSize areaSize);
    // The area as its window's backing store shows it.
    static DevicePixels inWindow(const QWidget* area);

    double scale() const { return scale_; }
    // The device pixel that a device position lies on (positions a device
    // reports in fractions of 1/65536 or coarser are taken exactly).
    static QPoint deviceAt(QPointF devicePosition);
    // The area pixel under the centre of device pixel d.
    QPoint areaPixel(QPoint d) const { return {x_.areaPixel(d.x()), y_.areaPixel(d.y())}; }
    // The area columns (rows) under the centres of `count` device columns
    // (rows) from `first`, into `out`, each within the area.
    void areaColumns(int first, std::size_t count, std::uint32_t* out) const {
        x_.areaPixels(first, count, out);
    }
    void areaRows(int first, std::size_t count, std::uint32_t* out) const {
        y_.areaPixels(first, count, out);
    }
    // The device pixels whose centres lie in the area rectangle r (logical).
    QRect deviceRect(const QRect& r) const;
    // The device pixels that show some part of the area rectangle r.
    QRect devicePixelsTouching(const QRect& r) const;
    // The area's own device pixels: those whose centres lie inside it.
    QRect area() const { return deviceRect(QRect(QPoint(0, 0), QSize(x_.size, y_.size))); }
    // The update rectangle (logical) that repaints the device pixels d.
    QRect updateRect(const QRect& d) const;

    // A picture of pictureSize stretched over the area.
    class Stretched {
    public:
        // The picture column (row) that device column (row) d shows.
        int column(int d) const { return x_.pictureAt(d); }
        int row(int d) const { return y_.pictureAt(d); }
        // The picture columns (rows) of `count` device columns (rows) from
        // `first`, into `out`.
        void columns(int first, std::size_t count, std::uint32_t* out) const {
            x_.pictures(first, count, out);
        }
        void rows(int first, std::size_t count, std::uint32_t* out) const {
            y_.pictures(first, count, out);
        }
        // The first device column (row) of the area that shows picture column
        // x (row y) or one right of (below) it, so that the device columns
        // [firstColumnFrom(l), firstColumnFrom(r)) are exactly those that
        // show picture columns [l, r). Never beyond the area.
        int firstColumnFrom(int x) const { return x_.firstFrom(x); }
        int firstRowFrom(int y) const { return y_.firstFrom(y); }

    private:
        friend class DevicePixels;
        struct Axis {
            std::int64_t den, origin;  // the area's edge at origin / (2 den)
            SampledAxis picture;       // over the area's units
            int first, end;            // the area's device pixels [first, end)
            // A device pixel shows the picture pixel under its top-left
            // corner.
            std::int64_t corner(int d) const { return 2 * den * d - origin; }
            int pictureAt(int d) const { return picture.pixelAt(corner(d)); }
            void pictures(int from, std::size_t count, std::uint32_t* out) const {
                picture.pixels(corner(from), 2 * den, count, out);
            }
            int firstFrom(int v) const;
        };
        Axis x_, y_;
    };
    Stretched stretched(QSize pictureSize) const;

private:
    // One axis: the area's `size` pixels, each `scale.num / scale.den`
    // device pixels, its edge at device position origin / (2 den).
    struct Axis {
        Ratio scale;
        std::int64_t origin;
        int size;

        // The units of the area, from its edge.
        SampledAxis pixels() const { return {size, 2 * scale.num * size}; }
        // Just before the centre of device pixel d: a centre on an edge
        // belongs to the pixel before it, as in Qt's rounding of a widget's
        // rectangle to device pixels.
        std::int64_t centre(int d) const { return (2 * std::int64_t{d} + 1) * scale.den - origin - 1; }
        int areaPixel(int d) const { return static_cast<int>(pixels().at(centre(d))); }
        void areaPixels(int first, std::size_t count, std::uint32_t* out) const {
            pixels().pixels(centre(first), 2 * scale.den, count, out);
        }
        // The first device pixel whose centre lies beyond the area pixels'
        // edge x (the one left of area pixel x).
        int edge(int x) const;
        // Device position (p + origin) / (2 den), rounded down and up to a
        // device pixel's edge.
        int floorDevice(std::int64_t p) const;
        int ceilDevice(std::int64_t p) const;
    };

    double scale_;
    Axis x_, y_;
};

// Where the pointer of an event that `receiver` gets is, in device pixels of
// its window (the window's top-left corner at 0, 0), as exactly as the
// platform reports it: on X11 the XInput event's own position (Qt rounds it
// to logical pixels), elsewhere the event's scene position, which is the
// window's and keeps the platform's fractions (on Wayland the widget's
// position() is rounded too). At scale 1 it is the widget's position
// everywhere, as it always was.
QPointF devicePosition(const QMouseEvent* event, const QWidget* receiver);
// The pixel of `area`, in its own coordinates, that the pointer of `event`,
// which `receiver` gets, is on.
QPoint areaPixelOf(const QWidget* area, const QMouseEvent* event, const QWidget* receiver);
// Starts following the platform's own positions, where Qt's are rounded;
// called before the first mouse event that devicePosition() is asked about.
void followDevicePositions();
