// The program's entry: the application, the main window shown centred, the
// event loop. No command-line arguments are read (Qt takes its own).
#include <QScreen>

#include "application.h"
#include "font_setup.h"
#include "lazy_icons_style.h"
#include "process_settings.h"
#include "unit1.h"

int main(int argc, char** argv) {
    // The process-wide settings, all in one place (process_settings.h), but
    // for the style, which needs the application object.
    setProcessSignals();
    keepQtSettingsNowhere();
    FontSetup fonts;  // while the application starts: font_setup.h says why
    Application app(argc, argv);
    app.setStyle(new LazyIconsStyle);  // before any widget: lazy_icons_style.h says why
    fonts.wait();
    {
        Tf window;
        if (const QScreen* screen = window.screen()) {
            const QRect available = screen->availableGeometry();
            window.move(available.center() - QPoint(window.width() / 2, window.height() / 2));
        }
        window.show();
        app.exec();
    }
    endProgram();  // without the application object's teardown: application.h says why
}
