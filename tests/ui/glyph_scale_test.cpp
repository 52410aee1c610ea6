// The toolbar glyphs at the screen's device pixel ratio. This suite runs
// twice, under QT_SCALE_FACTOR=1 and QT_SCALE_FACTOR=2 (see CMakeLists.txt),
// and checks what the buttons show at the ratio it finds.
#include <QImage>
#include <QPainter>
#include <string>
#include <cstdint>
#include <optional>
#include <set>

#include "glyphs.h"
#include "window_fixture.h"

namespace {

// FNV-1a over the size and every pixel as 0xAARRGGBB.
std::uint64_t fingerprint(const QImage& shown) {
    const QImage image = shown.convertToFormat(QImage::Format_ARGB32);
    std::uint64_t hash = 0xcbf29ce484222325ull;
    const auto mix = [&hash](std::uint32_t word) {
        for (int i = 0; i < 4; ++i) {
            hash ^= (word >> (8 * i)) & 0xFF;
            hash *= 0x100000001b3ull;
        }
    };
    mix(static_cast<std::uint32_t>(image.width()));
    mix(static_cast<std::uint32_t>(image.height()));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) mix(image.pixel(x, y));
    return hash;
}

// Where `part` lies pixel for pixel inside `whole`, if it does.
std::optional<QPoint> findExact(const QImage& whole, const QImage& part) {
    const QImage w = whole.convertToFormat(QImage::Format_RGB32);
    const QImage p = part.convertToFormat(QImage::Format_RGB32);
    for (int top = 0; top + p.height() <= w.height(); ++top)
        for (int left = 0; left + p.width() <= w.width(); ++left) {
            bool same = true;
            for (int y = 0; y < p.height() && same; ++y)
                for (int x = 0; x < p.width() && same; ++x)
                    same = w.pixel(left + x, top + y) == p.pixel(x, y);
            if (same) return QPoint(left, top);
        }
    return std::nullopt;
}

std::set<QRgb> colours(const QImage& image) {
    std::set<QRgb> found;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) found.insert(image.pixel(x, y) | 0xFF000000u);
    return found;
}

}  // namespace

class GlyphScaleTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ratio = w().devicePixelRatioF();
        ASSERT_TRUE(ratio == 1 || ratio == 2) << "QT_SCALE_FACTOR gives ratio " << ratio;
    }
    // The six tool buttons, each with its glyph's painter, the glyph's size
    // and the size it is shown at (smaller where it is taller than the
    // 18-pixel face), in device-independent pixels.
    struct Tool {
        GroupButton* button;
        glyphs::Painter paint;
        QSize size;
        QSize shown;
    };
    std::vector<Tool> tools() {
        return {{w().btn_pen, glyphs::pencil, {22, 22}, {18, 18}},
                {w().btn_ved, glyphs::bucket, {20, 20}, {18, 18}},
                {w().btn_last, glyphs::eraser, {21, 21}, {18, 18}},
                {w().btn_line, glyphs::line, {21, 19}, {19, 18}},
                {w().btn_rec, glyphs::rectangle, {22, 17}, {22, 17}},
                {w().btn_elipse, glyphs::ellipse, {22, 17}, {22, 17}}};
    }
    qreal ratio = 1;
};

// At ratio 1 the six tool buttons show exactly what they showed before the
// glyphs knew of ratios: locked, enabled and up, enabled and down.
TEST_F(GlyphScaleTest, AtRatioOneTheButtonsAreAsBefore) {
    if (ratio != 1) GTEST_SKIP() << "the suite's run at ratio 1 checks this";
    const std::uint64_t before[6][3] = {
        {0x419ff592ae92e3beull, 0x5c274042e6809b45ull, 0xd0c69d231039d119ull},
        {0x15bfa7231679b09cull, 0xb6a8caae033e1a0cull, 0x9eb6c4b6d8caae48ull},
        {0xdfe76e2edfc567cbull, 0xe4f0fe2fdcb2bb74ull, 0x5b1372d9f636e635ull},
        {0x3cc4a6ef54921c82ull, 0xd5fd60d233130173ull, 0xa01491d751d8066eull},
        {0x258ad7ba6006a88cull, 0x282e98fa90e19350ull, 0x964bba2d5d536218ull},
        {0x13e61ffcb6cc4da4ull, 0x612cfbb47693df75ull, 0x536eb0d42a1cc619ull},
    };
    const std::vector<Tool> all = tools();
    for (std::size_t i = 0; i < all.size(); ++i) {
        GroupButton* b = all[i].button;
        EXPECT_EQ(fingerprint(b->grab().toImage()), before[i][0]) << i << " locked";
        b->setEnabled(true);
        EXPECT_EQ(fingerprint(b->grab().toImage()), before[i][1]) << i << " up";
        b->setDown(true);
        EXPECT_EQ(fingerprint(b->grab().toImage()), before[i][2]) << i << " down";
        b->setDown(false);
    }
}

