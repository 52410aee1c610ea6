/*
 * Splits a right click in two for a control's menu: one function recognises Qt's request at the
 * press, the other accepts the release by its position, mapped from the receiver into the control.
 */
#include "context_menu.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QWidget>

#include "device_pixels.h"

namespace context_menu {

bool isPressRequest(const QEvent* event) {
    return event->type() == QEvent::ContextMenu &&
           static_cast<const QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Mouse;
}

bool opensMenu(const QWidget* control, const QMouseEvent* release, const QWidget* receiver) {
    if (release->type() != QEvent::MouseButtonRelease || release->button() != Qt::RightButton)
        return false;
    return control->rect().contains(areaPixelOf(control, release, receiver));
}

}  // namespace context_menu
