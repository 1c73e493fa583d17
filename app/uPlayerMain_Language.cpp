// Language files: plain name=value files in the language folder beside the
// executable that replace the menu texts and the message texts; the language
// menu lists them.
#include "uPlayerMain.h"

#include "uZOLTUtils.h"
#include "uZOLTVars.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMenu>

namespace {

constexpr int cLanguageGroup = 40;

// The replaceable message texts in their order, with the placeholder each
// is formatted with.
enum TPlaceholder { phNone, phInteger, phFloat };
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
};

// The values of a language file by lower-cased name, the first line of a
// name winning; raises EInOutError when the file cannot be read.
QHash<QString, QString> ReadLanguageFile(const QString &path) {
    QByteArray bytes;
    if (!ReadTextFileBytes(path, bytes))
        throw EInOutError("cannot read " + path.toStdString());

    QHash<QString, QString> values;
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

} // namespace

QString AutoLanguageFileName(const QString &osLangID) {
    if (IsKoreanLangID(osLangID))
        return QStringLiteral("korean.ini");
    return QStringLiteral("english.ini");
}

void TFrmVireoMain::SetMenuStructByLanguage() {
    connect(miLangAutoSelect, &QAction::triggered, this,
            [this] { LanguageMenuClicked(miLangAutoSelect); });

    const QDir folder(FApplicationPath + QStringLiteral("Languages/"));
    // The folder's own order, unsorted: the saved index counts in it.
    const QFileInfoList files = folder.entryInfoList(QDir::Files | QDir::Hidden, QDir::Unsorted);
    QActionGroup *group = MenuGroup(cLanguageGroup);
    for (qsizetype i = 0; i < files.size(); ++i) {
        auto *item = new QAction(files.at(i).fileName(), misUILanguage);
        item->setData(static_cast<int>(i + 1));
        item->setProperty("groupIndex", cLanguageGroup);
        item->setCheckable(true);
        if (group)
            group->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] { LanguageMenuClicked(item); });
        if (i + 1 == FLanguageIndex) {
            miLangAutoSelect->setChecked(false);
            item->setChecked(true);
            LanguageMenuClicked(item);
        }
        misUILanguage->addAction(item);
    }
    if (FLanguageIndex == 0) {
        try {
            AutoLanguageSelect();
        } catch (const EInOutError &) {
            // An unreadable file leaves the built-in texts.
        }
    }
}

void TFrmVireoMain::LanguageMenuClicked(QAction *item) {
    // A file that cannot be read changes nothing; the choice still counts.
    try {
        OnLanguageSelectMenuItem(item);
    } catch (const EInOutError &) {
    }
}

void TFrmVireoMain::OnLanguageSelectMenuItem(QObject *sender) {
    auto *item = qobject_cast<QAction *>(sender);
    if (!item)
        return;
    FLanguageIndex = item->data().toInt();
    if (FLanguageIndex == 0)
        AutoLanguageSelect();
    else
        LoadLanguageSet(item->text());
}

void TFrmVireoMain::AutoLanguageSelect() {
    const QString wanted = AutoLanguageFileName(GetOSLangID());
    // Only among the files listed when the menu was built, in any letter case.
    const QList<QAction *> items = misUILanguage->actions();
    QString found;
    for (qsizetype i = 1; i < items.size(); ++i)
        if (items.at(i)->text().toLower() == wanted) {
            found = items.at(i)->text();
            break;
        }
    if (!found.isEmpty())
        LoadLanguageSet(found);
}

void TFrmVireoMain::LoadLanguageSet(const QString &fileName) {
    const QString path = FApplicationPath + QStringLiteral("Languages/") + fileName;
    if (!QFileInfo::exists(path))
        return;
    const QHash<QString, QString> values = ReadLanguageFile(path);

    // Menu items: the value as it stands, blanks and all. The toolkit would
    // take a lone "&" for a keyboard mnemonic ("File & Playback"); doubled, it
    // shows as written.
    for (QAction *action : findChildren<QAction *>()) {
        const QString name = action->objectName();
        if (name.isEmpty())
            continue;
        const auto value = values.constFind(name.toLower());
        if (value != values.constEnd())
            action->setText(QString(*value).replace(QLatin1Char('&'), QStringLiteral("&&")));
    }

    // Message texts: trimmed, and an empty value keeps the current text. An
    // on-screen text whose placeholders would not take its argument keeps the
    // current one too.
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
    GMessageUpdateText.replace(QStringLiteral("#13#10"), QStringLiteral("\r\n"));
}
