// The toolbar buttons' glyphs, drawn in code for a device pixel ratio: each
// is a pixmap of its size below (in device-independent pixels) times the
// ratio, with that ratio set, so that it is drawn 1:1 on a screen of that
// scale and as sharp at 2 as at 1.
#pragma once

#include <QColor>
#include <QPixmap>

namespace glyphs {
using Painter = QPixmap (*)(qreal devicePixelRatio);

QColor background();                       // the glyphs' very pale blue-white
QPixmap pencil(qreal devicePixelRatio);    // 22 x 22
QPixmap bucket(qreal devicePixelRatio);    // 20 x 20
QPixmap eraser(qreal devicePixelRatio);    // 21 x 21
QPixmap line(qreal devicePixelRatio);      // 21 x 19
QPixmap rectangle(qreal devicePixelRatio); // 22 x 17
QPixmap ellipse(qreal devicePixelRatio);   // 22 x 17
QPixmap spectrum(qreal devicePixelRatio);  // 25 x 26, the colour buttons'
}  // namespace glyphs
