// The tool lock, New, Clear, Exit, and the colour and fill-style commands.
#include <QColorDialog>
#include <QDialog>
#include <QLabel>
#include <QMenu>

#include "window_fixture.h"

namespace {

// What a test can see of the tool lock. Locked and Armed look the same, with the eight buttons
// disabled and the label shown, and only document.FLAG tells them apart: 1 is Locked, 0 is Armed.
// In Unlocked the buttons are enabled and the label is hidden, and FLAG may be either. apply()
// causes the events, state() reads the result back, and the table in ToolLockTransitions pairs the
// two.
enum class LockState { Locked, Armed, Unlocked };
enum class Event { New, Clear, FillStyle, MoveOverArea, OpenOrSave };

const char* name(LockState s) {
    switch (s) {
        case LockState::Locked: return "Locked";
        case LockState::Armed: return "Armed";
        case LockState::Unlocked: return "Unlocked";
    }
    return "?";
}
const char* name(Event e) {
    switch (e) {
        case Event::New: return "New";
        case Event::Clear: return "Clear";
        case Event::FillStyle: return "FillStyle";
        case Event::MoveOverArea: return "MoveOverArea";
        case Event::OpenOrSave: return "OpenOrSave";
    }
    return "?";
}

}  // namespace

class CommandsTest : public WindowTest {
protected:
    // True only if every button agrees, so with a mixed set both buttonsEnabled(true) and
    // buttonsEnabled(false) are false. state() relies on that to notice a half-done change.
    bool buttonsEnabled(bool enabled) {
        for (GroupButton* b : w().lockableButtons())
            if (b->isEnabled() != enabled) return false;
        return true;
    }
    // isVisibleTo asks whether the label would show if TB did, so the answer doesn't depend on the
    // window being on screen.
    bool labelShown() { return w().lbl->isVisibleTo(w().TB); }

    void apply(Event e) {
        switch (e) {
            case Event::New: w().itm1->trigger(); break;
            case Event::Clear: w().itm21->trigger(); break;
            case Event::FillStyle: w().mz3->trigger(); break;
            // x grows by one per call (100, 101, ...), so two moves never aim at the same point,
            // where the pointer would not really move.
            case Event::MoveOverArea: QTest::mouseMove(w().pole, {100 + moves_, 100}); ++moves_; break;
            // What a successful open or save does to the lock.
            case Event::OpenOrSave: w().document.FLAG = 0; break;
        }
    }
    // Unlocked is decided by the widgets alone, without FLAG. Anything else must be fully locked:
    // a mixture records a failure, and FLAG still picks the value returned, so the caller's own
    // comparison goes on.
    LockState state() {
        if (buttonsEnabled(true) && !labelShown()) return LockState::Unlocked;
        EXPECT_TRUE(buttonsEnabled(false) && labelShown()) << "a state outside the three";
        return w().document.FLAG == 1 ? LockState::Locked : LockState::Armed;
    }

    // A reference to the live picture: a later command shows through it. Copy it to keep an
    // earlier state.
    Surface& surface() { return w().document.canvas().surface(); }
    void replacePicture(Surface picture) { putPicture(std::move(picture)); }

    // Not reset by the TearDown() and SetUp() calls inside a test, so the positions go on changing
    // from row to row.
    int moves_ = 0;
};

