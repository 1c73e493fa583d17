// Names the player hands to the engine for a media file: the media URI and the
// subtitle file that lies next to the media.
#pragma once

#include "uZOLTConst.h"

#include <QString>

#include <cstdint>

// 1-based position of the last character of the last occurrence of `needle`
// in `text` (for a one-character needle: the position of its last
// occurrence); 0 when absent or when either text is empty.
int32_t LastPos(const QString &needle, const QString &text);

// The URI of `path` for a source of the given kind: the kind's prefix
// ("file:///", "ftp:///", "http:///", "mms:///") and the path as it stands,
// except that "%" and "#" are escaped so the engine reads them as part of the
// name. The caller hands it over as UTF-8.
QString MediaURI(TZOLTInputMedia kind, const QString &path);

// The subtitle file lying next to `mediaPath`: the path cut after its last "."
// followed by "smi", or else by "srt", whichever exists first (a symbolic link
// counts by its target, a folder never counts); empty when neither exists or
// the path has no ".".
QString SubtitleFileFor(const QString &mediaPath);

// Gives a subtitle file without a byte-order mark whose bytes are UTF-8 the
// UTF-8 mark, with every line ended by a single LF. Files with a mark, in
// another character set, read-only or not regular are left as they are, and
// so is the file whenever the rewrite cannot be completed. True when the file
// was rewritten; never throws.
bool RewriteSubtitleAsUtf8(const QString &path);
