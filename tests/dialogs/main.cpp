#include <QApplication>

#include <gtest/gtest.h>

#include "application.h"

int main(int argc, char** argv) {
    // Listing the tests happens outside ctest's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The dialogs' state stays in a folder of this run, as in the program.
    const SettingsForThisRun settings;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
