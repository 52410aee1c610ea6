// The font of a control whose text is fixed by the program (the hint label,
// the menu bar's titles, the colour buttons' captions), all of it Cyrillic
// letters and punctuation.
#pragma once

#include <QFont>

// `font`, told to take no glyph from other fonts where the font it resolves
// to has Cyrillic letters: then every glyph of the text is that font's own,
// the same glyphs as before, and Qt does not search through all of the
// system's fonts for ones to fill in missing glyphs, once for each family and
// each script laid out (Latin, Cyrillic): the searches took about an eighth
// of the start's instructions. A font without Cyrillic letters is given back
// as it is, to be filled in as before.
QFont fixedTextFont(QFont font);
