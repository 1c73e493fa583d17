// File names as the file system holds them: bytes, most often UTF-8 but not
// always (archives made on other systems unpack with names in their own
// code page). A name is carried in a QString without losing a byte: what is
// not UTF-8 is kept, byte by byte, as the unpaired surrogates U+DC80 to
// U+DCFF, which UTF-8 text never decodes to.
#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// The name `bytes` as text: UTF-8 where it is, each byte of what is not as
// its escape.
QString PathFromBytes(const QByteArray &bytes);
// The bytes of a name made by PathFromBytes, exactly as they were.
QByteArray PathToBytes(const QString &path);
// True for a character that stands for one byte of a name that is not UTF-8.
inline bool IsEscapedByte(QChar c) { return c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF; }
// The name as well as it can be shown: as it is when it is UTF-8; else
// decoded in the locale's code page when it is that, else as CP949 (the
// Korean code page) when it is that, else as Latin-1.
QString DisplayName(const QString &path);

// The current folder, bytes kept; empty when it cannot be read.
QString CurrentFolder();
// `path` made absolute against the current folder, "." and ".." taken out,
// without a byte of it lost.
QString AbsolutePath(const QString &path);

} // namespace platform
