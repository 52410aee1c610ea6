// The toolbar's toggle buttons and the exclusive group they form.
//
// A button toggles on a left release inside it and only then emits
// clicked(), so a click handler always sees the group's new down states.
// Only the left button works them; they never take the keyboard focus; a
// disabled button gets no mouse input and keeps its down state. Assistive
// technology finds each button as a check box that is checked while down,
// with a press action that is a left click.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <vector>

#include "glyphs.h"

class GroupButton;

// At most one button of the group is down, and none may be.
class ButtonGroup {
public:
    void add(GroupButton* button) { buttons_.push_back(button); }
    // Puts `button` down and every other one up, or just puts it up.
    void setDown(GroupButton* button, bool down);

private:
    std::vector<GroupButton*> buttons_;
};

class GroupButton : public QWidget {
    Q_OBJECT
public:
    GroupButton(ButtonGroup& group, glyphs::Painter paintGlyph, const QString& caption,
                QWidget* parent);

    bool isDown() const { return down_; }
    // Setting it down raises the group's other buttons.
    void setDown(bool down) { group_.setDown(this, down); }
    // What a left click does: the button toggles under the group's rule,
    // then clicked() is emitted. A disabled button, or one whose window a
    // modal dialog blocks, does nothing. Assistive technology's press comes
    // here too.
    void click();

    // The face of a button that is down: darker than a raised one's.
    static QColor downFace(const QPalette& palette);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class ButtonGroup;
    void setDownState(bool down);
    // The glyph at the device pixel ratio the button is shown at now.
    const QPixmap& glyph();

    ButtonGroup& group_;
    glyphs::Painter paintGlyph_;
    QPixmap glyph_;
    QString caption_;
    bool down_ = false;
    bool pressed_ = false;  // a left press on it is held
    bool pointerInside_ = false;
};
