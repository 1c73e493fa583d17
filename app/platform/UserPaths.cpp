#include "UserPaths.h"

#include <QCoreApplication>
#include <QDir>

namespace platform {

QString UserConfigFolder() {
    // The base-directory rules: a relative path counts as unset. Without a
    // home either there is no folder of the user's to write into.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (QDir::isAbsolutePath(config))
        return QDir::cleanPath(config);
    const QString home = qEnvironmentVariable("HOME");
    if (QDir::isAbsolutePath(home))
        return QDir::cleanPath(home) + QStringLiteral("/.config");
    return QString();
}

QString ExecutableFolder() { return QCoreApplication::applicationDirPath(); }

} // namespace platform
