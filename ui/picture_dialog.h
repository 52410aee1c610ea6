// The open and save picture dialogs: Qt's own file dialog with the program's
// titles and file types; each remembers the file last confirmed in it.
#pragma once

#include <QString>

class QWidget;

class TPictureDialog {
public:
    enum class Kind { Open, Save };

    TPictureDialog(QWidget* owner, Kind kind);

    // The full path the user confirmed last; empty until then.
    QString FileName;

    // Runs the dialog modally; true when the user confirmed a file name.
    bool Execute();

private:
    QWidget* owner_;
    Kind kind_;
};
