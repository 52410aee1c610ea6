/*
 * Ignores two signals and redirects all four pairs of QSettings format and scope; existing
 * QSettings objects keep their paths, so the calls must come first.
 */
#include "process_settings.h"

#include <QSettings>
#include <QString>
#include <csignal>

void setProcessSignals() {
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

void keepQtSettingsNowhere() {
    const QString nowhere = QStringLiteral("/dev/null");
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, nowhere);
}
