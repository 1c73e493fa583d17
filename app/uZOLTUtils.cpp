/*
 * Small helpers of the player: locking, paths and versions, string splitting, subtitle byte-order
 * detection and message formatting. The version helpers build on the splitters. The message
 * formatters share one placeholder scanner with MessageTextFits, which tells in advance whether a
 * text can take one value.
 */
#include "uZOLTUtils.h"

#include "SystemOpen.h"
#include "TimedAlert.h"
#include "UIThread.h"
#include "uIniFile.h"
#include "uZOLTVars.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>

#ifndef VIREO_VERSION
#error "the build stamps the program's version as VIREO_VERSION"
#endif

void CSLock() {
    // Without a global critical section, both lock and unlock do nothing.
    if (GCriticalSection)
        GCriticalSection->lock();
}

void CSUnlock() {
    if (GCriticalSection)
        GCriticalSection->unlock();
}

QString AddBackSlash(const QString &path) {
    if (path.endsWith(QLatin1Char('/')))
        return path;
    // An empty path gives "/".
    return path + QLatin1Char('/');
}

QString GetAppVersionStr() { return QStringLiteral(VIREO_VERSION); }

// Empty when the system names no language.
QString GetOSLangID() { return QLocale::system().uiLanguages().value(0); }

bool IsKoreanLangID(const QString &langID) {
    // The language is the identifier's first part; what follows names the
    // script or the region a system adds to it.
    const QString language = langID.section(QRegularExpression(QStringLiteral("[-_]")), 0, 0);
    // So "ko-KR", "ko_KR" and "KO" count, and "kok" does not.
    return language.compare(QLatin1String("ko"), Qt::CaseInsensitive) == 0;
}

void StringSplitToStrings(const QString &text, const TSysCharSet &delimiters, QStringList *list) {
    if (!list)
        throw std::runtime_error("반환 스트링 리스트가 준비되지 않았습니다.");
    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Empty text leaves the caller's list as it was.
    if (normalised.isEmpty())
        return;

    QStringList entries;
    qsizetype start = 0;
    for (qsizetype i = 0; i < normalised.size(); ++i) {
        const char16_t code = normalised.at(i).unicode();
        // Only characters up to 255 are looked up in the set; any others are never delimiters.
        if (code <= 255 && delimiters.test(code)) {
            entries.append(normalised.mid(start, i - start));
            start = i + 1;
        }
    }
    // A trailing delimiter adds no empty entry: "a,b," gives a and b, while ",a" and "a,,b" keep
    // their empty ones.
    if (start < normalised.size())
        entries.append(normalised.mid(start));
    *list = std::move(entries);
}

std::unique_ptr<QStringList> StringSplit(const QString &text, char delimiter) {
    auto list = std::make_unique<QStringList>();
    StringSplit(text, delimiter, list.get());
    return list;
}

void StringSplit(const QString &text, char delimiter, QStringList *list) {
    TSysCharSet set;
    set.set(static_cast<unsigned char>(delimiter));
    StringSplitToStrings(text, set, list);
}

void StringParseVersion(const QString &text, int32_t &major, int32_t &minor, int32_t &build) {
    major = minor = build = 0;
    if (text.isEmpty())
        return;
    const std::unique_ptr<QStringList> parts = StringSplit(text, '.');
    int32_t *fields[] = {&major, &minor, &build};
    // Missing parts stay zero and parts past the third are ignored: "3.10" gives 3, 10, 0.
    for (qsizetype i = 0; i < 3 && i < parts->size(); ++i)
        *fields[i] = StrToIntDef(parts->at(i), 0);
}

int32_t ModuleCompareVersion(const QString &a, const QString &b) {
    int32_t va[3], vb[3];
    StringParseVersion(a, va[0], va[1], va[2]);
    StringParseVersion(b, vb[0], vb[1], vb[2]);
    for (int i = 0; i < 3; ++i) {
        // Fields compare as numbers, so 1.10 is newer than 1.9; -1 means a is older.
        if (va[i] != vb[i])
            return va[i] > vb[i] ? 1 : -1;
    }
    return 0;
}

void ShellExeOpen(const QString &target) { platform::OpenWithSystem(target); }

uint32_t ShowMessageCF(const QString &title, const QString &message, const QString &defaultButton,
                       const QString &alternateButton, double timeoutSec,
                       const std::atomic<bool> *abort, QWidget *owner) {
    return platform::ShowTimedAlert(title, message, defaultButton, alternateButton, timeoutSec,
                                    abort, owner);
}

