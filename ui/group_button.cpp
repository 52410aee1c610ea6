#include "group_button.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>

#include "fixed_text_font.h"
#include "glyphs.h"

void ButtonGroup::setDown(GroupButton* button, bool down) {
    if (down) {
        for (GroupButton* other : buttons_)
            if (other != button) other->setDownState(false);
    }
    button->setDownState(down);
}

namespace {

// What assistive technology learns of a button besides its name and
// description. Qt's bridge to the AT-SPI bus has no toggle-button role and
// does not pass the checkable state, so the button is a check box there, as
// Qt makes a checkable tool button: a control that is checked (down) or not,
// and not enabled while the tool lock holds it. Its one action, "Press", does
// what a left click does.
class GroupButtonAccessible : public QAccessibleWidget {
public:
    explicit GroupButtonAccessible(GroupButton* button)
        : QAccessibleWidget(button, QAccessible::CheckBox) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = button()->isDown();
        return state;
    }

    QStringList actionNames() const override { return {pressAction()}; }

    // The click runs later, from the event loop: the colour buttons' click
    // opens a modal dialog, and the client that asked for the press would
    // wait for the answer to its call until the dialog closed.
    void doAction(const QString& actionName) override {
        if (actionName == pressAction())
            QMetaObject::invokeMethod(button(), &GroupButton::click, Qt::QueuedConnection);
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    GroupButton* button() const { return static_cast<GroupButton*>(widget()); }
};

}  // namespace

GroupButton::GroupButton(ButtonGroup& group, glyphs::Painter paintGlyph, const QString& caption,
                         QWidget* parent)
    : QWidget(parent), group_(group), paintGlyph_(paintGlyph), caption_(caption) {
    setFocusPolicy(Qt::NoFocus);
    if (!caption_.isEmpty()) setFont(fixedTextFont(font()));
    group_.add(this);
    // This button's own interface, for its whole life: Qt deletes it with
    // the button. Nothing is registered for the class or the process.
    QAccessible::registerAccessibleInterface(new GroupButtonAccessible(this));
}

void GroupButton::click() {
    if (!isEnabled()) return;
    // While a modal dialog is open, a click on the window it blocks never
    // arrives.
    if (const QWidget* modal = QApplication::activeModalWidget(); modal && modal != window())
        return;
    group_.setDown(this, !down_);
    emit clicked();
}

void GroupButton::setDownState(bool down) {
    if (down_ == down) return;
    down_ = down;
    update();
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

namespace {

// A 2-pixel bevel in the desktop's manner: raised, light above and left and
// dark below and right; sunken, the other way round.
void drawBevel(QPainter& painter, const QRect& r, const QPalette& palette, bool sunken) {
    const QColor light = palette.color(QPalette::Light);
    const QColor midlight = palette.color(QPalette::Button);
    const QColor dark = palette.color(QPalette::Dark);
    const QColor shadow = palette.color(QPalette::Shadow);
    const auto frame = [&painter](QRect box, const QColor& topLeft, const QColor& bottomRight) {
        painter.setPen(topLeft);
        painter.drawLine(box.topLeft(), box.topRight() - QPoint(1, 0));
        painter.drawLine(box.topLeft(), box.bottomLeft() - QPoint(0, 1));
        painter.setPen(bottomRight);
        painter.drawLine(box.bottomLeft(), box.bottomRight());
        painter.drawLine(box.topRight(), box.bottomRight());
    };
    const QRect inner = r.adjusted(1, 1, -1, -1);
    if (sunken) {
        frame(r, shadow, light);
        frame(inner, dark, midlight);
    } else {
        frame(r, light, shadow);
        frame(inner, midlight, dark);
    }
}

}  // namespace

QColor GroupButton::downFace(const QPalette& palette) {
    return palette.color(QPalette::Button).darker(125);
}

void GroupButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool sunken = down_ || (pressed_ && pointerInside_);
    drawBevel(painter, rect(), palette(), sunken);
    // Inside the bevel; a down button's face is darker, and its glyph's pale
    // background lets that face show through.
    const QRect face = rect().adjusted(2, 2, -2, -2);
    painter.fillRect(face, down_ ? downFace(palette()) : palette().color(QPalette::Button));
    painter.setClipRect(face);

    const QPixmap& drawn = this->glyph();
    const QSize drawnSize = drawn.deviceIndependentSize().toSize();
    QPixmap glyph = isEnabled() ? drawn
                                : QIcon(drawn).pixmap(drawnSize, drawn.devicePixelRatio(),
                                                      QIcon::Disabled);
    if (down_) glyph.setMask(drawn.createMaskFromColor(glyphs::background()));

    // The glyph, with the caption 4 pixels to its right, centred on the face
    // and moved 1 pixel down and right while sunken. A glyph taller than the
    // face, or too wide to leave the caption room, is drawn smaller.
    const int gap = caption_.isEmpty() ? 0 : 4;
    const int textWidth = caption_.isEmpty() ? 0 : fontMetrics().horizontalAdvance(caption_);
    QSize glyphSize = drawnSize;
    if (glyphSize.height() > face.height() ||
        glyphSize.width() + gap + textWidth > face.width())
        glyphSize.scale(face.width() - gap - textWidth, face.height(), Qt::KeepAspectRatio);
    const int shift = sunken ? 1 : 0;
    int x = face.x() + (face.width() - glyphSize.width() - gap - textWidth) / 2 + shift;
    const int y = face.y() + (face.height() - glyphSize.height()) / 2 + shift;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRect(QPoint(x, y), glyphSize), glyph);
    if (!caption_.isEmpty()) {
        x += glyphSize.width() + gap;
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                       QPalette::ButtonText));
        painter.drawText(QRect(x, face.y() + shift, textWidth, face.height()),
                         Qt::AlignVCenter | Qt::AlignLeft, caption_);
    }
}

// Drawn again when the button is shown at another ratio (a move to another
// screen), so it is never an enlarged or reduced copy.
const QPixmap& GroupButton::glyph() {
    const qreal ratio = devicePixelRatioF();
    if (glyph_.isNull() || glyph_.devicePixelRatio() != ratio) glyph_ = paintGlyph_(ratio);
    return glyph_;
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
    if (rect().contains(event->position().toPoint())) click();
}

// A button disabled while it is being pressed forgets the press.
void GroupButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange && !isEnabled()) pressed_ = false;
    QWidget::changeEvent(event);
}
