// Drives a modal dialog from inside its own event loop: a timer polls
// QApplication::activeModalWidget() until a dialog of the wanted type shows,
// then runs the test's action on it. A dialog (or anything it opened) still
// open after a few seconds is closed and reported, so no test can hang.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <utility>

template <class Dialog>
class WhenShown {
public:
    explicit WhenShown(std::function<void(Dialog*)> action) : action_(std::move(action)) {
        poll_.setInterval(5);
        QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
        poll_.start();
        watchdog_.setSingleShot(true);
        watchdog_.setInterval(15000);
        QObject::connect(&watchdog_, &QTimer::timeout, [] {
            ADD_FAILURE() << "a modal dialog was left open";
            while (auto* modal = QApplication::activeModalWidget()) {
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                else
                    modal->close();
                QApplication::processEvents();
            }
        });
        watchdog_.start();
    }
    ~WhenShown() {
        poll_.stop();
        watchdog_.stop();
        if (!ran_) ADD_FAILURE() << "the dialog never showed";
    }
    WhenShown(const WhenShown&) = delete;
    WhenShown& operator=(const WhenShown&) = delete;

private:
    void Poll() {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        poll_.stop();
        ran_ = true;
        QPointer<Dialog> guard(dialog);
        action_(dialog);
        if (guard && guard->isVisible()) {
            ADD_FAILURE() << "the action left the dialog open";
            guard->reject();
        }
    }

    std::function<void(Dialog*)> action_;
    QTimer poll_;
    QTimer watchdog_;
    bool ran_ = false;
};

// Clicks one of the dialog's standard buttons, as the user would.
inline void Press(QDialog* dialog, QDialogButtonBox::StandardButton which) {
    QPushButton* button = nullptr;
    for (auto* box : dialog->findChildren<QDialogButtonBox*>())
        if ((button = box->button(which))) break;
    ASSERT_NE(button, nullptr) << "no such button";
    ASSERT_TRUE(button->isEnabled()) << button->text().toStdString() << " is disabled";
    button->click();
}

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
