// An INI file held whole in memory: read when the object is made, written
// whole by UpdateFile and, when something changed since, when it is freed.
//
// Sections and keys are matched without regard to case and the first match
// wins; lines are trimmed of blanks and control characters as they are read,
// and the blanks around "=" go; comment lines (";") and empty lines are
// skipped; unknown sections, keys and lines without "=" are kept in their
// order. The text is UTF-8, or UTF-16 when the file starts with a UTF-16
// byte-order mark, and it is written back in the form it was read in (a new
// file as UTF-8 with the mark), with line feeds.
#pragma once

#include <QString>
#include <QStringConverter>
#include <QStringList>

#include <cstdint>

// `text` without the blanks and control characters (every code up to the
// blank) at either end, as settings lines and language values are trimmed.
QString TrimText(const QString &text);

// The text of a settings or language file: UTF-16 after its byte-order mark,
// UTF-8 otherwise (a UTF-8 mark dropped). `encoding`, when given, receives
// the form found.
QString DecodeTextFile(const QByteArray &bytes, QStringConverter::Encoding *encoding = nullptr);
// The bound of a settings or language file; a real one is a few kilobytes.
inline constexpr qint64 cMaxTextFileBytes = 1024 * 1024;
// The whole content of the settings or language file `path` (links
// followed); false unless it is a regular file within cMaxTextFileBytes that
// could be read. A FIFO or a device is never waited on.
bool ReadTextFileBytes(const QString &path, QByteArray &bytes);
// The lines of a text, split at CR LF, CR or LF.
QStringList SplitTextLines(const QString &text);

// `text` as a signed 32-bit number: leading blanks, an optional sign, then
// decimal digits or hexadecimal ones after "$" or "0x"/"0X" (up to 32 bits,
// so "$FFFFFFFF" is -1). Anything else, the empty text included, and a
// decimal number out of range give `def`.
int32_t StrToIntDef(const QString &text, int32_t def);

class TIniFile {
public:
    // Reads the file. A missing file gives an empty set of settings; an
    // existing file that cannot be read (ReadTextFileBytes) does too, but is
    // then never written (see LoadFailed). Without a name nothing is read or
    // written.
    explicit TIniFile(const QString &fileName);
    // Writes the file when a value changed since the last UpdateFile.
    ~TIniFile();
    TIniFile(const TIniFile &) = delete;
    TIniFile &operator=(const TIniFile &) = delete;

    const QString &FileName() const { return FFileName; }
    // The file existed but could not be read: nothing in memory comes from
    // it, and UpdateFile leaves it alone.
    bool LoadFailed() const { return FLoadFailed; }

    QString ReadString(const QString &section, const QString &ident, const QString &def) const;
    // The value by StrToIntDef, "0x" read as hexadecimal.
    int32_t ReadInteger(const QString &section, const QString &ident, int32_t def) const;
    // A missing section is added at the end, a missing key at the end of its
    // section; an existing key keeps its place and takes `ident`'s spelling.
    void WriteString(const QString &section, const QString &ident, const QString &value);
    void WriteInteger(const QString &section, const QString &ident, int32_t value);

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &ident) const;
    // Section names in file order.
    QStringList ReadSections() const;
    // Key names of a section in their order.
    QStringList ReadSection(const QString &section) const;
    void EraseSection(const QString &section);
    void DeleteKey(const QString &section, const QString &ident);

    // Writes the whole file from memory through a temporary file renamed over
    // the old one, so a failed write never leaves a truncated file. False when
    // the file was not written (it could not be read at the start, or the
    // write failed).
    bool UpdateFile();

private:
    struct TSection {
        QString name;
        QStringList lines; // "key=value", or a line without "=" as read
    };
    enum class TEncoding { Utf8, Utf16LE, Utf16BE };

    void Load();
    const TSection *FindSection(const QString &section) const;
    TSection *FindSection(const QString &section);
    static qsizetype IndexOfName(const QStringList &lines, const QString &ident);

    QString FFileName;
    QList<TSection> FSections;
    TEncoding FEncoding = TEncoding::Utf8;
    bool FLoadFailed = false;
    bool FModified = false;
};