TEST_F(CommandsTest, ToolLockTransitions) {
    const struct {
        LockState from;
        Event event;
        LockState to;
        // FLAG expected after the event. It needs its own column because Unlocked doesn't fix it:
        // New leads there from Locked with 1 and from Armed with 0.
        int flag;
    } table[] = {
        {LockState::Locked, Event::Clear, LockState::Locked, 1},
        {LockState::Locked, Event::FillStyle, LockState::Locked, 1},
        {LockState::Locked, Event::MoveOverArea, LockState::Locked, 1},
        {LockState::Locked, Event::OpenOrSave, LockState::Armed, 0},
        {LockState::Locked, Event::New, LockState::Unlocked, 1},
        {LockState::Armed, Event::Clear, LockState::Armed, 0},
        {LockState::Armed, Event::FillStyle, LockState::Armed, 0},
        {LockState::Armed, Event::OpenOrSave, LockState::Armed, 0},
        {LockState::Armed, Event::MoveOverArea, LockState::Unlocked, 0},
        {LockState::Armed, Event::New, LockState::Unlocked, 0},
        {LockState::Unlocked, Event::New, LockState::Unlocked, 1},
        {LockState::Unlocked, Event::Clear, LockState::Unlocked, 1},
        {LockState::Unlocked, Event::MoveOverArea, LockState::Unlocked, 1},
        {LockState::Unlocked, Event::OpenOrSave, LockState::Unlocked, 0},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(std::string(name(row.from)) + " + " + name(row.event));
        // Gives each row a fresh window. TearDown comes first because the framework has already
        // run SetUp once, and the last SetUp here is matched by the framework's own TearDown.
        TearDown();
        SetUp();
        ASSERT_EQ(state(), LockState::Locked);
        // A fresh window is Locked, so one event reaches either other state. Getting to Unlocked
        // by New leaves FLAG at 1, which is why the Unlocked rows expect 1 unless OpenOrSave
        // clears it.
        if (row.from == LockState::Armed) apply(Event::OpenOrSave);
        if (row.from == LockState::Unlocked) apply(Event::New);
        ASSERT_EQ(state(), row.from);
        apply(row.event);
        EXPECT_EQ(state(), row.to);
        EXPECT_EQ(w().document.FLAG, row.flag);
        // The new-file title appears if New ran at either step, as the event or as the way into
        // Unlocked. Armed + MoveOverArea also ends Unlocked, but without New, so it keeps the
        // plain title.
        EXPECT_EQ(w().windowTitle(), row.event == Event::New || row.from == LockState::Unlocked
                                         ? "Новый файл - Графический редактор"
                                         : "Графический редактор");
    }
}

// The lock disables, and New enables, the eight buttons in their fixed order.
TEST_F(CommandsTest, LockTakesTheButtonsInTheirOrder) {
    const std::vector<GroupButton*> fixedOrder = {
        w().btn_pen, w().btn_ved,    w().btn_last,  w().btn_line,
        w().btn_rec, w().btn_elipse, w().btn_color, w().btn_zal};
    std::vector<GroupButton*> order;
    struct Recorder : QObject {
        // A local class can't use the function's local variables, so it reaches the list through
        // this pointer, which must be set before the first event arrives.
        std::vector<GroupButton*>* order;
        // Qt sends EnabledChange when a button's enabled state really changes, so the list shows
        // the order of the changes. The cast holds because the filter is installed on GroupButtons
        // only. Returning false lets the button handle the event as usual.
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::EnabledChange) order->push_back(static_cast<GroupButton*>(o));
            return false;
        }
    } recorder;
    recorder.order = &order;
    for (GroupButton* b : fixedOrder) b->installEventFilter(&recorder);

    w().itm1Click(nullptr);
    EXPECT_EQ(order, fixedOrder);
    order.clear();
    // Locks the window again. New must have run before, since disabling buttons that are already
    // disabled would send no events and leave the list empty.
    w().FormCreate(nullptr);
    EXPECT_EQ(order, fixedOrder);
}

TEST_F(CommandsTest, NewWhitensTheAreaAndSetsTitlePenAndTools) {
    w().mz1Click(nullptr);  // first canvas use: a black picture of the area's size
    EXPECT_TRUE(surface() == filled(796, 650, 0x000000));
    // Colours keep red in the low byte, so this is red. A pen that isn't black lets the check
    // below show that New sets it.
    w().document.canvas().Pen.Color = 0x0000FF;
    w().itm1Click(nullptr);
    EXPECT_TRUE(surface() == filled(796, 650, 0xFFFFFF));
    EXPECT_EQ(w().windowTitle(), "Новый файл - Графический редактор");
    EXPECT_EQ(w().document.canvas().Pen.Color, clBlack);
    EXPECT_EQ(w().document.canvas().Brush.Color, clWhite);
    EXPECT_TRUE(buttonsEnabled(true));
    EXPECT_FALSE(labelShown());
    EXPECT_EQ(w().document.FLAG, 1);

    // New keeps the pen mode: left in not-xor (a lost mouse-up of a shape
    // tool), the white rectangle changes no pixel.
    w().document.canvas().Pen.Mode = pmNotXor;
    w().document.canvas().Pen.Color = 0x0000FF;
    // Gives the picture something that whitening would destroy. Not-xor of the red pen on white is
    // red again: 0xFFFFFF xor 0x0000FF is 0xFFFF00, and its complement is 0x0000FF. With white,
    // the same rule gives back whatever pixel was there.
    w().document.canvas().Rectangle(10, 10, 20, 20);
    // A copy, not a reference: New works on the picture that surface() refers to, and a reference
    // would compare it with itself.
    const Surface before = surface();
    w().itm1Click(nullptr);
    EXPECT_TRUE(surface() == before);
    EXPECT_EQ(w().document.canvas().Pen.Mode, pmNotXor);
}

