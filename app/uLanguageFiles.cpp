/*
 * Reads language files into a table keyed by lower-cased name and copies the known message texts
 * into the global strings. List stores the folder and its file names, and AutoChoice picks among
 * those names. Load reads one file, keeps its values for MenuText and applies the message texts.
 * Load builds its path from the folder that List stored, so List must come first.
 */
#include "uLanguageFiles.h"

#include "uIniFile.h"
#include "uZOLTUtils.h"
#include "uZOLTVars.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The replaceable message texts in their order, with the placeholder each
// is formatted with.
enum TPlaceholder { phNone, phInteger, phFloat };
// Each entry points at the global string it overwrites; a key absent from the file leaves that
// global untouched.
const struct {
    const char *key;
    QString *text;
    TPlaceholder placeholder;
} cMessageTexts[] = {
    {"GMessageOKBtn", &GMessageOKBtn, phNone},
    {"GMessageCancelBtn", &GMessageCancelBtn, phNone},
    {"GMessageUpdateTitle", &GMessageUpdateTitle, phNone},
    {"GMessageUpdateText", &GMessageUpdateText, phNone},
    {"GOSDMsgSeekForward", &GOSDMsgSeekForward, phInteger},
    {"GOSDMsgSeekBack", &GOSDMsgSeekBack, phInteger},
    {"GOSDMsgVolume", &GOSDMsgVolume, phInteger},
    {"GOSDMsgSubSync", &GOSDMsgSubSync, phFloat},
    {"GOSDMsgMediaRate", &GOSDMsgMediaRate, phFloat},
    {"GMessageOpenErrorTitle", &GMessageOpenErrorTitle, phNone},
    {"GMessageNotRegularFile", &GMessageNotRegularFile, phNone},
};

// The values of a language file by lower-cased name, the first line of a
// name winning; raises EInOutError when the file cannot be read.
QHash<QString, QString> ReadLanguageFile(const QString &path) {
    QByteArray bytes;
    if (!ReadTextFileBytes(path, bytes))
        throw EInOutError("cannot read " + path.toStdString());

    QHash<QString, QString> values;
    // Lines are not trimmed and sections are ignored: a "[name]" line without "=" is skipped, and
    // "Open =" is stored under "open ".
    for (const QString &line : SplitTextLines(DecodeTextFile(bytes))) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString name = line.left(eq).toLower();
        if (!values.contains(name))
            values.insert(name, line.mid(eq + 1));
    }
    return values;
}

// Message texts: trimmed, and an empty value keeps the current text. An
// on-screen text whose placeholders would not take its argument keeps the
// current one too.
void ApplyMessageTexts(const QHash<QString, QString> &values) {
    for (const auto &message : cMessageTexts) {
        const auto value = values.constFind(QString::fromLatin1(message.key).toLower());
        if (value == values.constEnd())
            continue;
        const QString text = TrimText(*value);
        if (text.isEmpty())
            continue;
        if (message.placeholder != phNone &&
            !MessageTextFits(text, message.placeholder == phInteger))
            continue;
        *message.text = text;
    }
    // This runs after every load, turning each literal "#13#10" into a CR LF pair.
    GMessageUpdateText.replace(QStringLiteral("#13#10"), QStringLiteral("\r\n"));
}

} // namespace

QString AutoLanguageFileName(const QString &osLangID) {
    if (IsKoreanLangID(osLangID))
        return QStringLiteral("korean.ini");
    return QStringLiteral("english.ini");
}

QStringList TLanguageFiles::List(const QString &folder) {
    FFolder = folder;
    FListed.clear();
    const QDir dir(folder);
    // Only files are listed, hidden ones included, by bare name without the folder.
    for (const QFileInfo &file : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Unsorted))
        FListed.append(file.fileName());
    return FListed;
}

QString TLanguageFiles::AutoChoice() const {
    const QString wanted = AutoLanguageFileName(GetOSLangID());
    for (const QString &name : FListed)
        if (name.toLower() == wanted)
            return name;
    return QString();
}

bool TLanguageFiles::Load(const QString &fileName) {
    // The folder is joined without a separator, so the folder given to List must end with one.
    const QString path = FFolder + fileName;
    if (!QFileInfo::exists(path))
        return false;
    // ReadLanguageFile throws before FValues is assigned, so a failed read keeps the earlier
    // values and message texts.
    FValues = ReadLanguageFile(path);
    ApplyMessageTexts(FValues);
    return true;
}

std::optional<QString> TLanguageFiles::MenuText(const QString &name) const {
    const auto value = FValues.constFind(name.toLower());
    if (value == FValues.constEnd())
        return std::nullopt;
    return *value;
}
