// What the start is spared changes no pixel: the window icon, wrapped from
// pixels decoded when the program was built, is the icon files as Qt reads
// them; the controls whose fonts take no glyphs from other fonts (the hint
// label, the menu bar, the colour buttons' captions) show the same pixels as
// with the fonts as Qt gives them; the spectrum glyph that both colour
// buttons share is worked out for each ratio.
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QPixmap>

#include "glyphs.h"
#include "window_fixture.h"

namespace {

QImage argb(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32); }

// The font of the label as it was made before: Arial Narrow, and Liberation
// Sans Narrow put in its place for the whole process where it is missing.
QFont labelFontAsBefore() {
    const QString family = QStringLiteral("Arial Narrow");
    if (!QFontDatabase::hasFamily(family))
        QFont::insertSubstitution(family, QStringLiteral("Liberation Sans Narrow"));
    QFont font(family);
    font.setPixelSize(19);
    font.setBold(true);
    return font;
}

// The control's pixels with its own font, and with `other` put in its place.
std::pair<QImage, QImage> grabWith(QWidget* control, const QFont& other) {
    const QImage own = control->grab().toImage();
    const QFont kept = control->font();
    control->setFont(other);
    const QImage then = control->grab().toImage();
    control->setFont(kept);
    return {own, then};
}

QFont mergingAllowed(QFont font) {
    font.setStyleStrategy(QFont::PreferDefault);
    return font;
}

}  // namespace

TEST_F(WindowTest, TheWindowIconIsTheIconFilesPixelForPixel) {
    const QIcon icon = QApplication::windowIcon();
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        const QString file = QStringLiteral(GRAFEDIT_ICON_DIR "/grafedit-%1.png").arg(size);
        const QImage decoded(file);
        ASSERT_EQ(decoded.size(), QSize(size, size));
        QIcon fromFile;
        fromFile.addFile(file, QSize(size, size));
        const QImage shown = argb(icon.pixmap(QSize(size, size)).toImage());
        EXPECT_EQ(shown.size(), QSize(size, size));
        EXPECT_TRUE(shown == argb(fromFile.pixmap(QSize(size, size)).toImage()));
        EXPECT_TRUE(shown == argb(QPixmap::fromImage(decoded).toImage()));
    }
}

TEST_F(WindowTest, TheHintLabelShowsTheGlyphsOfItsFontAsBefore) {
    const auto [own, before] = grabWith(w().lbl, labelFontAsBefore());
    EXPECT_FALSE(own.isNull());
    EXPECT_TRUE(own == before);
    QFont::removeSubstitutions(QStringLiteral("Arial Narrow"));
}

TEST_F(WindowTest, FixedTextsShowTheSameGlyphsAsWithFallbackFonts) {
    for (QWidget* control : std::initializer_list<QWidget*>{w().lbl, w().main, w().btn_color,
                                                            w().btn_zal}) {
        SCOPED_TRACE(control->objectName().toStdString() + control->metaObject()->className());
        const auto [own, merged] = grabWith(control, mergingAllowed(control->font()));
        EXPECT_FALSE(own.isNull());
        EXPECT_TRUE(own == merged);
    }
}

// Both colour buttons share the spectrum, worked out once for a ratio: at
// another ratio it is worked out anew, never the other ratio's copy.
TEST(SpectrumGlyph, IsWorkedOutAgainForAnotherRatio) {
    const QImage atTwo = glyphs::spectrum(2).toImage();
    const QImage atOne = glyphs::spectrum(1).toImage();
    EXPECT_EQ(atOne.size(), QSize(25, 26));
    EXPECT_TRUE(glyphs::spectrum(1).toImage() == atOne);
    const QPixmap again = glyphs::spectrum(2);
    EXPECT_EQ(again.size(), QSize(50, 52));
    EXPECT_EQ(again.devicePixelRatio(), 2);
    EXPECT_TRUE(again.toImage() == atTwo);
}
