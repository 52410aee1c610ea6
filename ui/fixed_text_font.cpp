/*
 * Turns font merging off only where the matched family covers Cyrillic.
 */
#include "fixed_text_font.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QList>

QFont fixedTextFont(QFont font) {
    QFont single = font;
    single.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::NoFontMerging));
    // QFontInfo gives the family actually matched, which may differ from the requested one.
    if (QFontDatabase::writingSystems(QFontInfo(single).family()).contains(QFontDatabase::Cyrillic))
        return single;
    return font;
}
