#include "uMediaPaths.h"

#include "FileNames.h"
#include "uZOLTVars.h"

#include <QFile>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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
    if (std::none_of(path.begin(), path.end(), platform::IsEscapedByte)) {
        escaped.replace(QLatin1Char('%'), QStringLiteral("%25"));
        escaped.replace(QLatin1Char('#'), QStringLiteral("%23"));
        return prefix + escaped;
    }
    // A name that is not UTF-8 cannot cross as UTF-8 text: each of its bytes
    // beyond ASCII crosses as its escape, which the engine turns back into
    // that byte.
    escaped.clear();
    for (const char byte : platform::PathToBytes(path)) {
        const auto b = static_cast<unsigned char>(byte);
        if (byte == '%' || byte == '#' || b >= 0x80)
            escaped += QLatin1Char('%') + QString::number(b, 16).toUpper();
        else
            escaped += QLatin1Char(byte);
    }
    return prefix + escaped;
}

namespace {

bool SameFile(const QString &a, const QString &b) {
    struct stat sa {}, sb {};
    return ::stat(platform::PathToBytes(a).constData(), &sa) == 0 &&
           ::stat(platform::PathToBytes(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

} // namespace

QString SubtitleFileFor(const QString &mediaPath) {
    const int32_t dot = LastPos(QStringLiteral("."), mediaPath);
    if (dot == 0)
        return QString();
    const QString stem = mediaPath.left(dot);
    for (const QString &extension : {QStringLiteral("smi"), QStringLiteral("srt")}) {
        const QString candidate = stem + extension;
        struct stat info {};
        // A subtitle file opened as media would otherwise be read twice, once
        // as the picture's own subtitle.
        if (::stat(platform::PathToBytes(candidate).constData(), &info) == 0 &&
            !S_ISDIR(info.st_mode) && !SameFile(candidate, mediaPath))
            return candidate;
    }
    return QString();
}

QByteArray SubtitleCharsetFor(const QString &path, const QByteArray &fallback) {
    // Without blocking: the name may have turned into a pipe since it was
    // looked at.
    const int fd = ::open(platform::PathToBytes(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fallback;
    struct stat st {};
    QByteArray bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        bytes.resize(static_cast<qsizetype>(std::min<qint64>(st.st_size, cSubtitleProbeBytes)));
        qsizetype got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        bytes.resize(got);
    }
    ::close(fd);
    if (bytes.isEmpty())
        return fallback;
    // The probe may end inside a character: a sequence cut off there is no
    // error, any other is.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder.decode(bytes);
    return decoder.hasError() ? fallback : QByteArrayLiteral("UTF-8");
}

bool SubtitleWithinBounds(const QString &path) {
    const int fd = ::open(platform::PathToBytes(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool within = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= cMaxSubtitleBytes;
    // The size read, not the size told: the file may grow meanwhile.
    qint64 total = 0, line = 0;
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    while (within) {
        const ssize_t n = ::read(fd, chunk.data(), static_cast<size_t>(chunk.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            within = n == 0;
            break;
        }
        total += n;
        for (ssize_t i = 0; i < n && within; ++i) {
            const char c = chunk.at(i);
            line = c == '\n' || c == '\r' ? 0 : line + 1;
            within = line <= cMaxSubtitleLineBytes;
        }
        within = within && total <= cMaxSubtitleBytes;
    }
    ::close(fd);
    return within;
}

bool IsLocalMediaUsable(const QString &path) {
    struct stat st {};
    if (::stat(platform::PathToBytes(path).constData(), &st) != 0)
        return true;
    return S_ISREG(st.st_mode);
}

QString LocalMediaOpenError(const QString &path) {
    const QByteArray name = platform::PathToBytes(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (S_ISDIR(st.st_mode))
        return QString::fromLocal8Bit(std::strerror(EISDIR));
    if (!S_ISREG(st.st_mode))
        return GMessageNotRegularFile;
    if (::access(name.constData(), R_OK) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString();
}
