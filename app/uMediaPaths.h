// Names the player hands to the engine for a media file: the media URI, the
// subtitle file that lies next to the media and the character set to read it
// in, and whether a local name may go to the engine at all.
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
// name, and so is each byte of a name that is not UTF-8 (platform/FileNames.h).
// The caller hands it over as UTF-8.
QString MediaURI(TZOLTInputMedia kind, const QString &path);

// The subtitle file lying next to `mediaPath`: the path cut after its last "."
// followed by "smi", or else by "srt", whichever exists first (a symbolic link
// counts by its target, a folder never counts); empty when neither exists or
// the path has no ".". The media file itself is never its own subtitle.
QString SubtitleFileFor(const QString &mediaPath);

// The character set the engine falls back on for subtitle files that are not
// UTF-8.
inline constexpr char cSubtitleFallbackCharset[] = "UHC";

// The character set the engine is to read the subtitle file at `path` in when
// it has no byte-order mark: "UTF-8" when its first bytes (at most
// cSubtitleProbeBytes) are UTF-8, else `fallback`. Reads without blocking
// and never writes; anything that is not a readable regular file gives
// `fallback`.
QByteArray SubtitleCharsetFor(const QString &path, const QByteArray &fallback);
constexpr qint64 cSubtitleProbeBytes = 4 * 1024 * 1024;

// Bounds of a subtitle file the engine is given: a real one is well within
// both. A file beyond them would be taken in whole and laid out as one cue,
// for minutes and with many times its size in memory.
constexpr qint64 cMaxSubtitleBytes = 16 * 1024 * 1024;
constexpr qint64 cMaxSubtitleLineBytes = 64 * 1024;
// True when `path` is a readable regular file within cMaxSubtitleBytes with
// no line longer than cMaxSubtitleLineBytes. Reads without blocking and never
// writes.
bool SubtitleWithinBounds(const QString &path);

// False for a local path that names something other than a regular file (a
// pipe, a socket, a device, a folder): opening one could block or never end.
// A path that names nothing is left to the engine, which reports it.
bool IsLocalMediaUsable(const QString &path);

// Why the local file `path` cannot be played, as the system says it (a name
// that names nothing, a file that may not be read, a folder), or "not a
// regular file" for a pipe, a socket or a device; empty when it can be.
QString LocalMediaOpenError(const QString &path);
