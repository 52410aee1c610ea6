// The application's style: the one Qt would take, unchanged, except that the
// menu bar's extension button (the arrow that would show the menus that do
// not fit, which never shows in a window as wide as this one's) gets its icon
// only when the icon is first used. Qt's style reads that icon from its PNG
// files when the menu bar is made, and the first PNG read by the process
// loads every image-format plugin to ask whether it reads PNG: about a tenth
// of the start's instructions, for an icon never shown. When it is used, it
// is the base style's own, the same pixels.
//
// The style is the application's, so it is set in main() with the other
// process-wide settings, right after the application object is made and
// before any widget exists.
#pragma once

#include <QProxyStyle>

class LazyIconsStyle : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                       const QWidget* widget) const override;
};
