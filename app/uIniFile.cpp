/*
 * Parses, holds and rewrites INI settings. Load, run by the constructor, reads the bytes with
 * ReadTextFileBytes, decodes them by their byte-order mark and splits the text into TSection
 * records, remembering the encoding for the write. Every read, write, erase and delete goes
 * through FindSection and IndexOfName, and each change sets FModified. UpdateFile rebuilds the
 * whole text from FSections, encodes it in the remembered form with its mark, and hands it to
 * platform::ReplaceFileContents. The destructor calls UpdateFile only while FModified is set, and
 * FLoadFailed blocks every write.
 */
#include "uIniFile.h"

#include "FileReplace.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>

#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every section and key lookup uses this, so "Main" and "MAIN" name the same section.
bool SameName(const QString &a, const QString &b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Gives -1 for any character that is not a hexadecimal digit in either letter case, and
// StrToIntDef then returns its default.
int HexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

// A text made only of such characters gives an empty string, because first and last meet.
QString TrimText(const QString &text) {
    qsizetype first = 0, last = text.size();
    while (first < last && text.at(first).unicode() <= ' ')
        ++first;
    while (last > first && text.at(last - 1).unicode() <= ' ')
        --last;
    return text.mid(first, last - first);
}

// Only the leading bytes choose the decoder. A UTF-8 mark is skipped but reported as plain Utf8,
// so a caller cannot tell it from no mark. For example, FF FE 41 00 gives Utf16LE, skips 2 bytes
// and decodes to "A".
QString DecodeTextFile(const QByteArray &bytes, QStringConverter::Encoding *encoding) {
    QStringConverter::Encoding found = QStringConverter::Utf8;
    qsizetype skip = 0;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        skip = 3;
    } else if (bytes.startsWith("\xFF\xFE")) {
        found = QStringConverter::Utf16LE;
        skip = 2;
    } else if (bytes.startsWith("\xFE\xFF")) {
        found = QStringConverter::Utf16BE;
        skip = 2;
    }
    if (encoding)
        *encoding = found;
    QStringDecoder decoder(found, QStringConverter::Flag::Stateless);
    return decoder.decode(QByteArrayView(bytes).sliced(skip));
}

// O_NONBLOCK makes opening a FIFO without a writer return at once, and the S_ISREG check below
// then refuses it.
bool ReadTextFileBytes(const QString &path, QByteArray &bytes) {
    bytes.clear();
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    QFile file;
    // The descriptor goes with the QFile.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        // QFile did not take the descriptor, so it is closed here. After a successful open, every
        // return leaves the closing to the QFile's destructor.
        close(fd);
        return false;
    }
    struct stat info {};
    // fstat runs on the open descriptor, so the type and size checked belong to the very object
    // that will be read, with links already followed by open.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > cMaxTextFileBytes)
        return false;
    // One byte more than the bound is requested, so a file that grew after fstat shows up as
    // oversized and is refused rather than cut short.
    bytes = file.read(cMaxTextFileBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > cMaxTextFileBytes) {
        bytes.clear();
        return false;
    }
    return true;
}

// CR LF comes first in the alternation, so a Windows line end gives one break rather than an empty
// line between CR and LF. A final line end leaves a trailing empty string.
QStringList SplitTextLines(const QString &text) {
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    return text.split(lineEnd);
}

