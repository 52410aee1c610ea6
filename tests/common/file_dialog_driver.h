// What a test does inside Qt's file dialog, as the user would: type a name,
// step through the file types, confirm. Used from a WhenShown action.
#pragma once

#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include "modal_driver.h"

inline QLineEdit* NameBox(QFileDialog* d) { return d->findChild<QLineEdit*>("fileNameEdit"); }
inline QComboBox* TypeBox(QFileDialog* d) { return d->findChild<QComboBox*>("fileTypeCombo"); }
inline QTreeView* FileView(QFileDialog* d) { return d->findChild<QTreeView*>("treeView"); }

// Types into the name box, which has the keyboard focus as when the user
// types there. Characters beyond ASCII come as key events carrying only
// their text, as from an input method.
inline void Type(QFileDialog* d, const QString& text) {
    d->activateWindow();
    QLineEdit* box = NameBox(d);
    box->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([box] { return box->hasFocus(); }, 5000));
    box->clear();
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(box, c.toLatin1());
            continue;
        }
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(box, &press);
        QApplication::sendEvent(box, &release);
    }
}

// The user picks the next file type with the keyboard.
inline void NextType(QFileDialog* d) {
    TypeBox(d)->setFocus();
    QTest::keyClick(TypeBox(d), Qt::Key_Down);
}

// Presses Enter as the keyboard does: through the dialog's window, so that
// the name completion's list, when it shows, gets the key first.
inline void PressEnter(QFileDialog* d) {
    d->activateWindow();
    QTest::keyClick(d->windowHandle(), Qt::Key_Return);
}

// Presses Open or Save.
inline void Confirm(QFileDialog* d) {
    Press(d, d->acceptMode() == QFileDialog::AcceptOpen ? QDialogButtonBox::Open
                                                        : QDialogButtonBox::Save);
}
