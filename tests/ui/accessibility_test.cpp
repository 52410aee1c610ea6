// What a screen reader hears for the controls that show only a glyph (and
// for the colour buttons, whose captions are painted, not exposed), read
// through the same interface assistive technology uses; and that none of it
// shows on screen.
#include <QAccessible>
#include <QDialog>
#include <array>
#include <string>

#include "group_button.h"
#include "width_box.h"
#include "window_fixture.h"

TEST_F(WindowTest, GlyphControlsHaveRussianAccessibleNamesAndShowNothingNew) {
    const struct {
        QWidget* control;
        const char* member;
        std::string name;
        std::string description;
    } expected[] = {
        {w().btn_pen, "btn_pen", "Карандаш", "Рисует линию вслед за указателем цветом пера"},
        {w().btn_ved, "btn_ved", "Ведро", "Заливает область под указателем цветом заливки"},
        {w().btn_last, "btn_last", "Ластик",
         "Рисует линию толщиной 4 цветом, взятым под указателем"},
        {w().btn_line, "btn_line", "Линия", "Рисует прямую линию цветом пера"},
        {w().btn_rec, "btn_rec", "Прямоугольник",
         "Рисует прямоугольник: контур цветом пера, внутри заливка"},
        {w().btn_elipse, "btn_elipse", "Эллипс",
         "Рисует эллипс: контур цветом пера, внутри заливка"},
        {w().ed, "ed", "Толщина линии", "Толщина пера в пикселях, от 1 до 20"},
        {w().btn_color, "btn_color", "Перо", "Выбор цвета пера"},
        {w().btn_zal, "btn_zal", "Заливка", "Выбор цвета заливки"},
        {w().pole, "pole", "Рисунок",
         "Рисуйте мышью выбранным инструментом; правая кнопка открывает меню"},
    };
    for (const auto& e : expected) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(e.control);
        ASSERT_NE(accessible, nullptr) << e.member;
        EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), e.name) << e.member;
        EXPECT_EQ(accessible->text(QAccessible::Description).toStdString(), e.description)
            << e.member;
        // Found by walking down from the window, as a screen reader does.
        QAccessibleInterface* parent = accessible->parent();
        ASSERT_NE(parent, nullptr) << e.member;
        EXPECT_GE(parent->indexOfChild(accessible), 0) << e.member;

        // Nothing of it on screen: no tooltip, status or what's-this text.
        EXPECT_TRUE(e.control->toolTip().isEmpty()) << e.member;
        EXPECT_TRUE(e.control->statusTip().isEmpty()) << e.member;
        EXPECT_TRUE(e.control->whatsThis().isEmpty()) << e.member;
    }
    // The window's shortcuts are still none: no action of the window or its
    // menus has a key.
    for (const QAction* action : w().findChildren<QAction*>())
        EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();
}

namespace {

struct NamedButton {
    GroupButton* button;
    const char* member;
};

QAccessible::State stateOf(QObject* control) {
    return QAccessible::queryAccessibleInterface(control)->state();
}

// Runs the action `name` of `control` as the bus does, then lets the event
// loop deliver what it queued.
void runAction(QObject* control, const QString& name) {
    QAccessibleActionInterface* actions =
        QAccessible::queryAccessibleInterface(control)->actionInterface();
    ASSERT_NE(actions, nullptr);
    actions->doAction(name);
    QCoreApplication::processEvents();
}

}  // namespace

class ToolbarAccessibilityTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        buttons = {{{w().btn_pen, "btn_pen"},       {w().btn_ved, "btn_ved"},
                    {w().btn_last, "btn_last"},     {w().btn_line, "btn_line"},
                    {w().btn_rec, "btn_rec"},       {w().btn_elipse, "btn_elipse"},
                    {w().btn_color, "btn_color"},   {w().btn_zal, "btn_zal"}}};
    }
    // The members whose buttons assistive technology hears as checked.
    std::string checked() {
        std::string names;
        for (const auto& b : buttons)
            if (stateOf(b.button).checked) names += std::string(names.empty() ? "" : " ") + b.member;
        return names;
    }
    std::array<NamedButton, 8> buttons;
};

