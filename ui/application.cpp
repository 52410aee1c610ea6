#include "application.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <cstdio>
#include <cstdlib>
#include <exception>

std::function<void()> endProgramHandler = [] {
    // No destructor runs after this: the settings folder goes first.
    SettingsForThisRun::removeFolder();
    std::fflush(nullptr);
    std::_Exit(0);
};

void endProgram() { endProgramHandler(); }

namespace {
QTemporaryDir* runSettingsFolder = nullptr;
}

SettingsForThisRun::SettingsForThisRun()
    : folder_(QDir::tempPath() + QStringLiteral("/grafedit-settings-XXXXXX")) {
    // Should no temporary folder be available, a path below a file: nothing
    // can be read or created there.
    const QString path = folder_.isValid() ? folder_.path() : QStringLiteral("/dev/null");
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        for (QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, path);
    runSettingsFolder = &folder_;
}

SettingsForThisRun::~SettingsForThisRun() {
    if (runSettingsFolder == &folder_) runSettingsFolder = nullptr;
}

void SettingsForThisRun::removeFolder() {
    if (runSettingsFolder && runSettingsFolder->isValid()) runSettingsFolder->remove();
}

static void initIconResources() { Q_INIT_RESOURCE(icons); }

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    initIconResources();
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/grafedit-%1.png").arg(size), QSize(size, size));
    setWindowIcon(icon);
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        // Messages name files by their bytes in the file system's encoding.
        showException(QFile::decodeName(error.what()));
    } catch (...) {
        showException(QStringLiteral("Unknown error"));
    }
    return true;
}

QString Application::errorText(QString message) {
    if (!message.endsWith(u'.')) message += u'.';
    return message + QStringLiteral("\r\n\r\nPress OK to ignore and risk data corruption."
                                    "\r\nPress Cancel to kill the program.");
}

void Application::showException(const QString& message) {
    if (showingError_) {
        endProgram();
        return;
    }
    showingError_ = true;

    QMessageBox box(QMessageBox::Critical,
                    QFileInfo(applicationFilePath()).completeBaseName(), errorText(message),
                    QMessageBox::NoButton, activeWindow());
    box.setTextFormat(Qt::PlainText);
    QPushButton* ok = box.addButton(QStringLiteral("&OK"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(cancel);
    box.exec();
    const bool goOn = box.clickedButton() == ok;
    showingError_ = false;
    if (!goOn) endProgram();
}
