/*
 * Lists a folder's entries and describes one path, both through stat data that follows links, so
 * an entry is what its link leads to. EntryFrom is the filter both share: anything but a folder or
 * a regular file gives nothing. Names stay raw bytes until PathFromBytes turns them into the kept
 * form.
 */
#include "FolderEntries.h"

#include "FileNames.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace platform {
namespace {

std::optional<TFolderEntry> EntryFrom(const QByteArray &name, const struct stat &info) {
    if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode))
        return std::nullopt;
    return TFolderEntry{PathFromBytes(name), S_ISDIR(info.st_mode),
                        static_cast<qint64>(info.st_size),
                        QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec)};
}

} // namespace

std::optional<QList<TFolderEntry>> ReadFolder(const QString &folder, QString &error) {
    const std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(PathToBytes(folder).constData()),
                                                   closedir);
    if (!dir) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    QList<TFolderEntry> entries;
    while (const dirent *entry = readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        // Looked up by name, never opened; a link that leads nowhere is left
        // out.
        struct stat info {};
        // Flags 0 follow a link, so a dangling link fails here and is skipped, as is an entry
        // removed after readdir named it.
        if (fstatat(dirfd(dir.get()), entry->d_name, &info, 0) != 0)
            continue;
        if (const std::optional<TFolderEntry> shown = EntryFrom(name, info))
            entries.append(*shown);
    }
    return entries;
}

std::optional<TFolderEntry> ReadEntry(const QString &path) {
    const QByteArray bytes = PathToBytes(path);
    struct stat info {};
    if (stat(bytes.constData(), &info) != 0)
        return std::nullopt;
    // The name is what follows the last '/': "/a/b.ogg" gives "b.ogg"; with no slash lastIndexOf
    // gives -1 and the whole path is kept.
    return EntryFrom(bytes.mid(bytes.lastIndexOf('/') + 1), info);
}

} // namespace platform
