// The program's entry: the application, the main window shown centred, the
// event loop. No command-line arguments are read (Qt takes its own).
#include <QScreen>
#include <csignal>

#include "application.h"
#include "unit1.h"

// The process-wide signal setting, made here and nowhere else. A write past
// the file-size limit (ulimit -f) raises SIGXFSZ, whose default action ends
// the program on the spot, picture and all, and leaves the half-written file
// behind. Ignored, the write fails with EFBIG instead: the save reports
// "Stream write error" as on a full disk, and its temporary file goes.
static void setProcessSignals() { std::signal(SIGXFSZ, SIG_IGN); }

int main(int argc, char** argv) {
    setProcessSignals();
    // No settings are read, and none are kept between runs.
    const SettingsForThisRun settings;
    Application app(argc, argv);
    Tf window;
    if (const QScreen* screen = window.screen()) {
        const QRect available = screen->availableGeometry();
        window.move(available.center() - QPoint(window.width() / 2, window.height() / 2));
    }
    window.show();
    app.exec();
    return 0;
}
