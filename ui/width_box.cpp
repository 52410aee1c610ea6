#include "width_box.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <algorithm>
#include <limits>

WidthBox::WidthBox(QWidget* parent) : QAbstractSpinBox(parent) {
    lineEdit()->setText(QString::number(value_));
    connect(lineEdit(), &QLineEdit::textChanged, this, &WidthBox::takeText);
    installEventFilter(this);
    lineEdit()->installEventFilter(this);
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

// Qt asks for the menu at the right press on this platform; that request is
// dropped, and the release over the box (which the pressed field or arrow
// gets wherever it happens) opens the menu instead. The menu key still opens
// it at once.
bool WidthBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched != this && watched != lineEdit())
        return QAbstractSpinBox::eventFilter(watched, event);
    if (event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Mouse)
        return true;
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mapFromGlobal(mouse->globalPosition()).toPoint();
        if (mouse->button() == Qt::RightButton && rect().contains(at)) {
            QContextMenuEvent menu(QContextMenuEvent::Mouse, at,
                                   mouse->globalPosition().toPoint(), mouse->modifiers());
            QAbstractSpinBox::contextMenuEvent(&menu);
            return true;
        }
    }
    return QAbstractSpinBox::eventFilter(watched, event);
}
