#include "uMediaPaths.h"

#include "uZOLTUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>

int32_t LastPos(const QString &needle, const QString &text) {
    if (needle.isEmpty() || text.isEmpty())
        return 0;
    QString reversedNeedle = needle;
    std::reverse(reversedNeedle.begin(), reversedNeedle.end());
    QString reversedText = text;
    std::reverse(reversedText.begin(), reversedText.end());
    // 1-based; 0 when absent, which puts the result past the text's end.
    const qsizetype found = reversedText.indexOf(reversedNeedle) + 1;
    const qsizetype position = text.size() + 1 - found;
    return position > text.size() ? 0 : static_cast<int32_t>(position);
}

QString MediaURI(TZOLTInputMedia kind, const QString &path) {
    QString prefix;
    switch (kind) {
    case imFtp:
        prefix = QStringLiteral("ftp:///");
        break;
    case imHttp:
        prefix = QStringLiteral("http:///");
        break;
    case imMms:
        prefix = QStringLiteral("mms:///");
        break;
    case imFile:
    default:
        prefix = QStringLiteral("file:///");
        break;
    }
    // The engine unescapes the URI: an unescaped "%" would turn "a%20b" into
    // "a b", and "#" would cut the name off as a fragment. "%" goes first so
    // the escapes of "#" are not escaped again.
    QString escaped = path;
    escaped.replace(QLatin1Char('%'), QStringLiteral("%25"));
    escaped.replace(QLatin1Char('#'), QStringLiteral("%23"));
    return prefix + escaped;
}

QString SubtitleFileFor(const QString &mediaPath) {
    const int32_t dot = LastPos(QStringLiteral("."), mediaPath);
    if (dot == 0)
        return QString();
    const QString stem = mediaPath.left(dot);
    for (const QString &extension : {QStringLiteral("smi"), QStringLiteral("srt")}) {
        const QString candidate = stem + extension;
        const QFileInfo info(candidate);
        if (info.exists() && !info.isDir())
            return candidate;
    }
    return QString();
}

namespace {

bool IsUtf8(const QByteArray &bytes) {
    // Stateless: a sequence cut off at the end counts as an error too.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    return !decoder.hasError();
}

// The UTF-8 mark, then every line of `bytes` (split at CR, LF or CR LF)
// ended by one LF. Splitting the bytes themselves is safe for UTF-8: CR and
// LF never occur inside a multi-byte sequence.
QByteArray MarkedWithLfLines(const QByteArray &bytes) {
    QByteArray out("\xEF\xBB\xBF");
    out.reserve(out.size() + bytes.size() + 1);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c != '\r') {
            out.append(c);
            continue;
        }
        out.append('\n');
        if (i + 1 < bytes.size() && bytes.at(i + 1) == '\n')
            ++i;
    }
    if (!bytes.isEmpty() && !out.endsWith('\n'))
        out.append('\n');
    return out;
}

} // namespace

bool RewriteSubtitleAsUtf8(const QString &path) {
    try {
        const QFileInfo info(path);
        if (!info.isFile())
            return false;
        // The owner may run with every right (root): a file nobody may write
        // is read-only for us as well.
        const QFileDevice::Permissions anyWrite =
            QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
        if (!(info.permissions() & anyWrite) || !info.isWritable())
            return false;
        if (GetSmiEncodeType(path) != smiNoBOM)
            return false;

        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = in.readAll();
        if (in.error() != QFileDevice::NoError)
            return false;
        in.close();
        // Any other character set is left to the engine's own subtitle
        // decoding; converting it here would garble it.
        if (!IsUtf8(bytes))
            return false;

        // The new content goes to a temporary file beside the original (with
        // the original's permissions) and replaces it only when complete; an
        // uncommitted save removes the temporary file.
        const QByteArray content = MarkedWithLfLines(bytes);
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly))
            return false;
        if (out.write(content) != content.size()) {
            out.cancelWriting();
            return false;
        }
        return out.commit();
    } catch (...) {
        return false;
    }
}
