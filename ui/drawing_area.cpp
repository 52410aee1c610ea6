#include "drawing_area.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include "context_menu.h"
#include "device_pixels.h"
#include "stretch.h"
#include "surface_image.h"

DrawingArea::DrawingArea(QWidget* parent, Document& document)
    : QWidget(parent), document_(document) {
    setAttribute(Qt::WA_StaticContents);
    setMouseTracking(true);
    // Right-button events come here as presses and releases; the context
    // menu is opened by the release (context_menu.h).
    setContextMenuPolicy(Qt::PreventContextMenu);
    qApp->installEventFilter(this);
    followDevicePositions();
    // Screen readers present the area as a surface to draw on (a canvas on
    // the AT-SPI bus) rather than as an empty panel. The interface belongs
    // to this widget alone and lives as long as it does.
    QAccessible::registerAccessibleInterface(new QAccessibleWidget(this, QAccessible::Canvas));
}

DrawingArea::~DrawingArea() { qApp->removeEventFilter(this); }

// The background is painted first wherever the picture may let it show:
// everywhere for an empty picture, through the pixels of one with alpha.
void DrawingArea::showWhole() {
    const Surface& surface = document_.picture();
    shown_ = ShownPicture{surface.width(), surface.height(), surface.form()};
    setAttribute(Qt::WA_OpaquePaintEvent,
                 surface.pixelCount() > 0 && surface.form() != Surface::Form::Alpha);
    update();
}

bool DrawingArea::shownOneToOne() const {
    const Surface& surface = document_.picture();
    return surface.width() == width() && surface.height() == height();
}

// A picture that is new, or of another size or form than the one shown, is
// shown in full, with its own size and form, so that a picture with alpha
// shows over the background and never over the one before.
void DrawingArea::showChanges() {
    if (!document_.hasPicture()) return;
    const PixelRect changed = document_.takeChanged();
    const Surface& surface = document_.picture();
    if (shown_ != ShownPicture{surface.width(), surface.height(), surface.form()})
        return showWhole();
    if (changed.empty() || surface.pixelCount() == 0) return;
    const DevicePixels grid = DevicePixels::inWindow(this);
    QRect device;
    if (shownOneToOne()) {
        device = grid.deviceRect(QRect(changed.left, changed.top, changed.right - changed.left,
                                       changed.bottom - changed.top));
    } else {
        // Stretched: exactly the device pixels that show a changed picture
        // pixel.
        const DevicePixels::Stretched view =
            grid.stretched(QSize(surface.width(), surface.height()));
        const int left = view.firstColumnFrom(changed.left);
        const int top = view.firstRowFrom(changed.top);
        device = QRect(left, top, view.firstColumnFrom(changed.right) - left,
                       view.firstRowFrom(changed.bottom) - top);
    }
    if (!device.isEmpty()) update(grid.updateRect(device));
}

void DrawingArea::paintEvent(QPaintEvent* event) {
    if (!document_.hasPicture()) return;  // no picture: the background shows
    const Surface& surface = document_.picture();
    if (surface.pixelCount() == 0) return;
    const QImage::Format format = imageFormatOf(surface.form());
    const QRect r = event->rect() & rect();
    if (r.isEmpty()) return;
    QPainter painter(this);
    const QTransform toDevice = painter.deviceTransform();
    const bool oneToOne = shownOneToOne();
    if (oneToOne && toDevice.type() <= QTransform::TxTranslate) {
        // The picture's own pixels, shown without a copy.
        const QImage image(reinterpret_cast<const uchar*>(surface.bits()), surface.width(),
                           surface.height(), static_cast<qsizetype>(surface.strideBytes()),
                           format);
        painter.drawImage(r, image, r);
        return;
    }
    // Every device pixel of the paint device sampled here, by the rules of
    // device_pixels.h. (Qt's scaler samples at logical pixels, and its 16.16
    // fixed-point source position shows row or column c mod 65536 for c
    // beyond: a 1 x 70000 picture's area row 648 would show row 4302, not
    // 69838.)
    const DevicePixels grid(toDevice.m11(), QPointF(toDevice.dx(), toDevice.dy()), size());
    const QRect area = grid.area();
    const QRect fill = grid.devicePixelsTouching(r) & area;
    if (fill.isEmpty()) return;
    const auto width = static_cast<std::size_t>(fill.width());
    const auto height = static_cast<std::size_t>(fill.height());
    sampled_.resize(width * height);
    columns_.resize(width);
    rows_.resize(height);
    if (oneToOne) {
        grid.areaColumns(fill.left(), width, columns_.data());
        grid.areaRows(fill.top(), height, rows_.data());
    } else {
        const DevicePixels::Stretched view =
            grid.stretched(QSize(surface.width(), surface.height()));
        view.columns(fill.left(), width, columns_.data());
        view.rows(fill.top(), height, rows_.data());
    }
    gatherPixels(surface, columns_, rows_, sampled_.data(), width);
    QImage image(reinterpret_cast<const uchar*>(sampled_.data()), fill.width(), fill.height(),
                 static_cast<qsizetype>(width) * 4, format);
    image.setDevicePixelRatio(grid.scale());
    painter.drawImage(QPointF((fill.left() - toDevice.dx()) / grid.scale(),
                              (fill.top() - toDevice.dy()) / grid.scale()),
                      image);
}

