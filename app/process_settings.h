// What the program sets for the whole process before the application object
// exists, called at the start of main(): the signals' dispositions and where
// Qt keeps its settings; main() itself then sets the application's style,
// which needs the application object (lazy_icons_style.h). Process-wide
// state that Qt holds while the application runs is changed by the parts of
// the window that need it, each where it does so:
//  - a colour dialog loads its own 16 custom colours into Qt's one set
//    before each run (color_dialog.cpp);
//  - the drawing area filters the mouse events of the whole application,
//    to follow the mouse over the rest of its window: a press made
//    elsewhere, a move or a release over the area that another widget
//    receives (drawing_area.cpp);
//  - the drawing area has the X server's pointer events read by a native
//    event filter of the application, for their device positions
//    (device_pixels.cpp);
//  - the width box moves the application's caret flash time to 0 and
//    straight back within one call, to stop or restart its caret's
//    blinking: the value stays as it was (width_box.cpp).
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
