// A colour dialog component: it holds a colour and a list of custom colours
// for the whole run, and runs the colour chooser on request.
#pragma once

#include <QStringList>

#include "colour.h"

class QWidget;

class TColorDialog {
public:
    // `owner` is the window the chooser belongs to when no other window of
    // the program is active.
    TColorDialog(QWidget* owner, TColor color);

    // The dialog's colour, unconverted (clDefault stays 0x20000000); changed
    // only when the user confirms the chooser.
    TColor Color;
    // Entries "ColorA=000000" ... "ColorT=A4A0A0"; A to P fill the chooser's
    // 16 custom slots, and a confirmed run rewrites entries 1 to 16.
    QStringList CustomColors;

    // Runs the chooser modally; true when the user confirmed it.
    bool Execute();

private:
    QWidget* owner_;
};
