// How the drawing area reports the mouse: what reaches the three handlers,
// with which coordinates, and when the context menu opens.
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>

#include "bmp.h"
#include "width_box.h"
#include "window_fixture.h"

namespace {

struct Report {
    char kind;  // 'd'own, 'm'ove, 'u'p, 'P'opup opened
    QPoint pos;
    bool operator==(const Report&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Report& r) {
    return os << r.kind << "(" << r.pos.x() << "," << r.pos.y() << ")";
}

}  // namespace

class MouseTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        QObject::connect(w().pole, &DrawingArea::mouseDown,
                         [this](int x, int y) { reports.push_back({'d', {x, y}}); });
        QObject::connect(w().pole, &DrawingArea::mouseMove,
                         [this](int x, int y) { reports.push_back({'m', {x, y}}); });
        QObject::connect(w().pole, &DrawingArea::mouseUp,
                         [this](int x, int y) { reports.push_back({'u', {x, y}}); });
    }
    // Closes the context menu once it opens, noting where it opened.
    std::shared_ptr<bool> dismissMenu() {
        return whenShown(
            [this](QWidget* menu) {
                reports.push_back({'P', menu->pos()});
                EXPECT_EQ(menu, w().PopupMenu1);
                menu->close();
            },
            true);
    }
    QPoint global(QPoint areaPos) { return w().pole->mapToGlobal(areaPos); }
    std::vector<Report> reports;
};

TEST_F(MouseTest, MovesArriveWithOrWithoutAButtonOverTheArea) {
    QTest::mouseMove(w().pole, {10, 20});
    QTest::mouseMove(w().pole, {795, 649});
    EXPECT_EQ(reports, (std::vector<Report>{{'m', {10, 20}}, {'m', {795, 649}}}));
}

TEST_F(MouseTest, LeftDragOutOfTheWindowKeepsDelivering) {
    QTest::mousePress(w().pole, Qt::LeftButton, {}, {10, 10});
    QTest::mouseMove(w().pole, {-30, -40});
    QTest::mouseMove(w().pole, {900, 700});
    QTest::mouseRelease(w().pole, Qt::LeftButton, {}, {901, 702});
    QTest::mouseMove(w().pole, {950, 720});  // capture has ended
    EXPECT_EQ(reports, (std::vector<Report>{{'d', {10, 10}},
                                            {'m', {-30, -40}},
                                            {'m', {900, 700}},
                                            {'u', {901, 702}}}));
}

TEST_F(MouseTest, RightClickReportsDownAndUpThenOpensTheMenuAtThePointer) {
    auto menu = dismissMenu();
    click(w().pole, {300, 200}, Qt::RightButton);
    EXPECT_TRUE(*menu);
    EXPECT_EQ(reports, (std::vector<Report>{{'d', {300, 200}},
                                            {'u', {300, 200}},
                                            {'P', global({300, 200})}}));
}

TEST_F(MouseTest, RightDragReleasedOutsideTheAreaReportsNothingMore) {
    QTest::mousePress(w().pole, Qt::RightButton, {}, {5, 5});
    QTest::mouseMove(w().pole, {5, -20});  // over the toolbar
    QTest::mouseRelease(w().pole, Qt::RightButton, {}, {5, -20});
    QTest::qWait(20);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(reports, (std::vector<Report>{{'d', {5, 5}}}));
}

TEST_F(MouseTest, ButtonPressedElsewhereAndReleasedOverTheAreaReportsMovesAndUp) {
    auto menu = dismissMenu();
    const QPoint onToolbar(600, 13);
    QTest::mousePress(w().TB, Qt::RightButton, {}, onToolbar);
    QTest::mouseMove(w().pole, {100, 100});
    QTest::mouseRelease(w().pole, Qt::RightButton, {}, {100, 100});
    EXPECT_TRUE(*menu);
    EXPECT_EQ(reports, (std::vector<Report>{{'m', {100, 100}},
                                            {'u', {100, 100}},
                                            {'P', global({100, 100})}}));
}

