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

// Ends the process at once with exit code 0, saving and asking nothing.
void endProgram();
// What endProgram does; tests put their own in.
extern std::function<void()> endProgramHandler;
