// The language menu: one item per file of the language folder (TLanguageFiles)
// after the automatic item; a choice applies its file's texts to the menus.
#include "uPlayerMain.h"

#include "uZOLTUtils.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

namespace {

constexpr int cLanguageGroup = 40;

} // namespace

void TFrmVireoMain::SetMenuStructByLanguage() {
    connect(miLangAutoSelect, &QAction::triggered, this,
            [this] { LanguageMenuClicked(miLangAutoSelect); });

    const QStringList files = FLanguageFiles.List(FApplicationPath + QStringLiteral("Languages/"));
    QActionGroup *group = MenuGroup(cLanguageGroup);
    for (qsizetype i = 0; i < files.size(); ++i) {
        auto *item = new QAction(files.at(i), misUILanguage);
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
    if (const QString found = FLanguageFiles.AutoChoice(); !found.isEmpty())
        LoadLanguageSet(found);
}

void TFrmVireoMain::LoadLanguageSet(const QString &fileName) {
    if (!FLanguageFiles.Load(fileName))
        return;
    // The toolkit would take a lone "&" for a keyboard mnemonic ("File &
    // Playback"); doubled, it shows as written.
    for (QAction *action : findChildren<QAction *>()) {
        const QString name = action->objectName();
        if (name.isEmpty())
            continue;
        if (const std::optional<QString> text = FLanguageFiles.MenuText(name))
            action->setText(QString(*text).replace(QLatin1Char('&'), QStringLiteral("&&")));
    }
}