TEST_F(MouseTest, LeftPressElsewhereKeepsItsMovesAndRelease) {
    QTest::mousePress(w().TB, Qt::LeftButton, {}, {600, 13});
    QTest::mouseMove(w().pole, {100, 100});
    QTest::mouseRelease(w().pole, Qt::LeftButton, {}, {100, 100});
    EXPECT_EQ(reports, std::vector<Report>{});
}

TEST_F(MouseTest, MiddleClickOpensNoMenuAndToolbarClicksReachNothing) {
    click(w().pole, {40, 50}, Qt::MiddleButton);
    click(w().TB, {600, 13}, Qt::RightButton);
    click(w().TB, {600, 13});
    click(w().lbl, {10, 10});
    click(w().btn_pen, {10, 10});  // disabled
    QTest::qWait(20);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(reports, (std::vector<Report>{{'d', {40, 50}},
                                            {'u', {40, 50}}}));
}

TEST_F(MouseTest, EveryPressOfADoubleClickIsAMouseDown) {
    QTest::mousePress(w().pole, Qt::LeftButton, {}, {7, 8});
    QTest::mouseRelease(w().pole, Qt::LeftButton, {}, {7, 8});
    QTest::mouseDClick(w().pole, Qt::LeftButton, {}, {7, 8});  // the second press
    QTest::mouseRelease(w().pole, Qt::LeftButton, {}, {7, 8});
    const Report down{'d', {7, 8}}, up{'u', {7, 8}};
    EXPECT_EQ(reports, (std::vector<Report>{down, up, down, up}));
}

// ---- Through the window's handlers to the picture

TEST_F(MouseTest, RightClickWithThePencilDrawsBeforeTheMenuOpens) {
    w().itm1Click(nullptr);
    w().btn_pen->setDown(true);
    std::uint32_t underPointer = 0;
    auto menu = whenShown(
        [&](QWidget* shown) {
            underPointer = pixel(w().document.canvas().surface(), 300, 200);
            shown->close();
        },
        true);
    click(w().pole, {300, 200}, Qt::RightButton);
    ASSERT_TRUE(*menu);
    EXPECT_EQ(underPointer, 0x000000u);

    Surface expected = filled(796, 650, 0xFFFFFF);
    expected.row(200)[300] = 0xFF000000u;
    EXPECT_TRUE(w().document.canvas().surface() == expected);
}

TEST_F(MouseTest, PencilDragOutOfTheAreaDrawsUpToTheEdge) {
    w().itm1Click(nullptr);
    w().btn_pen->setDown(true);
    QTest::mousePress(w().pole, Qt::LeftButton, {}, {780, 100});
    QTest::mouseMove(w().pole, {830, 100});
    QTest::mouseRelease(w().pole, Qt::LeftButton, {}, {830, 100});
    Surface expected = filled(796, 650, 0xFFFFFF);
    for (int x = 780; x < 796; ++x) expected.row(100)[x] = 0xFF000000u;
    EXPECT_TRUE(w().document.canvas().surface() == expected);
}

// ---- Real input through the window, routed by Qt as the mouse is

namespace {

// Closes every menu that opens while it lives, noting it in `reports`: 'P'
// at its position for the area's context menu, 'E' for any other menu.
class MenuCloser {
public:
    MenuCloser(std::vector<Report>& reports, QMenu* areaMenu) {
        QObject::connect(&timer_, &QTimer::timeout, [&reports, areaMenu] {
            if (QWidget* menu = QApplication::activePopupWidget()) {
                reports.push_back({menu == areaMenu ? 'P' : 'E', menu->pos()});
                menu->close();
            }
        });
        timer_.start(2);
    }

private:
    QTimer timer_;
};

}  // namespace

