// The open and save picture dialogs: Qt's own file dialog with the program's
// titles and file types; each remembers the file last confirmed in it.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

class TPictureDialog {
public:
    enum class Kind { Open, Save };

    TPictureDialog(QWidget* owner, Kind kind);

    // "Open existing file" or "Save file as".
    QString Title;
    // The file types offered, as shown; each lists the files matching the
    // ';'-separated masks inside its parentheses. The first is selected when
    // the dialog opens.
    QStringList Filter;

    // The full path the user confirmed last; empty until then. The dialog
    // opens in its folder with its name filled in.
    QString FileName;

    // Runs the dialog modally; true when the user confirmed a file name.
    bool Execute();

private:
    QWidget* owner_;
    Kind kind_;
};