bool DrawingArea::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::WindowBlocked:     // a modal window has the mouse now
        case QEvent::WindowDeactivate:  // another window has it
            mouseTakenAway();
            break;
        default: break;
    }
    return QWidget::event(event);
}

void DrawingArea::mouseTakenAway() {
    capturing_ = false;
    captureTaken_ = false;
    leftPressedElsewhere_ = false;
}

void DrawingArea::mousePressEvent(QMouseEvent* event) { press(event, this); }

void DrawingArea::mouseDoubleClickEvent(QMouseEvent* event) { press(event, this); }

void DrawingArea::mouseMoveEvent(QMouseEvent* event) { move(event, this); }

void DrawingArea::mouseReleaseEvent(QMouseEvent* event) { release(event, this); }

void DrawingArea::press(QMouseEvent* event, const QWidget* receiver) {
    const QPoint p = areaPixelOf(this, event, receiver);
    // Qt keeps sending to the area while any button pressed here is held;
    // without a left capture a press elsewhere is not the area's.
    if (!capturing_ && !over(p)) return;
    if (event->button() == Qt::LeftButton) {
        capturing_ = true;
        captureTaken_ = receiver != this;
        leftPressedElsewhere_ = false;
    }
    emit mouseDown(p.x(), p.y());
}

void DrawingArea::move(QMouseEvent* event, const QWidget* receiver) {
    if (leftPressedElsewhere_ && (event->buttons() & Qt::LeftButton)) return;
    const QPoint p = areaPixelOf(this, event, receiver);
    if (!capturing_ && !over(p)) return;
    emit mouseMove(p.x(), p.y());
}

void DrawingArea::release(QMouseEvent* event, const QWidget* receiver) {
    if (event->button() == Qt::LeftButton && leftPressedElsewhere_) {
        leftPressedElsewhere_ = false;
        return;
    }
    const QPoint p = areaPixelOf(this, event, receiver);
    const bool captured = capturing_;
    if (event->button() == Qt::LeftButton) capturing_ = captureTaken_ = false;
    if (!captured && !over(p)) return;
    reportRelease(event, receiver, p);
}

void DrawingArea::reportRelease(QMouseEvent* event, const QWidget* receiver, QPoint areaPos) {
    emit mouseUp(areaPos.x(), areaPos.y());
    if (popupMenu_ && context_menu::opensMenu(this, event, receiver)) {
        // The menu takes the mouse, the left button's release too.
        mouseTakenAway();
        popupMenu_->exec(mapToGlobal(areaPos));
    }
}

// Qt hands the moves and the release of a button pressed on another control
// to that control, unless the control ignored the press. The area follows
// the other controls' left presses, so that it never takes what belongs to
// them, and without a left button held it takes the moves and releases that
// happen over it.
//
// Qt chooses the control by the position rounded to whole logical pixels,
// so at a scale that is not 1 a press on a device pixel of the area's edge
// can go to the control beside it. Such a press is the area's, and so are
// the moves and the release that Qt then hands to that control.
bool DrawingArea::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick)
        return false;
    if (watched == this || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != window() || !isVisible()) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint p = areaPixelOf(this, mouse, widget);
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        // Qt chose the control by the position alone when no other button
        // is held.
        if (mouse->buttons() == mouse->button() && over(p)) {
            press(mouse, widget);
            return true;
        }
        if (mouse->button() == Qt::LeftButton) leftPressedElsewhere_ = true;
        return false;
    }
    if (captureTaken_) {
        // The left capture of a press that the area took from another
        // control: its moves and release are the area's, wherever they are.
        if (type == QEvent::MouseMove)
            move(mouse, widget);
        else
            release(mouse, widget);
        return true;
    }
    if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
        leftPressedElsewhere_ = false;
        return false;
    }
    if (mouse->buttons() & Qt::LeftButton) return false;
    if (!over(p)) return false;
    if (type == QEvent::MouseMove) {
        emit mouseMove(p.x(), p.y());
    } else {
        reportRelease(mouse, widget, p);
    }
    return true;
}