class RoutedMouseTest : public MouseTest {
protected:
    void TearDown() override {
        // Nothing stays held for the next test.
        for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton})
            if (QTestPrivate::qtestMouseButtons & b) QTest::mouseRelease(window(), b, {}, {1, 1});
        MouseTest::TearDown();
    }
    QWindow* window() { return w().windowHandle(); }
    // `p` in the coordinates of `on` (the area by default) as a window point.
    QPoint at(QPoint p, QWidget* on = nullptr) { return (on ? on : w().pole)->mapTo(&w(), p); }
    void press(Qt::MouseButton b, QPoint p, QWidget* on = nullptr) {
        QTest::mousePress(window(), b, {}, at(p, on));
    }
    void release(Qt::MouseButton b, QPoint p, QWidget* on = nullptr) {
        QTest::mouseRelease(window(), b, {}, at(p, on));
    }
    void moveTo(QPoint p, QWidget* on = nullptr) { QTest::mouseMove(window(), at(p, on)); }

    // During a left drag, a right click at (410, 300): the context menu
    // opens, takes the left release at (200, 500), and Escape closes it.
    void rightClickWhoseMenuTakesTheLeftRelease() {
        auto menu = whenShown(
            [&](QWidget* popup) {
                reports.push_back({'P', popup->pos()});
                moveTo({200, 500});
                release(Qt::LeftButton, {200, 500});
                QTest::keyClick(popup, Qt::Key_Escape);
            },
            true);
        press(Qt::RightButton, {410, 300});
        release(Qt::RightButton, {410, 300});
        EXPECT_TRUE(*menu);
    }
    // A right drag from (700, 300) out of the window, released there, and
    // then moves over the area with no button held.
    void rightDragOutOfTheWindowThenMovesBack() {
        moveTo({700, 300});
        press(Qt::RightButton, {700, 300});
        moveTo({760, 300});
        moveTo({900, 300});  // outside the window
        moveTo({900, 400});
        release(Qt::RightButton, {900, 400});
        moveTo({700, 400});
        moveTo({600, 400});
    }
    // Waits for the menu closer's timer to run.
    void settle() { QTest::qWait(20); }
};

// However a left drag's capture ends without the area getting the release,
// the capture ends: a right drag afterwards that leaves the area reports
// neither its moves nor its release outside it, so the area still thinks a
// button is down and the next moves over it draw.
TEST_F(RoutedMouseTest, ACaptureEndsHoweverTheLeftReleaseIsLost) {
    const struct {
        const char* way;
        std::function<void()> loseTheRelease;
        std::vector<Report> reported;
    } ways[] = {
        {"the context menu takes the release", [&] { rightClickWhoseMenuTakesTheLeftRelease(); },
         {{'d', {410, 300}},
          {'u', {410, 300}},
          {'P', global({410, 300})}}},
        {"a modal dialog takes the release",
         [&] {
             QDialog dialog(&w());
             dialog.setModal(true);
             dialog.setGeometry(w().geometry().center().x(), w().geometry().center().y(), 100, 80);
             dialog.show();
             ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
             QTest::mouseRelease(dialog.windowHandle(), Qt::LeftButton, {}, {10, 10});
             dialog.close();
         },
         {}},
        {"the window loses activation before the release",
         [&] {
             QWidget other;
             other.setGeometry(10, 10, 100, 80);
             other.show();
             other.activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
             moveTo({-400, -20});
             release(Qt::LeftButton, {-400, -20});
             other.close();
         },
         {}},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        w().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w()));
        reports.clear();
        moveTo({400, 300});
        press(Qt::LeftButton, {400, 300});
        moveTo({410, 300});
        way.loseTheRelease();
        ASSERT_FALSE(QTestPrivate::qtestMouseButtons & Qt::LeftButton);

        rightDragOutOfTheWindowThenMovesBack();
        std::vector<Report> expected{{'m', {400, 300}}, {'d', {400, 300}},
                                     {'m', {410, 300}}};
        expected.insert(expected.end(), way.reported.begin(), way.reported.end());
        expected.insert(expected.end(), {{'m', {700, 300}},
                                         {'d', {700, 300}},
                                         {'m', {760, 300}},
                                         {'m', {700, 400}},
                                         {'m', {600, 400}}});
        EXPECT_EQ(reports, expected);
    }
}