// Only spaces are skipped, not tabs, and the sign comes before any "$" or "0x" prefix, so "-$10"
// gives -16. In decimal, only ASCII digits count.
int32_t StrToIntDef(const QString &text, int32_t def) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        negative = text.at(i++) == QLatin1Char('-');
    bool hex = false;
    if (i < n && text.at(i) == QLatin1Char('$')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text.at(i) == QLatin1Char('0') &&
               (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X'))) {
        hex = true;
        i += 2;
    }
    // A text with nothing after the blanks, sign or prefix, such as "", "-" or "0x", gives def.
    if (i >= n)
        return def;
    uint64_t value = 0;
    for (; i < n; ++i) {
        const int digit = hex ? HexDigit(text.at(i))
                              : (text.at(i).isDigit() && text.at(i).unicode() < 128
                                     ? text.at(i).unicode() - '0'
                                     : -1);
        if (digit < 0)
            return def;
        value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
        // Hexadecimal takes all 32 bits; decimal stops at the signed range.
        const uint64_t limit = hex ? 0xFFFFFFFFull
                                   : (negative ? 0x80000000ull : 0x7FFFFFFFull);
        // The check runs after every digit, so value never exceeds 0xFFFFFFFF before the next
        // multiply and cannot overflow 64 bits.
        if (value > limit)
            return def;
    }
    const auto bits = static_cast<uint32_t>(value);
    // The negation is done on the unsigned bits. For example, "-2147483648" reaches 0x80000000,
    // within the negative limit, and 0u - 0x80000000 reads back as -2147483648. Similarly "-$1"
    // gives -1.
    const auto result = static_cast<int32_t>(negative ? 0u - bits : bits);
    return result;
}

TIniFile::TIniFile(const QString &fileName) : FFileName(fileName) { Load(); }

// The result of UpdateFile is ignored here, since the object is going away either way.
TIniFile::~TIniFile() {
    if (FModified)
        UpdateFile();
}

void TIniFile::Load() {
    // A dangling link counts as missing.
    if (!QFileInfo::exists(FFileName))
        return;
    QByteArray bytes;
    // Any read failure of an existing file marks the object, so UpdateFile never overwrites a file
    // whose content was not seen.
    if (!ReadTextFileBytes(FFileName, bytes)) {
        FLoadFailed = true;
        return;
    }

    QStringConverter::Encoding encoding = QStringConverter::Utf8;
    const QString text = DecodeTextFile(bytes, &encoding);
    FEncoding = encoding == QStringConverter::Utf16LE   ? TEncoding::Utf16LE
                : encoding == QStringConverter::Utf16BE ? TEncoding::Utf16BE
                                                        : TEncoding::Utf8;

    // Lines before the first section header have no section to join. They are dropped, and so are
    // gone after the next write.
    TSection *current = nullptr;
    for (const QString &raw : SplitTextLines(text)) {
        const QString line = TrimText(raw);
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        // The name inside the brackets is trimmed, so "[ Main ]" becomes section "Main". A
        // repeated header starts a second TSection, but lookups only ever find the first.
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')) && line.size() >= 2) {
            FSections.append({TrimText(line.mid(1, line.size() - 2)), {}});
            // This pointer would be invalidated by a later append, but appends happen only at a
            // header, where it is reset at once.
            current = &FSections.last();
            continue;
        }
        if (!current)
            continue;
        // Only the first "=" splits the line, so "a = b = c" is stored as "a=b = c".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0)
            current->lines.append(TrimText(line.left(eq)) + QLatin1Char('=') +
                                  TrimText(line.mid(eq + 1)));
        else
            current->lines.append(line);
    }
}

// This is a linear scan where the first matching name wins, so a later duplicate section is never
// read or written.
const TIniFile::TSection *TIniFile::FindSection(const QString &section) const {
    for (const TSection &s : FSections)
        if (SameName(s.name, section))
            return &s;
    return nullptr;
}

TIniFile::TSection *TIniFile::FindSection(const QString &section) {
    for (TSection &s : FSections)
        if (SameName(s.name, section))
            return &s;
    return nullptr;
}

// The text before the first "=" is compared as stored, which Load has already trimmed. Lines
// without "=" never match.
qsizetype TIniFile::IndexOfName(const QStringList &lines, const QString &ident) {
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qsizetype eq = lines.at(i).indexOf(QLatin1Char('='));
        if (eq >= 0 && SameName(lines.at(i).left(eq), ident))
            return i;
    }
    return -1;
}

QString TIniFile::ReadString(const QString &section, const QString &ident,
                             const QString &def) const {
    const TSection *s = FindSection(section);
    if (!s)
        return def;
    const qsizetype i = IndexOfName(s->lines, ident);
    if (i < 0)
        return def;
    const QString &line = s->lines.at(i);
    // The value is everything after the first "=", so a key with an empty value returns an empty
    // string, not def.
    return line.mid(line.indexOf(QLatin1Char('=')) + 1);
}

