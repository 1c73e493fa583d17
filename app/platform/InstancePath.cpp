#include "InstancePath.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

const QString cSocketName = QStringLiteral("vireo-instance");
// The listener binds a temporary name beside the socket before it renames it
// into place: the longest name it uses is the socket's and these many bytes.
constexpr qsizetype cBindNameExtra = 16;

// Why `folder` cannot hold the socket and its lock; empty when it can.
QString Unusable(const QString &folder) {
    const QByteArray name = QFile::encodeName(folder);
    struct stat info {};
    if (stat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return QStringLiteral("%1 is not a folder").arg(folder);
    // Also false on a read-only file system, for root too.
    if (access(name.constData(), W_OK | X_OK) != 0)
        return QStringLiteral("%1 cannot be written: %2")
            .arg(folder, QString::fromLocal8Bit(strerror(errno)));
    const qsizetype length =
        QFile::encodeName(folder + QLatin1Char('/') + cSocketName).size() + cBindNameExtra;
    if (length >= static_cast<qsizetype>(sizeof(sockaddr_un::sun_path)))
        return QStringLiteral("%1 is too long a path for a socket").arg(folder);
    return QString();
}

// The user's private folder under `parent`, made when missing; empty when
// what is there is not a folder of the user's alone.
QString PrivateFolder(const QString &parent, QString *why) {
    const QString folder = parent + QStringLiteral("/vireo-%1").arg(geteuid());
    const QByteArray name = QFile::encodeName(folder);
    mkdir(name.constData(), 0700);
    struct stat info {};
    if (lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
        *why = QStringLiteral("%1 is not a private folder of this user").arg(folder);
        return QString();
    }
    *why = Unusable(folder);
    return why->isEmpty() ? folder : QString();
}

} // namespace

QString InstanceServerPath(QString *why) {
    QString reason;
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    QString folder;
    if (!runtime.isEmpty()) {
        reason = Unusable(runtime);
        if (reason.isEmpty())
            folder = runtime;
    }
    if (folder.isEmpty()) {
        // A temporary folder too long for a socket still has the system's
        // own beside it.
        QString parent = QDir::tempPath();
        if (!Unusable(parent).isEmpty())
            parent = QStringLiteral("/tmp");
        QString fallbackWhy;
        folder = PrivateFolder(parent, &fallbackWhy);
        if (folder.isEmpty() && why)
            *why = reason.isEmpty() ? fallbackWhy : reason + QStringLiteral("; ") + fallbackWhy;
    }
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + cSocketName;
}

} // namespace platform
