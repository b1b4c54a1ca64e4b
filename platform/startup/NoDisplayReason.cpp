#include "NoDisplayReason.h"

#include <QDir>
#include <QLibraryInfo>
#include <QStringList>

namespace {

// Where Qt looks for its platform plugins.
QStringList platformPluginDirectories()
{
    QStringList directories;
    const QString extra = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (!extra.isEmpty())
        directories << extra;
    const QString platforms = QStringLiteral("/platforms");
    for (const QString& path : qEnvironmentVariable("QT_PLUGIN_PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts))
        directories << path + platforms;
    directories << QLibraryInfo::path(QLibraryInfo::PluginsPath) + platforms;
    return directories;
}

bool waylandPluginInstalled()
{
    const QStringList names{QStringLiteral("libqwayland*.so")};
    for (const QString& directory : platformPluginDirectories()) {
        if (!QDir(directory).entryList(names, QDir::Files).isEmpty())
            return true;
    }
    return false;
}

}

// A Wayland session without Qt's Wayland plugin falls back to X, which
// may not be there: the missing package is the cause worth naming.
QString NoDisplayReason::text()
{
    const QString x = QStringLiteral("no display could be opened (%1)")
                          .arg(qEnvironmentVariable("DISPLAY", QStringLiteral("DISPLAY not set")));
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || waylandPluginInstalled())
        return x;
    return QStringLiteral("WAYLAND_DISPLAY is set, but Qt's Wayland platform plugin is not installed "
                          "(package qt6-wayland); ")
        + x;
}
