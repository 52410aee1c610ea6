// The main of the Qt suites: they run on Qt's offscreen platform inside the
// program's own application object, so errors reach the real error display.
#include <gtest/gtest.h>

#include "application.h"
#include "process_settings.h"

int main(int argc, char** argv) {
    // Listing the tests happens outside ctest's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's dialogs keep their state nowhere, as in the program.
    keepQtSettingsNowhere();
    Application app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
