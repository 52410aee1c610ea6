/*
 * Delivers events inside a try block, so that an exception escaping a handler becomes a modal
 * error box and the event counts as handled. A flag marks the box as open; a second error in that
 * time, or any answer but OK, ends the process through a replaceable handler.
 */
#include "application.h"

#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "window_icon.h"

std::function<void()> endProgramHandler = [] {
    // _Exit flushes no streams, so buffered output has to be written first; a null argument covers
    // every open output stream.
    std::fflush(nullptr);
    std::_Exit(0);
};

void endProgram() { endProgramHandler(); }

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    setWindowIcon(window_icon::icon());
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc&) {
        // Its what() is the library's own name for it, no message.
        showException(QStringLiteral("Not enough memory"));
    } catch (const std::exception& error) {
        // Messages name files by their bytes in the file system's encoding.
        showException(QFile::decodeName(error.what()));
    } catch (...) {
        showException(QStringLiteral("Unknown error"));
    }
    return true;
}

QString Application::errorText(QString message) {
    // "Disk full" gains a full stop; "Disk full." is left alone.
    if (!message.endsWith(u'.')) message += u'.';
    return message + QStringLiteral("\r\n\r\nPress OK to ignore and risk data corruption."
                                    "\r\nPress Cancel to kill the program.");
}

void Application::showException(const QString& message) {
    if (showingError_) {
        endProgram();
        // Reached when a replaced handler returns; going on would open a second box.
        return;
    }
    showingError_ = true;

    QMessageBox box(QMessageBox::Critical,
                    QFileInfo(applicationFilePath()).completeBaseName(), errorText(message),
                    QMessageBox::NoButton, activeWindow());
    box.setTextFormat(Qt::PlainText);
    QPushButton* ok = box.addButton(QStringLiteral("&OK"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(cancel);
    box.exec();
    const bool goOn = box.clickedButton() == ok;
    // Cleared before the program may end, so that errors can still be shown if the handler
    // returns.
    showingError_ = false;
    if (!goOn) endProgram();
}
