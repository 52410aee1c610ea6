// The line-width box: an integer from 1 to 20 with up and down arrows.
//
// Its value follows the text: after every change of the text it becomes
// the text read as a number and limited to 1..20, while the text itself
// stays as typed ("25" shows "25" and gives 20). A text that is no number
// keeps the last value. Typing takes only digits, "+" and "-"; pasted text
// goes in unfiltered. The arrows step by 1; Page Up and Page Down do nothing.
//
// Its edit menu opens as every context menu of the program does
// (context_menu.h): on the right release over the box.
//
// While it has the keyboard focus its caret blinks for kCaretBlinking after
// it took the focus or the last key, then shows steadily until the next key.
#pragma once

#include <QAbstractSpinBox>
#include <QTimer>
#include <chrono>
#include <optional>

class WidthBox : public QAbstractSpinBox {
    Q_OBJECT
public:
    static constexpr int kMinimum = 1;
    static constexpr int kMaximum = 20;
    static constexpr std::chrono::milliseconds kCaretBlinking{10000};

    explicit WidthBox(QWidget* parent = nullptr);

    int value() const { return value_; }
    // From the program: a different value replaces the text, an equal one
    // leaves the text as it is.
    void setValue(int value);

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

    // The text read as a number, or nothing when it is no number.
    static std::optional<int> readNumber(const QString& text);

    // Whether the caret blinks now, and the clock that ends its blinking: a
    // single-shot timer of kCaretBlinking, running while it blinks.
    bool caretBlinks() const { return caretClock_.isActive(); }
    QTimer& caretClock() { return caretClock_; }

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // The edit menu's timing, for the box and its text field.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void takeText(const QString& text);
    void blinkCaret(bool blinking);

    int value_ = kMinimum;
    QTimer caretClock_;
};
