// How the drawing area reports the mouse: what reaches the three handlers,
// with which coordinates, and when the context menu opens.
#include <QLabel>
#include <QMenu>

#include "window_fixture.h"

namespace {

struct Report {
    char kind;  // 'd'own, 'm'ove, 'u'p, 'P'opup opened
    QPoint pos;
    Qt::MouseButton button = Qt::NoButton;
    bool operator==(const Report&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Report& r) {
    return os << r.kind << "(" << r.pos.x() << "," << r.pos.y() << ",b" << int(r.button) << ")";
}

}  // namespace

class MouseTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        QObject::connect(w().pole, &DrawingArea::mouseDown,
                         [this](Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
                             reports.push_back({'d', {x, y}, b});
                         });
        QObject::connect(w().pole, &DrawingArea::mouseMove,
                         [this](Qt::KeyboardModifiers, int x, int y) {
                             reports.push_back({'m', {x, y}});
                         });
        QObject::connect(w().pole, &DrawingArea::mouseUp,
                         [this](Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
                             reports.push_back({'u', {x, y}, b});
                         });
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
    EXPECT_EQ(reports, (std::vector<Report>{{'d', {10, 10}, Qt::LeftButton},
                                            {'m', {-30, -40}},
                                            {'m', {900, 700}},
                                            {'u', {901, 702}, Qt::LeftButton}}));
}

TEST_F(MouseTest, RightClickReportsDownAndUpThenOpensTheMenuAtThePointer) {
    auto menu = dismissMenu();
    click(w().pole, {300, 200}, Qt::RightButton);
    EXPECT_TRUE(*menu);
    EXPECT_EQ(reports, (std::vector<Report>{{'d', {300, 200}, Qt::RightButton},
                                            {'u', {300, 200}, Qt::RightButton},
                                            {'P', global({300, 200})}}));
}

TEST_F(MouseTest, RightDragReleasedOutsideTheAreaReportsNothingMore) {
    QTest::mousePress(w().pole, Qt::RightButton, {}, {5, 5});
    QTest::mouseMove(w().pole, {5, -20});  // over the toolbar
    QTest::mouseRelease(w().pole, Qt::RightButton, {}, {5, -20});
    QTest::qWait(20);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(reports, (std::vector<Report>{{'d', {5, 5}, Qt::RightButton}}));
}

TEST_F(MouseTest, ButtonPressedElsewhereAndReleasedOverTheAreaReportsMovesAndUp) {
    auto menu = dismissMenu();
    const QPoint onToolbar(600, 13);
    QTest::mousePress(w().TB, Qt::RightButton, {}, onToolbar);
    QTest::mouseMove(w().pole, {100, 100});
    QTest::mouseRelease(w().pole, Qt::RightButton, {}, {100, 100});
    EXPECT_TRUE(*menu);
    EXPECT_EQ(reports, (std::vector<Report>{{'m', {100, 100}},
                                            {'u', {100, 100}, Qt::RightButton},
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
    EXPECT_EQ(reports, (std::vector<Report>{{'d', {40, 50}, Qt::MiddleButton},
                                            {'u', {40, 50}, Qt::MiddleButton}}));
}

TEST_F(MouseTest, EveryPressOfADoubleClickIsAMouseDown) {
    QTest::mousePress(w().pole, Qt::LeftButton, {}, {7, 8});
    QTest::mouseRelease(w().pole, Qt::LeftButton, {}, {7, 8});
    QTest::mouseDClick(w().pole, Qt::LeftButton, {}, {7, 8});  // the second press
    QTest::mouseRelease(w().pole, Qt::LeftButton, {}, {7, 8});
    const Report down{'d', {7, 8}, Qt::LeftButton}, up{'u', {7, 8}, Qt::LeftButton};
    EXPECT_EQ(reports, (std::vector<Report>{down, up, down, up}));
}

// ---- Through the window's handlers to the picture

TEST_F(MouseTest, RightClickWithThePencilDrawsBeforeTheMenuOpens) {
    w().itm1Click(nullptr);
    w().btn_pen->setDown(true);
    std::uint32_t underPointer = 0;
    auto menu = whenShown(
        [&](QWidget* shown) {
            underPointer = pixel(w().pole->canvas().surface(), 300, 200);
            shown->close();
        },
        true);
    click(w().pole, {300, 200}, Qt::RightButton);
    ASSERT_TRUE(*menu);
    EXPECT_EQ(underPointer, 0x000000u);

    Surface expected = filled(796, 650, 0xFFFFFF);
    expected.row(200)[300] = 0xFF000000u;
    EXPECT_TRUE(w().pole->canvas().surface() == expected);
}

TEST_F(MouseTest, PencilDragOutOfTheAreaDrawsUpToTheEdge) {
    w().itm1Click(nullptr);
    w().btn_pen->setDown(true);
    QTest::mousePress(w().pole, Qt::LeftButton, {}, {780, 100});
    QTest::mouseMove(w().pole, {830, 100});
    QTest::mouseRelease(w().pole, Qt::LeftButton, {}, {830, 100});
    Surface expected = filled(796, 650, 0xFFFFFF);
    for (int x = 780; x < 796; ++x) expected.row(100)[x] = 0xFF000000u;
    EXPECT_TRUE(w().pole->canvas().surface() == expected);
}
