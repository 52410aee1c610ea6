#include "width_box.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyleHints>
#include <algorithm>
#include <limits>

#include "context_menu.h"

WidthBox::WidthBox(QWidget* parent) : QAbstractSpinBox(parent) {
    lineEdit()->setText(QString::number(value_));
    connect(lineEdit(), &QLineEdit::textChanged, this, &WidthBox::takeText);
    installEventFilter(this);
    lineEdit()->installEventFilter(this);
    caretClock_.setSingleShot(true);
    caretClock_.setInterval(kCaretBlinking);
    connect(&caretClock_, &QTimer::timeout, this, [this] { blinkCaret(false); });
}

std::optional<int> WidthBox::readNumber(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    if (i == text.size()) return std::nullopt;
    // Saturates: anything beyond the int range is far outside 1..20 anyway.
    long long magnitude = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        magnitude = std::min<long long>(magnitude * 10 + (c - u'0'),
                                        std::numeric_limits<int>::max());
    }
    return static_cast<int>(negative ? -magnitude : magnitude);
}

void WidthBox::takeText(const QString& text) {
    if (const std::optional<int> number = readNumber(text))
        value_ = std::clamp(*number, kMinimum, kMaximum);
}

void WidthBox::setValue(int value) {
    if (value == value_) return;
    value_ = value;
    lineEdit()->setText(QString::number(value));
}

void WidthBox::stepBy(int steps) {
    value_ = std::clamp(value_ + steps, kMinimum, kMaximum);
    lineEdit()->setText(QString::number(value_));
    lineEdit()->selectAll();
}

QAbstractSpinBox::StepEnabled WidthBox::stepEnabled() const {
    return StepUpEnabled | StepDownEnabled;
}

// Every text is taken as it stands (pasted text included); the typing
// filter is in keyPressEvent.
QValidator::State WidthBox::validate(QString&, int&) const { return QValidator::Acceptable; }

void WidthBox::fixup(QString&) const {}

void WidthBox::keyPressEvent(QKeyEvent* event) {
    // Every key, a refused one too, starts the caret blinking again.
    blinkCaret(true);
    // Only the arrows step, by 1. Page Up and Page Down, which Qt's spin
    // boxes take as steps of 10, do nothing, as in a desktop edit box.
    if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
        event->accept();
        return;
    }
    const QString text = event->text();
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier |
                                               Qt::MetaModifier);
    if (!command && !text.isEmpty() && text[0].isPrint()) {
        const QChar c = text[0];
        const bool allowed = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-';
        if (!allowed) {
            event->accept();
            return;
        }
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void WidthBox::focusInEvent(QFocusEvent* event) {
    QAbstractSpinBox::focusInEvent(event);
    blinkCaret(true);
}

void WidthBox::focusOutEvent(QFocusEvent* event) {
    caretClock_.stop();
    QAbstractSpinBox::focusOutEvent(event);
}

// Qt's text field blinks its caret at the application's flash time, which
// it reads whenever it starts the blinking: when it takes the focus or a
// key, and when the flash time changes. With a flash time of 0 it stops the
// blinking and shows the caret. So the flash time goes to 0, which the
// field (the one with the focus) follows, and straight back: heard by the
// field when the blinking starts again, unheard (its change signal blocked)
// when the caret is to stay shown. The flash time itself stays as it was.
void WidthBox::blinkCaret(bool blinking) {
    QStyleHints* hints = QGuiApplication::styleHints();
    const int flashTime = hints->cursorFlashTime();
    hints->setCursorFlashTime(0);
    {
        const QSignalBlocker unheard(blinking ? nullptr : hints);
        hints->setCursorFlashTime(flashTime);
    }
    if (blinking)
        caretClock_.start();
    else
        caretClock_.stop();
}

// The edit menu follows the context-menu rule (context_menu.h): Qt's
// request at the press is dropped, and the release over the box (which the
// pressed field or arrow gets wherever it happens) opens the menu instead.
bool WidthBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched != this && watched != lineEdit())
        return QAbstractSpinBox::eventFilter(watched, event);
    if (context_menu::isPressRequest(event)) return true;
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (context_menu::opensMenu(this, mouse, static_cast<QWidget*>(watched))) {
            QContextMenuEvent menu(QContextMenuEvent::Mouse,
                                   mapFromGlobal(mouse->globalPosition()).toPoint(),
                                   mouse->globalPosition().toPoint(), mouse->modifiers());
            QAbstractSpinBox::contextMenuEvent(&menu);
            return true;
        }
    }
    return QAbstractSpinBox::eventFilter(watched, event);
}