// A hatched brush whitens only its hatch lines: the old picture shows
// between them.
TEST_F(CommandsTest, NewAndClearWithAHatchedBrushLeaveThePictureBetweenTheLines) {
    for (auto command : {&Tf::itm1Click, &Tf::itm21Click}) {
        TearDown();
        SetUp();
        w().mz2Click(nullptr);  // grid, on the new black picture
        (w().*command)(nullptr);
        const Surface& s = surface();
        std::vector<int> rows, columns;
        // A row counts only if all its pixels are white. A row between two hatch lines is white
        // just where the vertical lines cross it, so it is left out. The columns are found the
        // same way.
        for (int y = 0; y < s.height(); ++y) {
            bool white = true;
            for (int x = 0; x < s.width(); ++x) white = white && pixel(s, x, y) == 0xFFFFFF;
            if (white) rows.push_back(y);
        }
        for (int x = 0; x < s.width(); ++x) {
            bool white = true;
            for (int y = 0; y < s.height(); ++y) white = white && pixel(s, x, y) == 0xFFFFFF;
            if (white) columns.push_back(x);
        }
        // One whole white row and column in every 8, black everywhere else.
        ASSERT_FALSE(rows.empty());
        // Ends the test on an empty list, because front() and back() below are undefined there.
        ASSERT_FALSE(columns.empty());
        // The grid may start at any offset from 0 to 7. The first line must lie within the first 8
        // pixels and the last within the last 8 (rows 642 to 649, columns 788 to 795), so with
        // steps of 8 no line can be missing at either end.
        EXPECT_LT(rows.front(), 8);
        EXPECT_LT(columns.front(), 8);
        EXPECT_GT(rows.back(), 650 - 9);
        EXPECT_GT(columns.back(), 796 - 9);
        for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i] - rows[i - 1], 8);
        for (std::size_t i = 1; i < columns.size(); ++i) EXPECT_EQ(columns[i] - columns[i - 1], 8);
        for (int y = 0; y < s.height(); ++y) {
            const bool onRow = std::find(rows.begin(), rows.end(), y) != rows.end();
            for (int x = 0; x < s.width(); ++x) {
                // Left of the first line the difference is negative, from -1 to -7, and its
                // remainder is never 0, so those pixels count as off the line.
                const bool onColumn = (x - columns.front()) % 8 == 0;
                ASSERT_EQ(pixel(s, x, y), onRow || onColumn ? 0xFFFFFFu : 0x000000u)
                    << x << "," << y;
            }
        }
    }
}

// A tool left the pen 20 wide: New's outline leaves a band along the
// borders; Clear narrows the pen first, so it whitens everything.
TEST_F(CommandsTest, WidePenLeftByAToolMakesABandWithNewButNotWithClear) {
    // The drag needs an unlocked window, so New comes first. The pencil then leaves its width in
    // the canvas pen, which the ASSERT below confirms before New is tried again.
    w().itm1Click(nullptr);
    w().btn_pen->setDown(true);
    w().setWidthValue(20);
    QTest::mousePress(w().pole, Qt::LeftButton, {}, {400, 300});
    QTest::mouseMove(w().pole, {420, 300});
    QTest::mouseRelease(w().pole, Qt::LeftButton, {}, {420, 300});
    ASSERT_EQ(w().document.canvas().Pen.Width, 20);

    w().itm1Click(nullptr);
    const Surface& s = surface();
    // The band is 20 wide, centred on the outline 5 pixels outside the
    // picture: black along every edge, white well inside.
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) {
            // Distance to the nearest border, 0 on the edge itself. A 20 wide pen centred 5 pixels
            // outside reaches about 10 - 5 = 5 pixels in, so 0 to 2 must be black and 8 or more
            // white. Distances 3 to 7 are left unchecked, as the exact limit depends on how an
            // even width is centred.
            const int edge = std::min({x, y, 795 - x, 649 - y});
            if (edge <= 2) {
                ASSERT_EQ(pixel(s, x, y), 0x000000u) << x << "," << y;
            } else if (edge >= 8) {
                ASSERT_EQ(pixel(s, x, y), 0xFFFFFFu) << x << "," << y;
            }
        }
    // New keeps the width, so the Clear below really starts from a wide pen.
    EXPECT_EQ(w().document.canvas().Pen.Width, 20);

    w().itm21Click(nullptr);
    EXPECT_TRUE(surface() == filled(796, 650, 0xFFFFFF));
    EXPECT_EQ(w().document.canvas().Pen.Width, 1);
}

