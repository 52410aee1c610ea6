// The toolbar buttons' glyphs, drawn in code.
#pragma once

#include <QColor>
#include <QPixmap>

namespace glyphs {
QColor background(); // the glyphs' very pale blue-white
QPixmap pencil();    // 22 x 22
QPixmap bucket();    // 20 x 20
QPixmap eraser();    // 21 x 21
QPixmap line();      // 21 x 19
QPixmap rectangle(); // 22 x 17
QPixmap ellipse();   // 22 x 17
QPixmap spectrum();  // 25 x 26, the colour buttons'
}  // namespace glyphs