uint8_t GetSmiEncodeType(const QString &path) {
    QFile file(path);
    // A failure to open or to read throws EInOutError naming the path; a file shorter than three
    // bytes is read as far as it goes.
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError("cannot open " + path.toStdString() + ": " +
                          file.errorString().toStdString());
    const QByteArray head = file.read(3);
    if (file.error() != QFileDevice::NoError)
        throw EInOutError("cannot read " + path.toStdString() + ": " +
                          file.errorString().toStdString());
    const auto byte = [&](int i) { return static_cast<unsigned char>(head.at(i)); };
    // Fewer than two bytes, or none of these marks, gives smiNoBOM.
    if (head.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE)
        return smiUTF16LE;
    if (head.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF)
        return smiUTF16BE;
    if (head.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF)
        return smiUTF8;
    return smiNoBOM;
}

namespace {

// The index of the conversion character of the placeholder whose "%" is at
// `i`: %[flags][width][.precision]conversion, kept small and bounded. The
// size of the text when it ends first.
qsizetype PlaceholderConversion(const QString &format, qsizetype i) {
    qsizetype j = i + 1;
    while (j < format.size() && QStringLiteral("-+ 0#").contains(format.at(j)))
        ++j;
    qsizetype digits = 0;
    // Width and precision take at most two digits each: in "%100d" the scan stops at the third
    // digit, so the placeholder is not taken as %d.
    while (j < format.size() && format.at(j).isDigit() && digits < 2)
        ++j, ++digits;
    if (j < format.size() && format.at(j) == QLatin1Char('.')) {
        ++j;
        digits = 0;
        while (j < format.size() && format.at(j).isDigit() && digits < 2)
            ++j, ++digits;
    }
    // For "%5.2f" with its "%" at 0, this returns 4, the index of the f.
    return j;
}

// Formats the first placeholder of the wanted kind (integer or fixed-point)
// with `render`; "%%" becomes "%", anything else stays as written.
template <class Render>
QString FormatOne(const QString &format, bool wantsInteger, Render render) {
    QString out;
    bool used = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format.at(i) != QLatin1Char('%')) {
            out.append(format.at(i));
            continue;
        }
        if (i + 1 < format.size() && format.at(i + 1) == QLatin1Char('%')) {
            out.append(QLatin1Char('%'));
            ++i;
            continue;
        }
        const qsizetype j = PlaceholderConversion(format, i);
        // A placeholder cut off by the end of the text has no conversion and never matches.
        const QChar conversion = j < format.size() ? format.at(j) : QChar();
        const bool isInteger = conversion == QLatin1Char('d');
        const bool isFloat = conversion == QLatin1Char('f');
        if (!used && ((wantsInteger && isInteger) || (!wantsInteger && isFloat))) {
            // The whole placeholder, with its flags, width and precision, goes to asprintf with
            // the one value.
            out.append(render(format.mid(i, j - i + 1).toLatin1()));
            used = true;
            i = j;
        } else {
            // Only the "%" is written here, and the placeholder's remaining characters follow as
            // plain text. So a second %d in "%d of %d" stays as written: with 3 the result is "3
            // of %d".
            out.append(QLatin1Char('%'));
        }
    }
    return out;
}

} // namespace

QString FormatMessageText(const QString &format, int value) {
    return FormatOne(format, true,
                     [&](const QByteArray &spec) { return QString::asprintf(spec.constData(), value); });
}

QString FormatMessageText(const QString &format, double value) {
    return FormatOne(format, false,
                     [&](const QByteArray &spec) { return QString::asprintf(spec.constData(), value); });
}

bool MessageTextFits(const QString &format, bool wantsInteger) {
    const QChar wanted = wantsInteger ? QLatin1Char('d') : QLatin1Char('f');
    int placeholders = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format.at(i) != QLatin1Char('%'))
            continue;
        if (i + 1 < format.size() && format.at(i + 1) == QLatin1Char('%')) {
            ++i;
            continue;
        }
        const qsizetype j = PlaceholderConversion(format, i);
        // True only for at most one placeholder, and only of the wanted kind: "%d%%" fits an
        // integer, "%d %d" and "%s" fit nothing, and a text with no placeholder fits.
        if (j >= format.size() || format.at(j) != wanted || ++placeholders > 1)
            return false;
        i = j;
    }
    return true;
}
