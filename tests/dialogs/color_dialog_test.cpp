// The colour dialog components run Qt's real chooser; a timer inside the
// chooser's loop reads what it offers, changes it and answers it.
#include <QColorDialog>
#include <QTest>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "color_dialog.h"
#include "modal_driver.h"

namespace {

// QColor::name() gives lower-case #rrggbb and leaves out the alpha, so the colours expected in
// these tests are written in that form.
std::string Hex(const QColor& c) { return c.name().toStdString(); }

// What the chooser showed: its colour and its 16 custom offered, as #rrggbb.
struct Shown {
    std::string colour;
    std::vector<std::string> custom;
};

// Qt numbers its custom colours down the columns of its two rows of eight;
// the dialog's slots A to P run along the rows (see CustomSlotsRunAlongTheRows).
int QtIndex(int slot) { return slot % 8 * 2 + slot / 8; }

// Writes to Qt's static table of custom colours, which the whole process shares, and not to a
// chooser or a TColorDialog. Slot 5 (F) goes to Qt's index 10, slot 8 (I) to index 1.
void SetSlot(int slot, const QColor& colour) {
    QColorDialog::setCustomColor(QtIndex(slot), colour);
}

// Only the current colour comes from `chooser`; the custom ones come from Qt's shared table. Call
// it while the dialog under test has its chooser open, or the table may hold what another run left
// there.
Shown ShownBy(QColorDialog* chooser) {
    Shown shown{Hex(chooser->currentColor()), {}};
    for (int slot = 0; slot < 16; ++slot)
        shown.custom.push_back(Hex(QColorDialog::customColor(QtIndex(slot))));
    return shown;
}

// Runs the dialog, records what the chooser showed and cancels it.
Shown Peek(TColorDialog& dialog) {
    Shown shown;
    // The driver must exist before Execute(), which does not return until the chooser closes; the
    // driver's timer fires inside that loop.
    WhenShown<QColorDialog> driver([&](QColorDialog* chooser) {
        shown = ShownBy(chooser);
        Press(chooser, QDialogButtonBox::Cancel);
    });
    EXPECT_FALSE(dialog.Execute());
    return shown;
}

// The values are hex in the order blue, green, red: ColorB=000080 has red 0x80 and shows as
// #800000. Entries Q to T have no slot in the chooser.
const QStringList kInitialEntries = {
    "ColorA=000000", "ColorB=000080", "ColorC=008000", "ColorD=008080", "ColorE=800000",
    "ColorF=800080", "ColorG=808000", "ColorH=808080", "ColorI=C0C0C0", "ColorJ=0000FF",
    "ColorK=00FF00", "ColorL=00FFFF", "ColorM=FF0000", "ColorN=FF00FF", "ColorO=FFFF00",
    "ColorP=FFFFFF", "ColorQ=C0DCC0", "ColorR=F0CAA6", "ColorS=F0FBFF", "ColorT=A4A0A0"};

// The offered the initial entries offer, as red-green-blue.
const std::vector<std::string> kInitialSlots = {
    "#000000", "#800000", "#008000", "#808000", "#000080", "#800080", "#008080", "#808080",
    "#c0c0c0", "#ff0000", "#00ff00", "#ffff00", "#0000ff", "#ff00ff", "#00ffff", "#ffffff"};

// The indexes count from 0 for ColorA, so {15, ...} is ColorP. A slot without a usable entry is
// expected black.
std::vector<std::string> BlackSlotsExcept(std::vector<std::pair<int, std::string>> set) {
    std::vector<std::string> offered(16, "#000000");
    for (const auto& [index, colour] : set) offered[static_cast<std::size_t>(index)] = colour;
    return offered;
}

}  // namespace

TEST(ColorDialog, StartsWithItsColourAndTheTwentyEntries) {
    TColorDialog pen(nullptr, clDefault);
    TColorDialog fill(nullptr, clBlack);
    EXPECT_EQ(pen.Color, 0x20000000);
    EXPECT_EQ(fill.Color, 0);
    EXPECT_EQ(pen.CustomColors, kInitialEntries);
    EXPECT_EQ(fill.CustomColors, kInitialEntries);
}

struct ColourCase {
    // Becomes the end of the test's name, so it must be unique in its suite and hold only letters,
    // digits and underscores.
    const char* name;
    TColor color;
    const char* shown;
};

// GoogleTest finds this by argument lookup and prints the name in place of the struct's raw bytes.
void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class ChooserColour : public testing::TestWithParam<ColourCase> {};

