// Replacing a file of the player's own as a whole.
#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// Makes `path` hold exactly `bytes`: they go to a new file beside it, which
// is flushed to the disk and only then renamed over `path`. Any failure on
// the way (the temporary file cannot be made, a write fails or is cut short,
// the sync or the close fails, the rename fails) leaves `path` as it was, or
// absent when it was, removes the temporary file and gives false. A link is
// followed: the file it names is the one replaced. An existing file's
// permission bits are kept; a new file is the user's only.
bool ReplaceFileContents(const QString &path, const QByteArray &bytes);

} // namespace platform
