#pragma once
// Language files: plain name=value files in the language folder beside the
// executable that replace the menu texts and the message texts.
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// The language file the automatic choice wants for a preferred-language
// identifier: "korean.ini" for any Korean one ("ko", "ko-KR"), else
// "english.ini".
QString AutoLanguageFileName(const QString &osLangID);

class TLanguageFiles {
public:
    // The files of `folder` in the folder's own order, unsorted: a saved
    // choice counts in it. Later loads read from that folder.
    QStringList List(const QString &folder);
    // The listed file the automatic choice wants, in any letter case; empty
    // when none was listed.
    QString AutoChoice() const;
    // Reads one listed file and replaces the message texts it sets; false,
    // changing nothing, when the file does not exist. Raises EInOutError when
    // it cannot be read, before anything changes.
    bool Load(const QString &fileName);
    // The value the last loaded file gives the menu item `name` as it stands,
    // blanks and all; none when it gives none.
    std::optional<QString> MenuText(const QString &name) const;

private:
    QString FFolder;
    QStringList FListed;
    // The loaded values by lower-cased name.
    QHash<QString, QString> FValues;
};
