// The short text report that describes a media file before it plays: its
// path, its video stream, each audio stream and each subtitle stream, as the
// engine's own discovery of the file sees them.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

// Rebuilds `lines` from nothing for the file at `path`, which the engine reads
// from `uriUtf8`. True when the engine described the file and the whole report
// was written. A file the engine cannot describe leaves the one line "Not
// Media File formated..."; an engine that is not bound yet leaves nothing and
// is not called. The video section header is one entry holding two lines
// joined by CR LF. Blocks for up to the discovery's 5-second time-out.
bool MediaInfoReport(const QByteArray &uriUtf8, const QString &path, QStringList &lines);

// The frame rate num/den rounded to at most two decimals with "." as the
// separator: no trailing zero decimals, no separator without decimals, no
// leading "0" ("1/2" gives ".5"). A rate of 0 and a zero denominator give "".
QString FormatFrameRate(uint32_t num, uint32_t den);
