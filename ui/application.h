// The application object: it runs the event loop and is the one place where
// errors are shown. Any exception that escapes an event handler ends that
// handler and is shown by the error display; Qt never sees it. (The file
// dialogs' preview catches the errors of its own jobs and drops them: a
// file it cannot read shows no preview, preview_jobs.cpp.)
#pragma once

#include <QApplication>
#include <QString>
#include <functional>

class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The error display: shows the message in a modal box whose OK goes on
    // and whose Cancel (or Escape, or its close box) ends the program. The
    // box blocks the window, which ends any mouse capture there. An error
    // while the box is shown ends the program too.
    void showException(const QString& message);

    // The box's text for an error message.
    static QString errorText(QString message);

private:
    bool showingError_ = false;
};

// Ends the process at once with exit code 0, saving and asking nothing:
// standard output and error are flushed, and the application object is left
// without its destructor. The menu's exit ends the program so, and so does
// main() once the event loop has ended and the window is gone. Qt 6.4's
// Wayland plugin can wait for ever in that destructor: it joins its event
// thread, which waits in turn for a read of the display that the main thread
// prepared and never made, so that the window closes and the process stays.
// Nothing else is left to do by then: every save has ended, nothing is kept
// between runs, and the kernel closes the display connections and files.
void endProgram();
// What endProgram does; tests put their own in.
extern std::function<void()> endProgramHandler;
