/*
 * Carries file names between raw bytes and QString without losing a byte. PathFromBytes walks the
 * bytes, decodes each run of well-formed UTF-8 and turns every byte that starts no such sequence
 * into one escape character; PathToBytes reverses that, run by run. DisplayName works on the
 * escaped form only, trying iconv decodings before falling back to Latin-1. CurrentFolder and
 * AbsolutePath pass getcwd's bytes through PathFromBytes, so their results round-trip too.
 */
#include "FileNames.h"

#include <QDir>
#include <QStringDecoder>

#include <algorithm>
#include <climits>
#include <iconv.h>
#include <langinfo.h>
#include <unistd.h>

namespace platform {
namespace {

// The length of the well-formed UTF-8 sequence at `at`, 0 when there is none
// (a stray or overlong byte, a surrogate, a sequence cut off).
qsizetype Utf8SequenceAt(const QByteArray &bytes, qsizetype at) {
    const auto b = [&](qsizetype i) { return static_cast<unsigned char>(bytes.at(i)); };
    const unsigned char first = b(at);
    if (first < 0x80)
        return 1;
    qsizetype length;
    unsigned char low = 0x80, high = 0xBF;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        // E0 and F0 narrow the second byte to reject overlong forms, ED excludes surrogates, and
        // F4 stops at U+10FFFF.
        if (first == 0xE0)
            low = 0xA0;
        else if (first == 0xED)
            high = 0x9F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        if (first == 0xF0)
            low = 0x90;
        else if (first == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the bytes counts as no sequence.
    if (at + length > bytes.size())
        return 0;
    for (qsizetype i = 1; i < length; ++i) {
        const unsigned char c = b(at + i);
        if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

// `bytes` in the code page `charset`, or a null text when they are not that.
QString Decode(const char *charset, const QByteArray &bytes) {
    const iconv_t cd = iconv_open("UTF-8", charset);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QString();
    // Room for four output bytes per input byte; a conversion that needs more fails, and the name
    // then counts as not in this code page.
    QByteArray out(bytes.size() * 4 + 4, Qt::Uninitialized);
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size());
    char *to = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    // The second call flushes any pending shift state, and leftover input also means failure.
    const bool whole = iconv(cd, &in, &inLeft, &to, &outLeft) != static_cast<size_t>(-1) &&
                       inLeft == 0 && iconv(cd, nullptr, nullptr, &to, &outLeft) == 0;
    iconv_close(cd);
    if (!whole)
        return QString();
    out.resize(out.size() - static_cast<qsizetype>(outLeft));
    return QString::fromUtf8(out);
}

} // namespace

QString PathFromBytes(const QByteArray &bytes) {
    QString path;
    path.reserve(bytes.size());
    qsizetype at = 0;
    while (at < bytes.size()) {
        qsizetype end = at;
        // Extends `end` over consecutive valid sequences, so each run is decoded in one call.
        while (end < bytes.size()) {
            const qsizetype n = Utf8SequenceAt(bytes, end);
            if (n == 0)
                break;
            end += n;
        }
        path += QString::fromUtf8(bytes.constData() + at, end - at);
        if (end < bytes.size())
            path += QChar(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes.at(end++))));
        at = end;
    }
    return path;
}

QByteArray PathToBytes(const QString &path) {
    QByteArray bytes;
    bytes.reserve(path.size());
    qsizetype at = 0;
    while (at < path.size()) {
        qsizetype end = at;
        while (end < path.size() && !IsEscapedByte(path.at(end)))
            ++end;
        bytes += QStringView(path).sliced(at, end - at).toUtf8();
        if (end < path.size())
            bytes += static_cast<char>(path.at(end++).unicode() - 0xDC00);
        at = end;
    }
    return bytes;
}

QString DisplayName(const QString &path) {
    // No escapes means the name was valid UTF-8, so it is shown as it is.
    if (std::none_of(path.begin(), path.end(), IsEscapedByte))
        return path;
    const QByteArray bytes = PathToBytes(path);
    // The locale's own code page, where it is not UTF-8 and takes the name.
    const QByteArray codeset(nl_langinfo(CODESET));
    if (codeset != "UTF-8") {
        const QString local = Decode(codeset.constData(), bytes);
        if (!local.isNull())
            return local;
    }
    const QString korean = Decode("CP949", bytes);
    if (!korean.isNull())
        return korean;
    QString shown = path;
    // The last resort: each escaped byte becomes U+0080 to U+00FF, its Latin-1 character.
    for (QChar &c : shown)
        if (IsEscapedByte(c))
            c = QChar(static_cast<char16_t>(c.unicode() - 0xDC00));
    return shown;
}

QString CurrentFolder() {
    char folder[PATH_MAX];
    // getcwd fails when the folder's path does not fit in PATH_MAX bytes.
    return getcwd(folder, sizeof folder) ? PathFromBytes(QByteArray(folder)) : QString();
}

QString AbsolutePath(const QString &path) {
    if (path.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(path);
    // cleanPath removes "." and ".." by text alone, without following links.
    return QDir::cleanPath(CurrentFolder() + QLatin1Char('/') + path);
}

} // namespace platform
