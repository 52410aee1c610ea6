// The application object: it runs the event loop and is the one place where
// errors are caught. Any exception that escapes an event handler ends that
// handler and is shown by the error display; Qt never sees it.
#pragma once

#include <QApplication>
#include <QString>
#include <QTemporaryDir>
#include <functional>

// Qt's file and colour dialogs keep their state (folders visited, custom
// colours) in the user's settings. While an object of this class lives, the
// settings of every scope are looked for in an empty folder of its own that
// is removed with it, so nothing is read from or written to the user's or
// the system's configuration and nothing outlives the run. Made before the
// application object.
// endProgram() removes the folder too.
class SettingsForThisRun {
public:
    SettingsForThisRun();
    ~SettingsForThisRun();
    SettingsForThisRun(const SettingsForThisRun&) = delete;
    SettingsForThisRun& operator=(const SettingsForThisRun&) = delete;

    // Removes the folder of the one object alive, if any.
    static void removeFolder();

private:
    QTemporaryDir folder_;
};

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