TEST_F(CommandsTest, NewAndClearKeepThePictureSize) {
    // Larger than the area: the rectangle from (-5, -5) to (801, 655)
    // whitens its part, its width-1 outline runs along column 800 and row
    // 654, the rest stays. Clear leaves the lock alone.
    replacePicture(filled(1000, 800, 0x0000FF));
    // Clear draws its outline in the current pen colour, so green makes the outline visible
    // against both the white and the red.
    w().document.canvas().Pen.Color = 0x00FF00;
    w().itm21Click(nullptr);
    Surface expected = filled(1000, 800, 0x0000FF);
    // The rectangle's right and bottom coordinates are exclusive, so 801 and 655 put the outline
    // on column 800 and row 654. Its left and top sides, at -5, fall outside the picture.
    for (int y = 0; y <= 654; ++y)
        for (int x = 0; x <= 800; ++x)
            expected.row(y)[x] = 0xFF000000u | RgbToPixel(x == 800 || y == 654 ? 0x00FF00 : 0xFFFFFF);
    EXPECT_TRUE(surface() == expected);
    EXPECT_EQ(w().windowTitle(), "Графический редактор");
    EXPECT_TRUE(buttonsEnabled(false));
    EXPECT_TRUE(labelShown());

    // Smaller: all of it turns white.
    replacePicture(filled(400, 300, 0x0000FF));
    // The rectangle doesn't shrink with the picture. On 400 x 300 the whole outline lies outside,
    // and only the white inside shows.
    w().itm1Click(nullptr);
    EXPECT_TRUE(surface() == filled(400, 300, 0xFFFFFF));
}

TEST_F(CommandsTest, NewOnAnEmptyPictureStillSetsTheTitleAndUnlocks) {
    replacePicture(Surface());
    w().itm1Click(nullptr);
    // New must leave the picture empty and not put one of the area's size in its place.
    EXPECT_TRUE(surface() == Surface());
    EXPECT_EQ(w().windowTitle(), "Новый файл - Графический редактор");
    EXPECT_TRUE(buttonsEnabled(true));
    EXPECT_FALSE(labelShown());
}

TEST_F(CommandsTest, ExitEndsTheProgram) {
    w().itm4->trigger();
    // The end is counted, not carried out, so the test is still running to read the counter.
    EXPECT_EQ(programEnds, 1);
}

TEST_F(CommandsTest, FillStylesSetOnlyTheBrushStyle) {
    const struct {
        // A pointer to a member, looked up in the window when the row is used.
        QAction* Tf::*item;
        TBrushStyle style;
    } table[] = {{&Tf::mz2, bsCross}, {&Tf::mz3, bsVertical}, {&Tf::mz4, bsHorizontal},
                 {&Tf::mz1, bsSolid}};
    // Each style differs from the one before it, so from the second row on a command that did
    // nothing would fail its check.
    for (const auto& row : table) {
        (w().*row.item)->trigger();
        EXPECT_EQ(w().document.canvas().Brush.Style, row.style);
    }
    // Choosing styles draws nothing: the picture is still the black one made at first use.
    EXPECT_TRUE(surface() == filled(796, 650, 0x000000));
    EXPECT_EQ(w().document.canvas().Brush.Color, clWhite);
    EXPECT_EQ(w().document.canvas().Pen.Color, clBlack);
}

// ---- The colour commands

class ColourCommandsTest : public CommandsTest {
protected:
    // Answers the next chooser: picks `rgb` and confirms, or cancels.
    std::shared_ptr<bool> answerChooser(std::optional<QColor> pick) {
        // Must be called before the command that opens the dialog, because the answer has to be
        // waiting when the dialog appears. The lambda runs later, so it holds its own copy of
        // `pick`. The returned flag tells the test that the answer was given.
        return whenShown([pick](QWidget* modal) {
            auto* chooser = qobject_cast<QColorDialog*>(modal);
            ASSERT_NE(chooser, nullptr);
            if (pick) {
                chooser->setCurrentColor(*pick);
                chooser->accept();
            } else {
                chooser->reject();
            }
        });
    }
};

