#include "group_button.h"

#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

void ButtonGroup::setDown(GroupButton* button, bool down) {
    if (down) {
        for (GroupButton* other : buttons_)
            if (other != button) other->setDownState(false);
    }
    button->setDownState(down);
}

GroupButton::GroupButton(ButtonGroup& group, const QPixmap& glyph, const QString& caption,
                         QWidget* parent)
    : QWidget(parent), group_(group), glyph_(glyph), caption_(caption) {
    setFocusPolicy(Qt::NoFocus);
    group_.add(this);
}

void GroupButton::setDownState(bool down) {
    if (down_ == down) return;
    down_ = down;
    update();
}

void GroupButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionButton option;
    option.initFrom(this);
    const bool sunken = down_ || (pressed_ && pointerInside_);
    option.state |= sunken ? QStyle::State_Sunken : QStyle::State_Raised;
    if (down_) option.state |= QStyle::State_On;
    style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);

    // The glyph, with the caption 4 pixels to its right, centred on the face.
    const QPixmap glyph = isEnabled() ? glyph_
                                      : QIcon(glyph_).pixmap(glyph_.size(), QIcon::Disabled);
    const int gap = caption_.isEmpty() ? 0 : 4;
    const int textWidth = caption_.isEmpty() ? 0 : fontMetrics().horizontalAdvance(caption_);
    const int shift = sunken ? 1 : 0;
    int x = (width() - glyph.width() - gap - textWidth) / 2 + shift;
    const int y = (height() - glyph.height()) / 2 + shift;
    painter.drawPixmap(x, y, glyph);
    if (!caption_.isEmpty()) {
        x += glyph.width() + gap;
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                       QPalette::ButtonText));
        painter.drawText(QRect(x, shift, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         caption_);
    }
}

void GroupButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressed_ = true;
    pointerInside_ = true;
    update();
}

// The second press of a double click is a press of its own.
void GroupButton::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void GroupButton::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) return;
    const bool inside = rect().contains(event->position().toPoint());
    if (inside != pointerInside_) {
        pointerInside_ = inside;
        update();
    }
}

void GroupButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) {
        event->ignore();
        return;
    }
    pressed_ = false;
    update();
    if (!rect().contains(event->position().toPoint())) return;
    group_.setDown(this, !down_);
    emit clicked();
}

// A button disabled while it is being pressed forgets the press.
void GroupButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange && !isEnabled()) pressed_ = false;
    QWidget::changeEvent(event);
}
