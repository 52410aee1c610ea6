// The window's layout and start-up state, the toolbar's exclusive group and
// the width box.
#include <QClipboard>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>
#include <map>
#include <set>

#include "width_box.h"
#include "window_fixture.h"

namespace {

// The texts come in menu order, so comparing them with a list checks the order and number of the
// entries as well as their wording. A separator would add an empty text.
QStringList captions(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions()) texts << action->text();
    return texts;
}

}  // namespace

TEST_F(WindowTest, StartsLaidOutAndLocked) {
    EXPECT_EQ(w().windowTitle(), "Графический редактор");
    EXPECT_EQ(w().centralWidget()->size(), QSize(800, 680));
    // QRect::bottom() is top + height - 1, the last row inside, so the central widget must begin
    // on the very next row, with no gap and no overlap.
    EXPECT_EQ(w().centralWidget()->geometry().top(), w().main->geometry().bottom() + 1);
    // Equal limits leave the user no way to resize the window, which the fixed geometries below
    // depend on.
    EXPECT_EQ(w().minimumSize(), w().maximumSize());
    EXPECT_FALSE(w().windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(w().windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(w().windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(f, &w());
    EXPECT_EQ(w().windowIcon().availableSizes(),
              QList<QSize>({{16, 16}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}}));

    // Each position is relative to the control's parent. The toolbar's controls join without gaps:
    // 1 + 31 = 32, 32 + 32 = 64, and so on up to 344 + 80 = 424. Below the bar, 26 + 654 = 680
    // fills the central widget, and a frame of 2 on each side leaves 796 x 650. A change to one
    // width moves every control after it.
    const struct {
        QWidget* control;
        QRect geometry;
    } layout[] = {
        {w().TB, {0, 0, 800, 26}},          {w().btn_pen, {1, 2, 31, 22}},
        {w().btn_ved, {32, 2, 32, 22}},     {w().btn_last, {64, 2, 32, 22}},
        {w().btn_line, {96, 2, 32, 22}},    {w().btn_rec, {128, 2, 31, 22}},
        {w().btn_elipse, {159, 2, 33, 22}}, {w().ed, {192, 2, 85, 23}},
        {w().btn_color, {277, 2, 67, 22}},  {w().btn_zal, {344, 2, 80, 22}},
        {w().lbl, {424, 2, 318, 23}},       {w().mainpole, {0, 26, 800, 654}},
        {w().pole, {2, 2, 796, 650}},
    };
    for (const auto& c : layout) EXPECT_EQ(c.control->geometry(), c.geometry) << c.control;
    EXPECT_EQ(w().mainpole->contentsRect(), QRect(2, 2, 796, 650));
    EXPECT_EQ(w().mainpole->frameWidth(), 2);

    for (GroupButton* b : w().lockableButtons()) {
        EXPECT_FALSE(b->isEnabled());
        EXPECT_FALSE(b->isDown());
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
    }
    EXPECT_EQ(w().document.FLAG, 1);
    EXPECT_EQ(w().ed->text(), "1");
    EXPECT_EQ(w().ed->value(), 1);
    EXPECT_TRUE(w().lbl->isVisible());
    EXPECT_EQ(w().lbl->text(), "Создайте файл, перед началом работы.");
    EXPECT_TRUE(w().lbl->font().bold());
    EXPECT_EQ(w().lbl->font().pixelSize(), 19);
    // QFontInfo reports the font that was really matched, not the one asked for, so this needs an
    // installed family with Narrow in its name.
    EXPECT_EQ(QFontInfo(w().lbl->font()).family().contains("Narrow"), true);
    EXPECT_EQ(w().lbl->palette().color(QPalette::WindowText), QColor(128, 0, 0));
    EXPECT_FALSE(w().document.hasPicture());

    EXPECT_EQ(captions(w().it1),
              QStringList({"создать", "открыть", "сохранить", "выход"}));
    EXPECT_EQ(w().it1->title(), "Файл");
    EXPECT_EQ(w().it2->title(), "Правка");
    EXPECT_EQ(captions(w().it2), QStringList({"очистить"}));
    EXPECT_EQ(captions(w().PopupMenu1), QStringList({"Цвет пера", "Цвет заливки", "Стиль заливки"}));
    EXPECT_EQ(captions(w().mi3), QStringList({"Сплошной", "Сетка", "Вертикальные линии",
                                              "Горизонталные линии"}));
    // The colour is held as it was given. Execute() converts it only for the chooser and stores a
    // new one only after the user confirms.
    EXPECT_EQ(w().ColorDialog.Color, clDefault);
    EXPECT_EQ(w().ColorDialog1.Color, clBlack);
}

// ---- The exclusive group

class GroupTest : public WindowTest {
protected:
    // The base class must run first, since it creates the window. The buttons start locked, so
    // they are enabled directly here instead of by creating a picture.
    void SetUp() override {
        WindowTest::SetUp();
        for (GroupButton* b : w().lockableButtons()) b->setEnabled(true);
        QObject::connect(w().btn_zal, &GroupButton::clicked, [this] { zalClicks++; });
    }
    // Lists the buttons that are down in the order of lockableButtons(), so two down at once would
    // show as two words. The result is empty when all are up.
    QString downButtons() {
        QString names;
        for (GroupButton* b : w().lockableButtons())
            if (b->isDown()) names += b == w().btn_pen ? "pen " : b == w().btn_zal ? "zal " : "other ";
        return names.trimmed();
    }
    static QPoint centre(QWidget* b) { return b->rect().center(); }
    int zalClicks = 0;
};

TEST_F(GroupTest, LeftReleaseInsideTogglesAndThenRunsTheClickHandler) {
    click(w().btn_pen, centre(w().btn_pen));
    EXPECT_EQ(downButtons(), "pen");
    EXPECT_TRUE(w().toolDown(Tool::Pencil));

    // A colour button takes part in the group; its handler sees the new state.
    QString seenInHandler;
    // Slots of one signal run in the order they were connected, so this one runs after the counter
    // from SetUp, when the group has already changed.
    QObject::connect(w().btn_zal, &GroupButton::clicked, [&] { seenInHandler = downButtons(); });
    // The click returns only after the modal chooser has closed, so the timer that rejects it must
    // be started before the click. Started afterwards, it would never get its turn.
    auto chooser = whenShown([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
    click(w().btn_zal, centre(w().btn_zal));
    EXPECT_TRUE(*chooser);
    EXPECT_EQ(seenInHandler, "zal");
    EXPECT_EQ(downButtons(), "zal");

    // Clicking the down button raises it and leaves all up; it still runs.
    chooser = whenShown([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
    click(w().btn_zal, centre(w().btn_zal));
    EXPECT_TRUE(*chooser);
    // The variable held "zal" from the first click, so an empty text shows that the handler ran
    // again, and that it ran after the button had been raised.
    EXPECT_EQ(seenInHandler, "");
    EXPECT_EQ(downButtons(), "");
    EXPECT_EQ(zalClicks, 2);
}

TEST_F(GroupTest, ReleaseOutsideOtherButtonsAndDisabledButtonsChangeNothing) {
    // QTest delivers the press and the release to the widget each call names, so btn_ved gets a
    // release without a press of its own. Neither half may toggle a button.
    QTest::mousePress(w().btn_pen, Qt::LeftButton, {}, centre(w().btn_pen));
    QTest::mouseMove(w().btn_ved, centre(w().btn_ved));
    QTest::mouseRelease(w().btn_ved, Qt::LeftButton, {}, centre(w().btn_ved));
    EXPECT_EQ(downButtons(), "");

    // Neither click may run the handler, so no chooser is expected and no timer is set to close
    // one.
    click(w().btn_zal, centre(w().btn_zal), Qt::RightButton);
    click(w().btn_zal, centre(w().btn_zal), Qt::MiddleButton);
    EXPECT_EQ(downButtons(), "");
    EXPECT_EQ(zalClicks, 0);

    // The state is set by the program this time. Disabling must not clear it, and the click must
    // not toggle it, which would leave downButtons() empty.
    w().btn_pen->setDown(true);
    w().btn_pen->setEnabled(false);
    click(w().btn_pen, centre(w().btn_pen));
    EXPECT_EQ(downButtons(), "pen");  // still down, and still counts as down
    EXPECT_TRUE(w().toolDown(Tool::Pencil));
    w().btn_pen->setEnabled(true);
    EXPECT_TRUE(w().btn_pen->isDown());
}

// The second press comes as another event type, so a button that heeded only plain presses would
// toggle once and stay down. It must be down after the first release and up after the second.
TEST_F(GroupTest, DoubleClickTogglesTwice) {
    QTest::mousePress(w().btn_rec, Qt::LeftButton, {}, centre(w().btn_rec));
    QTest::mouseRelease(w().btn_rec, Qt::LeftButton, {}, centre(w().btn_rec));
    EXPECT_TRUE(w().btn_rec->isDown());
    // Qt reports the second press of a double click as a double-click event.
    QTest::mouseDClick(w().btn_rec, Qt::LeftButton, {}, centre(w().btn_rec));
    QTest::mouseRelease(w().btn_rec, Qt::LeftButton, {}, centre(w().btn_rec));
    EXPECT_FALSE(w().btn_rec->isDown());
}

// ---- How the buttons look

namespace {

// The brightness of the colour that covers most of the inside of the bevel.
int faceBrightness(const QImage& image) {
    // The margin of 2 on each side skips the bevel. The image must be more than 4 pixels wide and
    // high, or nothing is counted and there is no largest entry to read.
    std::map<QRgb, int> counts;
    for (int y = 2; y < image.height() - 2; ++y)
        for (int x = 2; x < image.width() - 2; ++x) ++counts[image.pixel(x, y)];
    // On a tie the first entry wins, which in a map is the lowest colour value, so the result does
    // not depend on where the pixels lie.
    const auto most = std::max_element(counts.begin(), counts.end(), [](auto a, auto b) {
        return a.second < b.second;
    });
    return qGray(most->first);
}

// The mean of qGray along one row, from 0 for black to 255 for white. The image must not have a
// width of 0.
double rowBrightness(const QImage& image, int y) {
    double sum = 0;
    for (int x = 0; x < image.width(); ++x) sum += qGray(image.pixel(x, y));
    return sum / image.width();
}

}  // namespace

// A button that is down is plain at a glance: sunken (dark edge above, light
// below, the reverse of a raised one) and with a much darker face, which
// also shows around its glyph.
TEST_F(GroupTest, DownButtonsAreSunkenAndDarker) {
    for (GroupButton* b : w().lockableButtons()) {
        const QImage up = b->grab().toImage();
        b->setDown(true);
        const QImage down = b->grab().toImage();
        // Raised again before the checks, so the next button is grabbed with the whole group up.
        b->setDown(false);
        EXPECT_GT(rowBrightness(up, 0), rowBrightness(up, up.height() - 1)) << b;
        EXPECT_LT(rowBrightness(down, 0), rowBrightness(down, down.height() - 1)) << b;
        // The gap is in grey levels out of 255: a raised face of 240 needs a sunken one of 200 or
        // less.
        EXPECT_GE(faceBrightness(up) - faceBrightness(down), 40)
            << b << ": face " << faceBrightness(up) << " up, " << faceBrightness(down)
            << " down";
    }
}

// Glyph and caption stay inside the 2-pixel bevel, up or down: the ring
// holds only the bevel's four colours.
TEST_F(GroupTest, GlyphAndCaptionFitInsideTheBevel) {
    // One button's palette stands for all of them, so a button given colours of its own would fail
    // here. Colours must match exactly: even a blended edge pixel of a glyph counts as outside.
    const QPalette& palette = w().btn_zal->palette();
    const std::set<QRgb> bevel = {
        palette.color(QPalette::Light).rgb(), palette.color(QPalette::Button).rgb(),
        palette.color(QPalette::Dark).rgb(), palette.color(QPalette::Shadow).rgb()};
    for (GroupButton* b : w().lockableButtons())
        for (const bool down : {false, true}) {
            b->setDown(down);
            const QImage image = b->grab().toImage();
            int outside = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    // For a button of 31 x 22 the ring is columns 0, 1, 29 and 30 and rows 0, 1,
                    // 20 and 21.
                    const bool ring = x < 2 || y < 2 || x >= image.width() - 2 ||
                                      y >= image.height() - 2;
                    if (ring && !bevel.count(image.pixel(x, y))) ++outside;
                }
            EXPECT_EQ(outside, 0) << b << (down ? " down" : " up");
            b->setDown(false);
        }
}

// ---- The width box

class WidthBoxTest : public WindowTest {
protected:
    // Selecting everything first makes the first key replace the old text. An empty `keys` would
    // therefore change nothing rather than clear the box.
    void type(const QString& keys) {
        w().ed->setFocus();
        w().ed->findChild<QLineEdit*>()->selectAll();
        QTest::keyClicks(w().ed, keys);
    }
};

TEST_F(WidthBoxTest, ValueFollowsTheTypedTextWhichStaysAsTyped) {
    // Values are held to 1 to 20 while the text stays: 25 counts as 20, and 0 and -3 count as 1.
    // In the last case the letters, the point, the comma and the space are refused as they are
    // typed, which leaves 15.
    const struct {
        const char* typed;
        const char* text;
        int value;
    } cases[] = {
        {"7", "7", 7},      {"25", "25", 20}, {"0", "0", 1},   {"-3", "-3", 1},
        {"+12", "+12", 12}, {"020", "020", 20}, {"1a.,5 x", "15", 15},
    };
    for (const auto& c : cases) {
        type(c.typed);
        EXPECT_EQ(w().ed->text(), c.text) << c.typed;
        EXPECT_EQ(w().widthValue(), c.value) << c.typed;
    }
    // Enter and leaving the box do not correct the text either.
    type("25");
    QTest::keyClick(w().ed, Qt::Key_Return);
    w().ed->clearFocus();
    EXPECT_EQ(w().ed->text(), "25");
    EXPECT_EQ(w().widthValue(), 20);

    // No number: the value stays the last one taken.
    type("9");
    type("-");
    EXPECT_EQ(w().ed->text(), "-");
    EXPECT_EQ(w().widthValue(), 9);
    // This goes from a lone minus to an empty text, which must not be read as 0, since that would
    // turn the value into 1.
    QTest::keyClick(w().ed, Qt::Key_Backspace);
    EXPECT_EQ(w().ed->text(), "");
    EXPECT_EQ(w().widthValue(), 9);
}

// Typing would drop the point and give 25. Pasting keeps "2.5", which is no whole number, so the
// value stays 6.
TEST_F(WidthBoxTest, PastedTextGoesInUnfiltered) {
    type("6");
    QApplication::clipboard()->setText("2.5");
    w().ed->findChild<QLineEdit*>()->selectAll();
    QTest::keyClick(w().ed, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(w().ed->text(), "2.5");
    EXPECT_EQ(w().widthValue(), 6);
}

// Down at 1 and Up at 20 stay put. Typing 25 already makes the value 20, yet the step still
// rewrites the text to "20".
TEST_F(WidthBoxTest, ArrowsStepWithinTheRange) {
    QTest::keyClick(w().ed, Qt::Key_Down);
    EXPECT_EQ(w().ed->text(), "1");
    QTest::keyClick(w().ed, Qt::Key_Up);
    EXPECT_EQ(w().ed->text(), "2");
    EXPECT_EQ(w().widthValue(), 2);
    type("25");
    QTest::keyClick(w().ed, Qt::Key_Up);
    EXPECT_EQ(w().ed->text(), "20");
    EXPECT_EQ(w().widthValue(), 20);
}

// Page Up and Page Down are no steps: only the arrows change the width.
TEST_F(WidthBoxTest, PageKeysChangeNothing) {
    // 5 lies well inside the range, so a step in either direction would show. At an end, the limit
    // could hide it.
    type("5");
    for (const Qt::Key key : {Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_PageDown}) {
        QTest::keyClick(w().ed, key);
        EXPECT_EQ(w().ed->text(), "5");
        EXPECT_EQ(w().widthValue(), 5);
    }
}

// "04" already reads as 4, so setting 4 keeps the leading zero, while 5 differs and replaces the
// text.
TEST_F(WidthBoxTest, ProgramSetsReplaceTheTextOnlyWhenTheValueDiffers) {
    type("04");
    w().setWidthValue(4);
    EXPECT_EQ(w().ed->text(), "04");
    w().setWidthValue(5);
    EXPECT_EQ(w().ed->text(), "5");
    EXPECT_EQ(w().widthValue(), 5);
}