// At either ratio each glyph has the device pixels of its size times the
// ratio, and the button shows the glyph drawn for its ratio: as it is where
// it fits the face (the glyph lies pixel for pixel in the button), reduced
// from it where it does not. A glyph of ratio 1 enlarged would match
// neither.
TEST_F(GlyphScaleTest, ButtonsShowTheirGlyphDrawnForTheRatio) {
    for (GroupButton* b : w().lockableButtons()) b->setEnabled(true);
    for (const Tool& t : tools()) {
        const std::string name = t.button->accessibleName().toStdString();
        const QPixmap glyph = t.paint(ratio);
        EXPECT_EQ(glyph.devicePixelRatio(), ratio) << name;
        EXPECT_EQ(glyph.size(), t.size * ratio) << name;
        QImage expected(t.shown * ratio, QImage::Format_RGB32);
        expected.setDevicePixelRatio(ratio);
        {
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawPixmap(QRect(QPoint(0, 0), t.shown), glyph);
        }
        if (t.shown == t.size) {
            EXPECT_EQ(expected, glyph.toImage().convertToFormat(QImage::Format_RGB32)) << name;
        }
        const QImage shown = t.button->grab().toImage();
        EXPECT_EQ(shown.size(), t.button->size() * ratio) << name;
        EXPECT_TRUE(findExact(shown, expected)) << name << " shows another glyph";
    }
    const QPixmap spectrum = glyphs::spectrum(ratio);
    EXPECT_EQ(spectrum.size(), QSize(25, 26) * ratio);
    // The spectrum is worked out per device pixel: no two pixels of a row
    // are alike, as they would be in a pixel-doubled copy.
    const QImage top = spectrum.toImage().copy(0, 0, spectrum.width(), 1);
    EXPECT_EQ(colours(top).size(), static_cast<std::size_t>(spectrum.width()));
}

// Sharp at any ratio: the rectangle's glyph, drawn without smoothing, shows
// only its three colours in the button, down or up; a smoothly enlarged copy
// would blend them at every edge.
TEST_F(GlyphScaleTest, TheRectangleGlyphHasOnlyItsOwnColours) {
    GroupButton* b = w().btn_rec;
    b->setEnabled(true);
    const QImage glyph = glyphs::rectangle(ratio).toImage();
    const std::set<QRgb> own = {qRgb(0xF4, 0xF8, 0xFF), qRgb(0x10, 0x30, 0xD0),
                                qRgb(0xC0, 0xDC, 0xFF)};
    EXPECT_EQ(colours(glyph), own);
    const std::optional<QPoint> at = findExact(b->grab().toImage(), glyph);
    ASSERT_TRUE(at);
    // The glyph's rectangle inside the down button's face: the face's colour
    // shows through its pale background, nothing else is new.
    b->setDown(true);
    const QImage down = b->grab().toImage();
    std::set<QRgb> expected = {qRgb(0x10, 0x30, 0xD0), qRgb(0xC0, 0xDC, 0xFF),
                               GroupButton::downFace(b->palette()).rgb()};
    // Down, the glyph moves 1 device-independent pixel down and right.
    const QPoint shift = QPoint(1, 1) * ratio;
    EXPECT_EQ(colours(down.copy(QRect(*at + shift, glyph.size()))), expected);
}
