// A folder's entries as the file system names them: every name, UTF-8 or
// not, kept byte for byte (FileNames.h), with what an open dialog shows of
// it. Nothing but the folder itself is opened: an entry that is a pipe or a
// device would hold an open for ever.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace platform {

struct TFolderEntry {
    QString name; // bytes kept, as PathFromBytes makes it
    bool folder = false;
    qint64 size = 0;
    QDateTime modified;
};

// The folders and regular files of `folder` (bytes kept), links followed,
// "." and ".." left out, unsorted. None, with the reason in `error`, when the
// folder cannot be read.
std::optional<QList<TFolderEntry>> ReadFolder(const QString &folder, QString &error);
// The entry `path` (bytes kept) names, its name the last part of it; none
// when it is neither a folder nor a regular file.
std::optional<TFolderEntry> ReadEntry(const QString &path);

} // namespace platform