// A TColor holds red in its lowest byte: 0x00123456 has red 0x56, green 0x34 and blue 0x12, so it
// shows as #563412. The last check matters for clDefault, which shows as black but must not turn
// into 0 when the chooser is cancelled.
TEST_P(ChooserColour, OpensWithTheDialogColourAsRgb) {
    TColorDialog dialog(nullptr, GetParam().color);
    EXPECT_EQ(Peek(dialog).colour, GetParam().shown);
    EXPECT_EQ(dialog.Color, GetParam().color);
}

INSTANTIATE_TEST_SUITE_P(
    Colours, ChooserColour,
    testing::Values(ColourCase{"clDefault", clDefault, "#000000"},
                    ColourCase{"red", 0x000000FF, "#ff0000"},
                    ColourCase{"blue", 0x00FF0000, "#0000ff"},
                    ColourCase{"mixed", 0x00123456, "#563412"},
                    ColourCase{"systemColourBit", clInvalid, "#000000"}),
    [](const auto& p) { return std::string(p.param.name); });

struct EntriesCase {
    const char* name;
    QStringList entries;
    std::vector<std::string> offered;
};

void PrintTo(const EntriesCase& c, std::ostream* os) { *os << c.name; }

class CustomSlots : public testing::TestWithParam<EntriesCase> {};

// The entries must read back exactly as assigned, malformed ones included: showing and cancelling
// the chooser does not tidy the list.
TEST_P(CustomSlots, ComeFromEntriesColorAToColorP) {
    TColorDialog dialog(nullptr, clBlack);
    dialog.CustomColors = GetParam().entries;
    EXPECT_EQ(Peek(dialog).custom, GetParam().offered);
    EXPECT_EQ(dialog.CustomColors, GetParam().entries);
}

// A name counts only if it is exactly "Color" and one capital from A to P, with no spaces. The
// value must be hex digits alone and fit in 32 bits: 100000000 is refused, while 0000000000FF
// passes, since leading zeros add nothing. The low 24 bits are then read as blue, green, red, so
// "f" is red 0x0F and FF123456 gives #563412. A later entry overrides an earlier one only if its
// value is valid: ColorF=zz leaves the red set before it.
INSTANTIATE_TEST_SUITE_P(
    Entries, CustomSlots,
    testing::Values(
        EntriesCase{"Initial", kInitialEntries, kInitialSlots},
        EntriesCase{"MalformedNames",
                    {"ColorAA=0000FF", "Color=0000FF", "colorA=0000FF", "Colora=0000FF",
                     "XColorB=0000FF", "ColorB", "ColorC =0000FF", " ColorD=0000FF",
                     "ColorQ=0000FF", "ColorZ=0000FF", "Color1=0000FF", "=0000FF", ""},
                    BlackSlotsExcept({})},
        EntriesCase{"NonHexValues",
                    {"ColorA=", "ColorB=12G", "ColorC=$FF", "ColorD=0xFF", "ColorE= FF",
                     "ColorF=-1", "ColorG=100000000", "ColorH=FF=00", "ColorI=FF "},
                    BlackSlotsExcept({})},
        EntriesCase{"HexDigitsOfEitherCaseAndAnyCount",
                    {"ColorB=00ff00", "ColorC=f", "ColorD=0000000000FF", "ColorE=aBcDeF",
                     "ColorF=FF123456"},
                    BlackSlotsExcept({{1, "#00ff00"}, {2, "#0f0000"}, {3, "#ff0000"},
                                      {4, "#efcdab"}, {5, "#563412"}})},
        EntriesCase{"FewerThanSixteenInAnyOrder",
                    {"ColorP=FF0000", "ColorC=0000FF"},
                    BlackSlotsExcept({{15, "#0000ff"}, {2, "#ff0000"}})},
        EntriesCase{"LaterEntriesOverrideEarlierOnes",
                    {"ColorE=0000FF", "ColorE=00FF00", "ColorF=0000FF", "ColorF=zz"},
                    BlackSlotsExcept({{4, "#00ff00"}, {5, "#ff0000"}})},
        EntriesCase{"Empty", {}, BlackSlotsExcept({})}),
    [](const auto& p) { return std::string(p.param.name); });

