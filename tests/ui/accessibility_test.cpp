// What a screen reader hears for the controls that show only a glyph (and
// for the colour buttons, whose captions are painted, not exposed), read
// through the same interface assistive technology uses; and that none of it
// shows on screen.
#include <QAccessible>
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

// The eight toolbar buttons are heard as buttons that stay down, with their
// down state and whether the tool lock leaves them usable.
TEST_F(WindowTest, ToolbarButtonsTellAssistiveTechnologyTheirDownState) {
    const struct {
        GroupButton* button;
        const char* member;
    } buttons[] = {{w().btn_pen, "btn_pen"},       {w().btn_ved, "btn_ved"},
                   {w().btn_last, "btn_last"},     {w().btn_line, "btn_line"},
                   {w().btn_rec, "btn_rec"},       {w().btn_elipse, "btn_elipse"},
                   {w().btn_color, "btn_color"},   {w().btn_zal, "btn_zal"}};
    const auto state = [](GroupButton* button) {
        return QAccessible::queryAccessibleInterface(button)->state();
    };
    for (const auto& b : buttons) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(b.button);
        ASSERT_NE(accessible, nullptr) << b.member;
        EXPECT_EQ(accessible->role(), QAccessible::Button) << b.member;
        EXPECT_TRUE(state(b.button).checkable) << b.member;
        EXPECT_FALSE(state(b.button).checked) << b.member;
        EXPECT_TRUE(state(b.button).disabled) << b.member << " before New";
    }
    w().itm1Click(nullptr);  // New lifts the tool lock
    for (const auto& b : buttons) EXPECT_FALSE(state(b.button).disabled) << b.member;

    w().btn_line->setDown(true);
    for (const auto& b : buttons)
        EXPECT_EQ(state(b.button).checked, b.button == w().btn_line) << b.member;
    w().btn_rec->setDown(true);
    for (const auto& b : buttons)
        EXPECT_EQ(state(b.button).checked, b.button == w().btn_rec) << b.member;
    w().btn_rec->setDown(false);
    for (const auto& b : buttons) EXPECT_FALSE(state(b.button).checked) << b.member;
}