// The same through the pencil: the stroke stops at the area's edge of the
// drag, and the moves after the lost release draw on row 400.
TEST_F(RoutedMouseTest, APencilStrokeAfterAMenuTookTheReleaseStopsWhereTheAreaEnds) {
    w().itm1Click(nullptr);
    w().btn_pen->setDown(true);
    press(Qt::LeftButton, {400, 300});
    moveTo({410, 300});
    rightClickWhoseMenuTakesTheLeftRelease();
    rightDragOutOfTheWindowThenMovesBack();

    // Row 300: the left drag and the right click's dot (400 to 410), the right
    // drag (700 to 759) and the first pixel of the segment back to (700, 400).
    // Row 400: the last segment, from 700 down to 601.
    const Surface& picture = w().document.canvas().surface();
    std::vector<int> row300, row400;
    for (int x = 0; x < 796; ++x) {
        if (pixel(picture, x, 300) == 0) row300.push_back(x);
        if (pixel(picture, x, 400) == 0) row400.push_back(x);
    }
    std::vector<int> expected300, expected400;
    for (int x = 400; x <= 410; ++x) expected300.push_back(x);
    for (int x = 700; x <= 760; ++x) expected300.push_back(x);
    for (int x = 601; x <= 700; ++x) expected400.push_back(x);
    EXPECT_EQ(row300, expected300);
    EXPECT_EQ(row400, expected400);
}

// A right drag from the hint label into the area unlocks the tools, which
// hides the label; the release over the area is still a mouse-up, and the
// context menu opens.
TEST_F(RoutedMouseTest, ARightDragFromTheHintLabelEndsInTheContextMenu) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("small.bmp"));
    {
        const BmpBytes bytes = EncodeBmp(Surface(400, 300, 0xFFFFFFFFu));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    }
    w().openPictureFile(path);
    MenuCloser menus(reports, w().PopupMenu1);
    press(Qt::RightButton, w().lbl->rect().center(), w().lbl);
    moveTo({300, 300});
    ASSERT_TRUE(w().lbl->isHidden());
    moveTo({320, 310});
    release(Qt::RightButton, {320, 310});
    settle();
    EXPECT_EQ(reports, (std::vector<Report>{{'m', {300, 300}},
                                            {'m', {320, 310}},
                                            {'u', {320, 310}},
                                            {'P', global({320, 310})}}));
}
// The width box's own edit menu opens on the right release over the box, not
// on the press; a right press on the box released over the area is the
// area's mouse-up, followed by the context menu.
TEST_F(RoutedMouseTest, TheWidthBoxMenuOpensOnTheReleaseOverTheBox) {
    MenuCloser menus(reports, w().PopupMenu1);
    const QPoint onText(10, 10), onArrow(w().ed->width() - 5, 5);
    std::string seen;
    for (QPoint p : {onText, onArrow}) {
        press(Qt::RightButton, p, w().ed);
        settle();
        seen += std::to_string(reports.size()) + " after the press, ";
        release(Qt::RightButton, p, w().ed);
        settle();
        seen += std::to_string(reports.size()) + " after the release; ";
    }
    EXPECT_EQ(seen, "0 after the press, 1 after the release; "
                    "1 after the press, 2 after the release; ");
    // Each at the pointer.
    EXPECT_EQ(reports, (std::vector<Report>{{'E', w().ed->mapToGlobal(onText)},
                                            {'E', w().ed->mapToGlobal(onArrow)}}));

    reports.clear();
    press(Qt::RightButton, onText, w().ed);
    moveTo({300, 300});
    release(Qt::RightButton, {300, 300});
    settle();
    EXPECT_EQ(reports, (std::vector<Report>{{'m', {300, 300}},
                                            {'u', {300, 300}},
                                            {'P', global({300, 300})}}));
}