// What reaches the AT-SPI bus: the role (Qt's bridge sends CheckBox as
// "check box"; it has no toggle-button role and drops the checkable state),
// "checked" while down, and "enabled" and "sensitive" unless disabled. No
// focus is offered.
TEST_F(ToolbarAccessibilityTest, ButtonsAreCheckBoxesCheckedWhileDownAndDisabledWhileLocked) {
    for (const auto& b : buttons) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(b.button);
        ASSERT_NE(accessible, nullptr) << b.member;
        EXPECT_EQ(accessible->role(), QAccessible::CheckBox) << b.member;
        EXPECT_FALSE(stateOf(b.button).checked) << b.member;
        EXPECT_TRUE(stateOf(b.button).disabled) << b.member << " before New";
        EXPECT_FALSE(stateOf(b.button).focusable) << b.member;
    }
    w().itm1Click(nullptr);  // New lifts the tool lock
    for (const auto& b : buttons) EXPECT_FALSE(stateOf(b.button).disabled) << b.member;

    w().btn_line->setDown(true);
    EXPECT_EQ(checked(), "btn_line");
    w().btn_rec->setDown(true);
    EXPECT_EQ(checked(), "btn_rec");
    w().btn_rec->setDown(false);
    EXPECT_EQ(checked(), "");
}

// Each button's one action, "Press", is a left click: the group rule, the
// toggle up, the click handler; no key is bound to it. A locked button's
// press does nothing.
TEST_F(ToolbarAccessibilityTest, PressIsALeftClick) {
    const QString press = QAccessibleActionInterface::pressAction();
    for (const auto& b : buttons) {
        QAccessibleActionInterface* actions =
            QAccessible::queryAccessibleInterface(b.button)->actionInterface();
        ASSERT_NE(actions, nullptr) << b.member;
        EXPECT_EQ(actions->actionNames(), QStringList{"Press"}) << b.member;
        EXPECT_EQ(actions->keyBindingsForAction(press), QStringList{}) << b.member;
    }
    int clicks = 0;
    QObject::connect(w().btn_elipse, &GroupButton::clicked, [&] { ++clicks; });
    runAction(w().btn_elipse, press);  // locked
    EXPECT_EQ(checked(), "");
    EXPECT_EQ(clicks, 0);

    w().itm1Click(nullptr);
    QWidget* const focused = QApplication::focusWidget();
    const struct {
        GroupButton* pressed;
        const char* checked;
    } steps[] = {
        {w().btn_elipse, "btn_elipse"}, {w().btn_pen, "btn_pen"}, {w().btn_pen, ""},
        {w().btn_last, "btn_last"},     {w().btn_elipse, "btn_elipse"},
    };
    for (const auto& step : steps) {
        runAction(step.pressed, press);
        EXPECT_EQ(checked(), step.checked) << step.pressed->accessibleName().toStdString();
    }
    EXPECT_EQ(clicks, 2);
    EXPECT_TRUE(w().toolDown(Tool::Ellipse));
    EXPECT_EQ(QApplication::focusWidget(), focused);  // the presses took no focus
}

// The colour buttons' press opens their chooser, with the button already
// down, as a click does; while it is open, presses on the window do nothing.
TEST_F(ToolbarAccessibilityTest, ColourButtonsPressOpensTheirChooser) {
    w().itm1Click(nullptr);
    for (GroupButton* button : {w().btn_color, w().btn_zal}) {
        w().btn_pen->setDown(true);
        bool downWhileChoosing = false;
        auto answered = whenShown([&](QWidget* modal) {
            downWhileChoosing = button->isDown() && !w().btn_pen->isDown();
            // The chooser blocks the window: a press there does nothing, as
            // a click would not arrive.
            runAction(w().btn_line, QAccessibleActionInterface::pressAction());
            static_cast<QDialog*>(modal)->reject();
        });
        runAction(button, QAccessibleActionInterface::pressAction());
        EXPECT_TRUE(waitFor([&] { return *answered; })) << button->accessibleName().toStdString();
        EXPECT_TRUE(downWhileChoosing) << button->accessibleName().toStdString();
        EXPECT_FALSE(w().btn_line->isDown()) << button->accessibleName().toStdString();
    }
}

// A button's accessible object is its own from creation to destruction, and
// goes with it.
TEST(GroupButtonAccessibility, TheAccessibleObjectLivesAsLongAsTheButton) {
    ButtonGroup group;
    auto* button = new GroupButton(group, glyphs::line, {}, nullptr);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(accessible, nullptr);
    const QAccessible::Id id = QAccessible::uniqueId(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::CheckBox);
    button->setDown(true);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(button), accessible);
    EXPECT_TRUE(accessible->isValid());
    EXPECT_TRUE(accessible->state().checked);
    delete button;
    EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr);
}

// Screen readers present the drawing area as a surface to draw on.
TEST_F(WindowTest, DrawingAreaIsACanvas) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(w().pole);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Canvas);
    EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), "Рисунок");
}