// Clicking a custom cell makes its colour the current one: the top row holds
// ColorA to ColorH, the bottom row ColorI to ColorP.
TEST(ColorDialog, CustomSlotsRunAlongTheRows) {
    TColorDialog dialog(nullptr, clBlack);
    std::vector<std::pair<QPoint, std::string>> clicked;
    WhenShown<QColorDialog> driver([&](QColorDialog* chooser) {
        QWidget* well = nullptr;  // the custom colours: the lower of Qt's two wells
        for (auto* w : chooser->findChildren<QWidget*>())
            if (QString(w->metaObject()->className()) == "QWellArray" &&
                (!well || w->y() > well->y()))
                well = w;
        // A failed ASSERT leaves only this lambda; WhenShown then reports the chooser as still
        // open and rejects it, so Execute() returns.
        ASSERT_NE(well, nullptr);
        const int cellWidth = well->width() / 8, cellHeight = well->height() / 2;
        // Each point is (column, row), and the click lands in the middle of the cell. (6, 1) is
        // slot 1 * 8 + 6 = 14, ColorO.
        for (const QPoint cell : {QPoint(1, 0), QPoint(7, 0), QPoint(0, 1), QPoint(6, 1)}) {
            QTest::mouseClick(well, Qt::LeftButton, {},
                              QPoint(cell.x() * cellWidth + cellWidth / 2,
                                     cell.y() * cellHeight + cellHeight / 2));
            // Read after each click, since the next one replaces the current colour.
            clicked.emplace_back(cell, Hex(chooser->currentColor()));
        }
        Press(chooser, QDialogButtonBox::Cancel);
    });
    dialog.Execute();
    const std::vector<std::pair<QPoint, std::string>> expected = {
        {QPoint(1, 0), "#800000"},  // ColorB maroon
        {QPoint(7, 0), "#808080"},  // ColorH grey
        {QPoint(0, 1), "#c0c0c0"},  // ColorI silver
        {QPoint(6, 1), "#00ffff"},  // ColorO aqua
    };
    EXPECT_EQ(clicked, expected);
}

// The user picks a colour and adds two custom colours, then confirms.
TEST(ColorDialog, OkTakesTheColourAndRewritesTheFirstSixteenEntries) {
    TColorDialog dialog(nullptr, clDefault);
    WhenShown<QColorDialog> driver([](QColorDialog* chooser) {
        chooser->setCurrentColor(QColor(0x12, 0x34, 0x56));
        QPushButton* add = nullptr;
        for (auto* button : chooser->findChildren<QPushButton*>())
            if (button->text().contains("Custom")) add = button;
        ASSERT_NE(add, nullptr);
        add->click();  // the current colour into the first custom slot
        SetSlot(5, QColor(0xAB, 0xCD, 0xEF));
        // Differs from the colour just stored in the first slot, so the test can tell the
        // confirmed colour from the custom one.
        chooser->setCurrentColor(QColor(255, 0, 0));
        Press(chooser, QDialogButtonBox::Ok);
    });
    EXPECT_TRUE(dialog.Execute());

    EXPECT_EQ(dialog.Color, 0x000000FF);
    // Entries Q to T, past the sixteen slots, are expected unchanged. The two new colours are
    // written blue first: #123456 becomes 563412 and #abcdef becomes EFCDAB.
    QStringList expected = kInitialEntries;
    expected[0] = "ColorA=563412";
    expected[5] = "ColorF=EFCDAB";
    EXPECT_EQ(dialog.CustomColors, expected);

    // Offered again at the next run, which starts from the confirmed red.
    std::vector<std::string> offered = kInitialSlots;
    offered[0] = "#123456";
    offered[5] = "#abcdef";
    const Shown again = Peek(dialog);
    EXPECT_EQ(again.colour, "#ff0000");
    EXPECT_EQ(again.custom, offered);
}

// Slots are read by name but written back by position. ColorC at position 0 still fills slot 2,
// yet on OK position 0 becomes ColorA; "Note=kept?" at position 1 gives way to ColorB, and the
// list grows from three entries to sixteen.
TEST(ColorDialog, OkRewritesEntriesByPositionAndAppendsToAShortList) {
    TColorDialog dialog(nullptr, clBlack);
    dialog.CustomColors = {"ColorC=ff0000", "Note=kept?", "ColorA=0000FF"};
    WhenShown<QColorDialog> driver(
        [](QColorDialog* chooser) { Press(chooser, QDialogButtonBox::Ok); });
    EXPECT_TRUE(dialog.Execute());

    QStringList expected;
    // Slots that had no entry are written out as black, and hex digits come back in upper case, so
    // ff0000 returns as FF0000.
    for (char letter = 'A'; letter <= 'P'; ++letter)
        expected << QString("Color%1=000000").arg(QChar(letter));
    expected[0] = "ColorA=0000FF";
    expected[2] = "ColorC=FF0000";
    EXPECT_EQ(dialog.CustomColors, expected);
    EXPECT_EQ(dialog.Color, 0);
}

