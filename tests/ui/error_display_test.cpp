// The application's error display: an exception that escapes a handler is
// shown in a modal box; OK goes on, everything else ends the program.
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <functional>
#include <new>
#include <stdexcept>

#include "window_fixture.h"

namespace {

// Builds a function that throws when called, not when built. It keeps only the pointer, so the
// text must outlive the call, as string literals do.
std::function<void()> raising(const char* message) {
    return [message] { throw std::runtime_error(message); };
}

// Throws from a timer handler on a later pass of the event loop, so the exception escapes a
// handler and not the test body. The call returns at once, and nothing is thrown until the test
// runs the loop, for example in waitFor.
void throwFromEventLoop(std::function<void()> raise) {
    QTimer::singleShot(0, std::move(raise));
}

void throwFromEventLoop(const char* message) { throwFromEventLoop(raising(message)); }

// Compares the whole text, including the & that marks a shortcut: "&OK" matches, "OK" doesn't.
// Gives null if no button has the text.
QPushButton* buttonWithText(QMessageBox* box, const QString& text) {
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text) return qobject_cast<QPushButton*>(b);
    return nullptr;
}

}  // namespace

class ErrorDisplayTest : public WindowTest {};

TEST_F(ErrorDisplayTest, ShowsTheMessageWithAFullStopAndOkGoesOn) {
    // The full stop is added only where it is missing: "Wrong image format" gains one, "Already
    // ends." stays as it is, and a message ending in a quotation mark gets it after the mark.
    const struct {
        std::function<void()> raise;
        const char* shown;
    } cases[] = {
        {raising("Wrong image format"), "Wrong image format."},
        {raising("Unable to open file \"/tmp/x.bmp\""), "Unable to open file \"/tmp/x.bmp\"."},
        {raising("Already ends."), "Already ends."},
        {raising("Not enough memory to fill the area"), "Not enough memory to fill the area."},
        // Memory that ran out anywhere else: a plain message, not the
        // library's name for the exception.
        {[] { throw std::bad_alloc(); }, "Not enough memory."},
    };
    for (const auto& c : cases) {
        // A failed ASSERT in the lambda leaves only the lambda, not the test. This flag is set
        // after the last check, so it stays false if the lambda stopped early.
        bool checked = false;
        auto shown = whenShown([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->windowTitle(),
                      QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
            EXPECT_EQ(box->text(), QString(c.shown) +
                                       "\r\n\r\nPress OK to ignore and risk data corruption.\r\n"
                                       "Press Cancel to kill the program.");
            EXPECT_EQ(box->icon(), QMessageBox::Critical);
            EXPECT_EQ(box->buttons().size(), 2);
            QPushButton* ok = buttonWithText(box, "&OK");
            ASSERT_NE(ok, nullptr);
            ASSERT_NE(buttonWithText(box, "Cancel"), nullptr);
            EXPECT_EQ(box->defaultButton(), ok);
            // The escape button is what Escape and the close box stand for, so both count as
            // Cancel. The next test tries them.
            EXPECT_EQ(box->escapeButton(), buttonWithText(box, "Cancel"));
            checked = true;
            // Comes last because it closes the box that the checks read.
            ok->click();
        });
        throwFromEventLoop(c.raise);
        ASSERT_TRUE(waitFor([&] { return *shown; }));
        EXPECT_TRUE(checked) << c.shown;
    }
    // The loop went on: later events are handled, and nothing ended.
    bool later = false;
    QTimer::singleShot(0, [&] { later = true; });
    EXPECT_TRUE(waitFor([&] { return later; }));
    EXPECT_EQ(programEnds, 0);
}

TEST_F(ErrorDisplayTest, CancelEscapeAndTheCloseBoxEndTheProgram) {
    const std::function<void(QMessageBox*)> ways[] = {
        [](QMessageBox* box) { buttonWithText(box, "Cancel")->click(); },
        [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); },
        [](QMessageBox* box) { box->close(); },
    };
    // The counter keeps rising within one test, so the three ways must bring it to 1, 2 and 3.
    int expectedEnds = 0;
    for (const auto& way : ways) {
        auto shown = whenShown([&](QWidget* modal) { way(qobject_cast<QMessageBox*>(modal)); });
        throwFromEventLoop("Disk full");
        ASSERT_TRUE(waitFor([&] { return *shown; }));
        ++expectedEnds;
        // The end may come only after the box has closed, so it is waited for.
        EXPECT_TRUE(waitFor([&] { return programEnds == expectedEnds; }));
    }
}

TEST_F(ErrorDisplayTest, AnErrorWhileTheBoxIsShownEndsTheProgram) {
    auto shown = whenShown([&](QWidget* modal) {
        // The second error needs a running event loop while the first box is still open. The
        // waitFor below runs it from inside the callback.
        throwFromEventLoop("second");
        EXPECT_TRUE(waitFor([&] { return programEnds == 1; }));
        // Ending is only counted here, so the first box still has to be closed for the test to go
        // on. Its OK must not add a second end.
        buttonWithText(qobject_cast<QMessageBox*>(modal), "&OK")->click();
    });
    throwFromEventLoop("first");
    ASSERT_TRUE(waitFor([&] { return *shown; }));
    EXPECT_EQ(programEnds, 1);
}

// An error during a left drag ends the capture (the modal box blocks the
// window, and the area ends its own capture): after OK the drag no longer
// reports what happens outside the area.
TEST_F(ErrorDisplayTest, EndsTheDragCaptureAndTheFailingHandler) {
    int moves = 0, ups = 0;
    QObject::connect(w().pole, &DrawingArea::mouseMove, [&](int x, int) {
        // Counted before the throw, so the failing move is the one that the final check expects.
        ++moves;
        if (x == 50) throw std::runtime_error("Out of memory");
    });
    QObject::connect(w().pole, &DrawingArea::mouseUp,
                     [&](int, int) { ++ups; });
    auto shown = whenShown([](QWidget* modal) {
        buttonWithText(qobject_cast<QMessageBox*>(modal), "&OK")->click();
    });
    QTest::mousePress(w().pole, Qt::LeftButton, {}, {10, 10});
    QTest::mouseMove(w().pole, {50, 10});
    ASSERT_TRUE(waitFor([&] { return *shown; }));

    // With the capture still on, this move and the release would reach the area and make the
    // counts 2 and 1. They must stay at 1 and 0.
    QTest::mouseMove(w().pole, {-20, 10});
    QTest::mouseRelease(w().pole, Qt::LeftButton, {}, {-20, 10});
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(ups, 0);
    EXPECT_EQ(programEnds, 0);
}
