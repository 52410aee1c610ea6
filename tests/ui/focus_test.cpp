// The keyboard focus at start, the width box taking it, and its caret's
// blinking, which stops a while after the last key: nothing in the window
// keeps a timer while nothing happens.
#include <QAbstractEventDispatcher>
#include <QLineEdit>
#include <QStyleHints>
#include <QTimerEvent>
#include <vector>

#include "width_box.h"
#include "window_fixture.h"

namespace {

// The timers that the window and everything in it keep, but `except`.
std::vector<QObject*> objectsWithTimers(QWidget* window, const QObject* except = nullptr) {
    std::vector<QObject*> found;
    QList<QObject*> objects = window->findChildren<QObject*>();
    objects.append(window);
    for (QObject* object : objects)
        if (object != except &&
            !QAbstractEventDispatcher::instance()->registeredTimers(object).isEmpty())
            found.push_back(object);
    return found;
}

}  // namespace

class FocusTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        w().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // A key pressed and released in the window, for the widget with the focus.
    void key(Qt::Key key) { QTest::keyClick(w().windowHandle(), key); }

    QLineEdit* field() { return w().ed->findChild<QLineEdit*>(); }
    // A click on the box's text field, behind its text.
    void clickField() { click(field(), {field()->width() - 3, field()->height() / 2}); }
    // The caret's clock rings now, as it does kCaretBlinking after the last key.
    void ringCaretClock() {
        QTimerEvent ring(w().ed->caretClock().timerId());
        QCoreApplication::sendEvent(&w().ed->caretClock(), &ring);
    }
};

TEST_F(FocusTest, NoControlHasTheFocusAtStartAndNothingKeepsATimer) {
    EXPECT_EQ(QApplication::focusWidget(), &w());
    EXPECT_FALSE(w().ed->hasFocus());
    EXPECT_FALSE(w().ed->caretBlinks());
    EXPECT_EQ(objectsWithTimers(&w()), std::vector<QObject*>{});
    // Keys go nowhere: the value stays.
    key(Qt::Key_Up);
    key(Qt::Key_5);
    EXPECT_EQ(w().ed->text(), "1");
}

TEST_F(FocusTest, TabOrAClickGivesTheBoxTheFocusAndItsArrowKeysStep) {
    key(Qt::Key_Tab);
    EXPECT_TRUE(w().ed->hasFocus());
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    EXPECT_EQ(w().ed->text(), "3");
    key(Qt::Key_Down);
    EXPECT_EQ(w().ed->value(), 2);

    // Back to the window; a click on the drawing area does not take it.
    w().setFocus();
    click(w().pole, {100, 100});
    EXPECT_EQ(QApplication::focusWidget(), &w());
    clickField();
    EXPECT_TRUE(w().ed->hasFocus());
    key(Qt::Key_Down);
    EXPECT_EQ(w().ed->text(), "1");
    click(w().pole, {100, 100});
    EXPECT_TRUE(w().ed->hasFocus());  // drawing leaves the focus in the box
    key(Qt::Key_Up);
    EXPECT_EQ(w().ed->text(), "2");
}

TEST_F(FocusTest, TheCaretBlinksUntilTheClockRingsThenShowsUntilTheNextKey) {
    clickField();
    ASSERT_TRUE(w().ed->hasFocus());
    EXPECT_TRUE(w().ed->caretBlinks());
    // The clock that ends the blinking rings once, ten seconds after it starts.
    EXPECT_TRUE(w().ed->caretClock().isActive());
    EXPECT_TRUE(w().ed->caretClock().isSingleShot());
    EXPECT_EQ(w().ed->caretClock().interval(), 10000);
    // Qt's field blinks the caret with a timer of its own.
    EXPECT_NE(objectsWithTimers(&w(), &w().ed->caretClock()), std::vector<QObject*>{});
    key(Qt::Key_7);
    ASSERT_EQ(w().ed->text(), "17");
    const QImage shown = field()->grab().toImage();  // the caret shown after a key

    ringCaretClock();
    EXPECT_FALSE(w().ed->caretBlinks());
    EXPECT_EQ(objectsWithTimers(&w()), std::vector<QObject*>{});
    EXPECT_EQ(field()->grab().toImage(), shown) << "the caret is not shown";
    w().setFocus();
    EXPECT_NE(field()->grab().toImage(), shown) << "no caret to show";
    clickField();
    ringCaretClock();

    // The next key, a refused one too, starts the blinking again; the flash
    // time stays the desktop's.
    const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
    for (const Qt::Key next : {Qt::Key_A, Qt::Key_Backspace, Qt::Key_Up}) {
        SCOPED_TRACE(next);
        key(next);
        EXPECT_TRUE(w().ed->caretBlinks());
        EXPECT_NE(objectsWithTimers(&w(), &w().ed->caretClock()), std::vector<QObject*>{});
        ringCaretClock();
        EXPECT_EQ(objectsWithTimers(&w()), std::vector<QObject*>{});
        EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), flashTime);
    }
    EXPECT_EQ(w().ed->text(), "2");  // "17", less its 7, then one up

    // Leaving the box stops the clock; taking the focus again starts it.
    key(Qt::Key_5);
    w().setFocus();
    EXPECT_FALSE(w().ed->caretBlinks());
    EXPECT_EQ(objectsWithTimers(&w()), std::vector<QObject*>{});
    key(Qt::Key_Tab);
    EXPECT_TRUE(w().ed->caretBlinks());
}
