// When a control's context menu opens: on the right button's release over
// the control, as on the desktop that the program imitates, not on the
// press. A right press on one control released over another is the other
// control's release. The drawing area and the width box both follow it.
#pragma once

class QEvent;
class QMouseEvent;
class QWidget;

namespace context_menu {

// Qt's request for the menu at the right press on this platform (a
// QContextMenuEvent of reason Mouse), which the controls drop. The menu key
// still asks at once.
bool isPressRequest(const QEvent* event);

// Whether `release`, which `receiver` gets, is the right button's release
// over `control`, wherever the press happened: the release that opens the
// control's menu. Over it means on a device pixel whose centre lies in the
// control (device_pixels.h), at any display scale.
bool opensMenu(const QWidget* control, const QMouseEvent* release, const QWidget* receiver);

}  // namespace context_menu
