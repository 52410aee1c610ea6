// What the program sets for the whole process. Everything of that kind is
// set here, called at the start of main() before the application object
// exists, or in main() itself (app/): the application's style, which needs
// the application object (lazy_icons_style.h). No other part of the program
// changes anything process-wide. (The width box moves the application's
// caret flash time to 0 and straight back within one call, to stop or
// restart its caret's blinking: the value stays as it was; width_box.cpp
// says how.)
#pragma once

// A write past the file-size limit (ulimit -f) raises SIGXFSZ, whose default
// action ends the program on the spot, picture and all, and leaves the
// half-written file behind. Ignored, the write fails with EFBIG instead: the
// save reports "Stream write error" as on a full disk, and its temporary file
// goes.
// A write to a FIFO or pipe whose reader has gone raises SIGPIPE, whose
// default action ends the program as abruptly, with the unsaved picture.
// Ignored, the write fails with EPIPE: the save reports "Stream write error"
// and the program goes on.
void setProcessSignals();

// Qt's file and colour dialogs read and write their state (folders visited,
// the side bar, custom colours) through QSettings, in the user's and the
// system's configuration. The editor reads no settings and keeps nothing
// between runs, so every QSettings path of every scope points below
// /dev/null: a path under a file, where nothing can be read and nothing, not
// even a folder, can be created. So nothing is left behind, however the
// program ends (a signal or SIGKILL included).
void keepQtSettingsNowhere();