int32_t TIniFile::ReadInteger(const QString &section, const QString &ident, int32_t def) const {
    // A missing key reaches StrToIntDef as an empty string, which yields def.
    return StrToIntDef(ReadString(section, ident, QString()), def);
}

void TIniFile::WriteString(const QString &section, const QString &ident, const QString &value) {
    TSection *s = FindSection(section);
    if (!s) {
        // A new section keeps the caller's spelling of the name.
        FSections.append({section, {}});
        s = &FSections.last();
    }
    const QString line = ident + QLatin1Char('=') + value;
    const qsizetype i = IndexOfName(s->lines, ident);
    if (i >= 0)
        s->lines[i] = line;
    else
        s->lines.append(line);
    // FModified is set even when the line is unchanged, so the destructor will rewrite the file.
    FModified = true;
}

void TIniFile::WriteInteger(const QString &section, const QString &ident, int32_t value) {
    WriteString(section, ident, QString::number(value));
}

bool TIniFile::SectionExists(const QString &section) const { return FindSection(section); }

bool TIniFile::ValueExists(const QString &section, const QString &ident) const {
    const TSection *s = FindSection(section);
    return s && IndexOfName(s->lines, ident) >= 0;
}

QStringList TIniFile::ReadSections() const {
    QStringList names;
    for (const TSection &s : FSections)
        names.append(s.name);
    return names;
}

QStringList TIniFile::ReadSection(const QString &section) const {
    QStringList keys;
    if (const TSection *s = FindSection(section))
        for (const QString &line : s->lines) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq >= 0)
                keys.append(line.left(eq));
        }
    return keys;
}

// Only the first matching section goes; a later duplicate then becomes the one lookups find.
void TIniFile::EraseSection(const QString &section) {
    for (qsizetype i = 0; i < FSections.size(); ++i)
        if (SameName(FSections.at(i).name, section)) {
            FSections.removeAt(i);
            FModified = true;
            return;
        }
}

void TIniFile::DeleteKey(const QString &section, const QString &ident) {
    TSection *s = FindSection(section);
    if (!s)
        return;
    const qsizetype i = IndexOfName(s->lines, ident);
    if (i >= 0) {
        s->lines.removeAt(i);
        FModified = true;
    }
}

bool TIniFile::UpdateFile() {
    // Without a name the settings live in memory only.
    if (FLoadFailed || FFileName.isEmpty())
        return false;
    // The owner may run with every right (root): a file nobody may write is
    // read-only for us as well, and the rename below would replace it anyway.
    const QFileInfo info(FFileName);
    const QFileDevice::Permissions anyWrite =
        QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    if (info.exists() && !(info.permissions() & anyWrite))
        return false;
    // Each section is written as its header, its lines and one empty line, so a section without
    // keys survives as a bare header.
    QString text;
    for (const TSection &s : FSections) {
        text += QLatin1Char('[') + s.name + QStringLiteral("]\n");
        for (const QString &line : s.lines)
            text += line + QLatin1Char('\n');
        text += QLatin1Char('\n');
    }

    QByteArray bytes;
    switch (FEncoding) {
    case TEncoding::Utf8:
        // Even a file read without a mark, or a new file, is written with the UTF-8 mark, which
        // Load skips on the next read.
        bytes = QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
        break;
    case TEncoding::Utf16LE:
    case TEncoding::Utf16BE: {
        const bool little = FEncoding == TEncoding::Utf16LE;
        QStringEncoder encoder(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        // QStringEncoder writes no mark unless asked to, so the mark for the remembered byte order
        // is prepended here.
        bytes = (little ? QByteArrayLiteral("\xFF\xFE") : QByteArrayLiteral("\xFE\xFF")) +
                QByteArray(encoder.encode(text));
        break;
    }
    }

    // After a failed replace, FModified stays set, so the destructor tries again.
    if (!platform::ReplaceFileContents(FFileName, bytes))
        return false;
    FModified = false;
    return true;
}
