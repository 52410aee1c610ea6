/*
 * Two tests on mouse-related events let a control ignore the menu request of a press and open its
 * menu on the release.
 */
#include "context_menu.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QWidget>

namespace context_menu {

bool isPressRequest(const QEvent* event) {
    return event->type() == QEvent::ContextMenu &&
           static_cast<const QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Mouse;
}

bool opensMenu(const QWidget* control, const QMouseEvent* release) {
    // The screen position is used because the event may have been delivered to another widget.
    return release->type() == QEvent::MouseButtonRelease &&
           release->button() == Qt::RightButton &&
           control->rect().contains(control->mapFromGlobal(release->globalPosition()).toPoint());
}

}  // namespace context_menu