TEST(ColorDialog, EntriesAfterTheSixteenthStayAsTheyWere) {
    TColorDialog dialog(nullptr, clBlack);
    QStringList entries = kInitialEntries;
    // These become entries 21 and 22. The first still overrides slot 2 when the list is read,
    // because its name matches; on OK the slot's green goes into the second entry, and both added
    // entries stay in place.
    entries << "ColorB=00FF00" << "odd entry";
    dialog.CustomColors = entries;
    WhenShown<QColorDialog> driver(
        [](QColorDialog* chooser) { Press(chooser, QDialogButtonBox::Ok); });
    EXPECT_TRUE(dialog.Execute());

    QStringList expected = entries;
    expected[1] = "ColorB=00FF00";  // slot 2 came from entry 21
    EXPECT_EQ(dialog.CustomColors, expected);
}

// Cancel and the window's close button both leave the dialog as it was,
// however the user changed the chooser first.
class Abandon : public testing::TestWithParam<bool> {};

TEST_P(Abandon, ChangesNothing) {
    const bool viaClose = GetParam();
    TColorDialog dialog(nullptr, 0x00808080);
    dialog.CustomColors = {"ColorB=0000FF", "ColorZ=1"};
    const QStringList before = dialog.CustomColors;
    WhenShown<QColorDialog> driver([viaClose](QColorDialog* chooser) {
        chooser->setCurrentColor(QColor(0, 255, 0));
        // This changes Qt's shared table at once, and cancelling does not undo it. The last check
        // therefore passes only if the next run loads the slots from the dialog's own entries
        // again.
        SetSlot(0, QColor(1, 2, 3));
        if (viaClose)
            chooser->close();
        else
            Press(chooser, QDialogButtonBox::Cancel);
    });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.Color, 0x00808080);
    EXPECT_EQ(dialog.CustomColors, before);

    // The custom colour defined in the abandoned run is not offered again.
    EXPECT_EQ(Peek(dialog).custom, BlackSlotsExcept({{1, "#ff0000"}}));
}

INSTANTIATE_TEST_SUITE_P(Ways, Abandon, testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Close" : "Cancel"; });

// Both dialogs go through the one table Qt keeps for the process, so each run must fill it from
// its own CustomColors. The runs alternate so that each dialog opens after the other has changed
// the table.
TEST(ColorDialog, TheTwoDialogsNeverShareCustomColours) {
    TColorDialog pen(nullptr, clDefault);
    TColorDialog fill(nullptr, clBlack);

    WhenShown<QColorDialog> definePen([](QColorDialog* chooser) {
        SetSlot(0, QColor(10, 20, 30));
        Press(chooser, QDialogButtonBox::Ok);
    });
    ASSERT_TRUE(pen.Execute());

    EXPECT_EQ(Peek(fill).custom, kInitialSlots);

    // A driver acts on one dialog only, as its polling stops once it has run. definePen is still
    // in scope here but leaves this chooser to defineFill.
    WhenShown<QColorDialog> defineFill([](QColorDialog* chooser) {
        SetSlot(1, QColor(40, 50, 60));
        Press(chooser, QDialogButtonBox::Ok);
    });
    ASSERT_TRUE(fill.Execute());

    std::vector<std::string> penSlots = kInitialSlots;
    // Decimal 10, 20, 30 is 0a, 14, 1e in hex; 40, 50, 60 below is 28, 32, 3c.
    penSlots[0] = "#0a141e";
    std::vector<std::string> fillSlots = kInitialSlots;
    fillSlots[1] = "#28323c";
    EXPECT_EQ(Peek(pen).custom, penSlots);
    EXPECT_EQ(Peek(fill).custom, fillSlots);
}

// The chooser belongs to the active window, or to the dialog's owner when no
// window of the program is active.
TEST(ColorDialog, ChooserBelongsToTheActiveWindowElseTheOwner) {
    QWidget owner;
    TColorDialog dialog(&owner, clBlack);

    // A marker that is neither null nor a real widget, so the check fails if the action never
    // stores a parent. It is only compared, never dereferenced.
    QWidget* parent = reinterpret_cast<QWidget*>(1);
    WhenShown<QColorDialog> first([&](QColorDialog* chooser) {
        parent = chooser->parentWidget();
        chooser->reject();
    });
    // The first half needs this to hold: `owner` is never shown, and a window left active by
    // something else would become the parent instead.
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    dialog.Execute();
    EXPECT_EQ(parent, &owner);

    QWidget other;
    other.show();
    other.activateWindow();
    // Activation arrives through the event loop, so without this wait the chooser could open
    // before `other` counts as active and get the owner as its parent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    WhenShown<QColorDialog> second([&](QColorDialog* chooser) {
        parent = chooser->parentWidget();
        chooser->reject();
    });
    dialog.Execute();
    EXPECT_EQ(parent, &other);
}