TEST_F(ColourCommandsTest, BothRoutesCopyTheDialogsColourConfirmedOrNot) {
    // A never-confirmed pen dialog gives clDefault; the first use makes the picture.
    auto answered = answerChooser(std::nullopt);
    w().mi2->trigger();
    EXPECT_TRUE(*answered);
    EXPECT_EQ(w().document.canvas().Pen.Color, clDefault);
    EXPECT_TRUE(surface() == filled(796, 650, 0x000000));

    answered = answerChooser(QColor(255, 0, 0));
    w().btn_colorClick(nullptr);
    EXPECT_TRUE(*answered);
    // QColor(255, 0, 0) becomes 0x0000FF, red in the low byte. Below, blue becomes 0xFF0000.
    EXPECT_EQ(w().ColorDialog.Color, 0x0000FF);
    EXPECT_EQ(w().document.canvas().Pen.Color, 0x0000FF);

    // New sets the pen black; a cancelled run puts the dialog's red back.
    w().itm1Click(nullptr);
    answered = answerChooser(std::nullopt);
    w().mi2Click(nullptr);
    EXPECT_TRUE(*answered);
    EXPECT_EQ(w().document.canvas().Pen.Color, 0x0000FF);

    // The fill colour: New left the brush white; the fill dialog holds black.
    answered = answerChooser(std::nullopt);
    w().mi1->trigger();
    EXPECT_TRUE(*answered);
    EXPECT_EQ(w().document.canvas().Brush.Color, clBlack);
    answered = answerChooser(QColor(0, 0, 255));
    w().btn_zalClick(nullptr);
    EXPECT_TRUE(*answered);
    EXPECT_EQ(w().ColorDialog1.Color, 0xFF0000);
    EXPECT_EQ(w().document.canvas().Brush.Color, 0xFF0000);
    // The two dialogs keep separate colours: choosing a fill colour leaves the pen dialog's red.
    EXPECT_EQ(w().ColorDialog.Color, 0x0000FF);
}

// "Перо" belongs to the tool group: clicking it raises the pencil before the
// chooser opens. The context menu's route leaves the tool alone.
TEST_F(ColourCommandsTest, ToolbarRouteRaisesTheToolContextMenuRouteKeepsIt) {
    w().itm1Click(nullptr);
    w().btn_pen->setDown(true);
    // Both start at the opposite of what is expected, so the checks fail if the lambda never runs.
    bool penDownWhileChoosing = true, colorDownWhileChoosing = false;
    auto answered = whenShown([&](QWidget* modal) {
        penDownWhileChoosing = w().btn_pen->isDown();
        colorDownWhileChoosing = w().btn_color->isDown();
        static_cast<QDialog*>(modal)->reject();
    });
    // A real click, because calling btn_colorClick directly would skip the button group's part,
    // which raises the pencil.
    click(w().btn_color, w().btn_color->rect().center());
    EXPECT_TRUE(*answered);
    EXPECT_FALSE(penDownWhileChoosing);
    EXPECT_TRUE(colorDownWhileChoosing);
    EXPECT_FALSE(w().btn_pen->isDown());
    EXPECT_TRUE(w().btn_color->isDown());
    EXPECT_EQ(w().document.canvas().Pen.Color, clDefault);

    w().btn_pen->setDown(true);
    auto menuAnswered = whenShown(
        [&](QWidget* menu) {
            // Prepared inside the menu's callback, before the click that opens the chooser. This
            // replaces the flag of the first route, which is already true.
            answered = answerChooser(QColor(0, 128, 0));
            auto* popup = static_cast<QMenu*>(menu);
            QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(w().mi2).center());
        },
        true);
    click(w().pole, {200, 200}, Qt::RightButton);
    // Wait for the menu first. Until its callback has run, `answered` is still the toolbar route's
    // flag, and the next wait would pass at once.
    ASSERT_TRUE(waitFor([&] { return *menuAnswered; }));
    ASSERT_TRUE(waitFor([&] { return *answered; }));
    EXPECT_TRUE(w().btn_pen->isDown());
    EXPECT_FALSE(w().btn_color->isDown());
    EXPECT_EQ(w().document.canvas().Pen.Color, 0x008000);
}
