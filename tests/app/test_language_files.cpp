// The language files that ship with the player: what they set, and the
// automatic choice that picks one of them in the build's bundle and in an
// installed prefix.
#include "AppTestSupport.h"
#include "uPlayerMain.h"
#include "uZOLTUtils.h"
#include "uZOLTVars.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QMenuBar>
#include <QSet>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace {

// Build-tree bundle folder; the trailing slash lets Lines append "Languages/" directly, and the
// automatic-choice cases use it unchanged when not installed.
const QString kBundle = QStringLiteral(VIREO_BUILD_DIR "/bundle/");

// The eleven message keys a language file may set besides the window's action names; the first
// nine, in this order, are the ones the Korean test pairs with the built-in globals.
const char *const kMessageKeys[] = {"GMessageOKBtn",      "GMessageCancelBtn", "GMessageUpdateTitle",
                                    "GMessageUpdateText", "GOSDMsgSeekForward", "GOSDMsgSeekBack",
                                    "GOSDMsgVolume",      "GOSDMsgSubSync",    "GOSDMsgMediaRate",
                                    "GMessageOpenErrorTitle", "GMessageNotRegularFile"};

// The name=value lines of a shipped file, in file order.
QList<QPair<QString, QString>> Lines(const QString &name) {
    // A file that fails to open is reported but not fatal: readAll then gives nothing, the list
    // comes back empty, and the later checks report each missing name.
    QFile file(kBundle + QStringLiteral("Languages/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(file.fileName());
    QList<QPair<QString, QString>> lines;
    // Only '\n' splits lines, so a file with CRLF endings would keep a '\r' at the end of each
    // value.
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        // Skips blank lines, such as the empty piece after a final newline.
        if (line.isEmpty())
            continue;
        // Splits at the first '=' only, so a value may itself hold '='; a line without one, or
        // starting with one, fails the check below yet is still appended.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        EXPECT_GT(eq, 0) << qPrintable(line);
        lines.append({line.left(eq), line.mid(eq + 1)});
    }
    return lines;
}

// The texts as the menu shows them: a doubled "&" is one on screen.
QStringList BarTitles(const TFrmVireoMain &w) {
    // One title per top-level action of the bar, the application menu "Vireo" first, matching the
    // six-entry lists in the automatic-choice test.
    QStringList titles;
    for (const QAction *menu : w.MacMainMenu->actions())
        titles.append(menu->iconText());
    return titles;
}

// Every locale variable is cleared first, so nothing from the environment or an earlier test
// outranks the chosen ones; a null argument leaves that variable unset. For ("C", "ko") only
// LANG=C and LANGUAGE=ko remain, and the Korean cases expect Korean menus from that pair.
void UseLocale(const char *lang, const char *language) {
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE", "LANG"})
        unsetenv(name);
    if (lang)
        setenv("LANG", lang, 1);
    if (language)
        setenv("LANGUAGE", language, 1);
}

} // namespace

TEST(LanguageFiles, EachSetsEveryMenuItemAndMessageOnceAndNothingElse) {
    // The menu items a file can name are the window's named items.
    QSet<QString> names;
    {
        // The window lives in its own scope, so it is gone before the files are read; only its
        // action names are kept.
        TFrmVireoMain w(apptest::MakeBundleFolder(false));
        for (const QAction *action : w.findChildren<QAction *>())
            if (!action->objectName().isEmpty())
                names.insert(action->objectName());
    }
    // Pins the count, so adding or renaming an action forces the files and this number to change
    // together.
    EXPECT_EQ(names.size(), 61);
    for (const char *key : kMessageKeys)
        names.insert(QString::fromLatin1(key));

    // Both files must name the same set: each line's name is known, appears once and has a
    // non-blank value.
    for (const char *file : {"korean.ini", "english.ini"}) {
        QSet<QString> set;
        for (const auto &[name, value] : Lines(QString::fromLatin1(file))) {
            EXPECT_TRUE(names.contains(name)) << file << ": " << qPrintable(name);
            EXPECT_FALSE(set.contains(name)) << file << ": twice " << qPrintable(name);
            EXPECT_FALSE(value.trimmed().isEmpty()) << file << ": " << qPrintable(name);
            set.insert(name);
        }
        // The reverse check: every known name, action or message key, must appear in the file.
        for (const QString &name : names)
            EXPECT_TRUE(set.contains(name)) << file << ": lacks " << qPrintable(name);
    }
}

TEST(LanguageFiles, TheKoreanFileRepeatsTheBuiltInTexts) {
    // The comparison runs under the C locale with no LANGUAGE, so the globals and action texts
    // read below are whatever the window holds after construction with that setting.
    UseLocale("C", nullptr);
    TFrmVireoMain w(apptest::MakeBundleFolder(false));
    const QStringList builtIn = {GMessageOKBtn,      GMessageCancelBtn, GMessageUpdateTitle,
                                 GMessageUpdateText, GOSDMsgSeekForward, GOSDMsgSeekBack,
                                 GOSDMsgVolume,      GOSDMsgSubSync,    GOSDMsgMediaRate};
    // Index into builtIn, so the G keys of korean.ini must come in the same order as that list;
    // value() yields an empty string past the ninth, so an extra key fails instead of reading out
    // of range.
    int message = 0;
    for (const auto &[name, value] : Lines(QStringLiteral("korean.ini"))) {
        // The open error's texts are built in in English.
        if (name.startsWith(QLatin1String("GMessageOpenError")) ||
            name == QLatin1String("GMessageNotRegularFile"))
            continue;
        if (name.startsWith(QLatin1Char('G'))) {
            QString text = value;
            // The files write a line break as "#13#10"; it becomes CRLF before comparing with the
            // built-in text.
            text.replace(QStringLiteral("#13#10"), QStringLiteral("\r\n"));
            EXPECT_EQ(text, builtIn.value(message++)) << qPrintable(name);
            continue;
        }
        const QAction *item = w.findChild<QAction *>(name);
        // ASSERT ends the test at an unknown name rather than dereferencing null.
        ASSERT_NE(item, nullptr) << qPrintable(name);
        // A separator shows no text; the bar's last menu is titled at start-up.
        if (!item->isSeparator())
            EXPECT_EQ(item->text(), value) << qPrintable(name);
    }
    // Exactly nine G keys were compared, so none of the built-in texts went unchecked.
    EXPECT_EQ(message, 9);
}

TEST(LanguageFiles, TheEnglishOnScreenTextsTakeTheirArguments) {
    const struct {
        const char *key;
        double value;
        const char *shown;
    } cases[] = {{"GOSDMsgSeekForward", 30, "[Forward 30 s]"},
                 {"GOSDMsgSeekBack", 5, "[Back 5 s]"},
                 {"GOSDMsgVolume", 35, "[Volume 35%]"},
                 {"GOSDMsgSubSync", -0.5, "[Subtitle Timing -0.5 s]"},
                 {"GOSDMsgMediaRate", 1.5, "[Speed \u00D71.5]"}};
    const auto lines = Lines(QStringLiteral("english.ini"));
    for (const auto &c : cases) {
        QString format;
        // The last matching line wins; an absent key leaves the format empty and the checks below
        // fail.
        for (const auto &[name, value] : lines)
            if (name == QLatin1String(c.key))
                format = value;
        // Chooses int or double formatting: 30 equals its int cast, while -0.5 casts to 0 and 1.5
        // to 1, so those two take the double path.
        const bool integer = c.value == static_cast<int>(c.value);
        EXPECT_TRUE(MessageTextFits(format, integer)) << c.key;
        EXPECT_EQ(integer ? FormatMessageText(format, static_cast<int>(c.value))
                          : FormatMessageText(format, c.value),
                  QString::fromUtf8(c.shown))
            << c.key;
    }
}

// One automatic-choice case: name becomes the test's suffix, installed picks prefix or bundle,
// lang and language go to UseLocale, and english is the expected outcome.
struct ChoiceCase {
    const char *name;
    bool installed;
    const char *lang;
    const char *language;
    bool english;
};
class AutomaticLanguage : public testing::TestWithParam<ChoiceCase> {};

TEST_P(AutomaticLanguage, ShowsTheMenusOfTheLocale) {
    const ChoiceCase &c = GetParam();
    // Declared before the window, so the window is destroyed first, while its folder still exists.
    QTemporaryDir prefix;
    QString folder = kBundle;
    if (c.installed) {
        // InstallBuildInto returns an error text, empty on success.
        ASSERT_EQ(apptest::InstallBuildInto(prefix.path()), QString());
        folder = prefix.path() + QStringLiteral("/lib/vireo/");
    }
    // Read when the system locale is first asked for, which is at the show.
    UseLocale(c.lang, c.language);
    auto w = std::make_unique<TFrmVireoMain>(folder);
    w->show();
    const QStringList english = {QStringLiteral("Vireo"),     QStringLiteral("File & Playback"),
                                 QStringLiteral("Video"),     QStringLiteral("Audio"),
                                 QStringLiteral("Subtitles"), QStringLiteral("Search")};
    const QStringList korean = {QStringLiteral("Vireo"),     QStringLiteral("파일 및 재생"),
                                QStringLiteral("영상 기능"), QStringLiteral("음성 기능"),
                                QStringLiteral("자막 기능"), QStringLiteral("검색")};
    EXPECT_EQ(BarTitles(*w), c.english ? english : korean);
    EXPECT_EQ(w->miFileOpen->iconText(), c.english ? QStringLiteral("Open File…") : QStringLiteral("파일 열기"));
    EXPECT_EQ(w->miFullScreen->iconText(), c.english ? QStringLiteral("Full Screen") : QStringLiteral("전체 화면"));
    EXPECT_EQ(w->miAppClose->iconText(), c.english ? QStringLiteral("Quit Vireo") : QStringLiteral("종료"));
    // The message globals follow the chosen file too, not only the menus.
    EXPECT_EQ(GMessageOKBtn, c.english ? QStringLiteral("OK") : QStringLiteral("O  K"));
    EXPECT_EQ(GOSDMsgVolume, c.english ? QStringLiteral("[Volume %d%%]") : QStringLiteral("[볼륨 %d%%]"));
    // Both files are offered, the automatic item keeps its mark.
    QStringList offered;
    // The first item of the language menu is skipped; the rest are file names, sorted so their
    // order does not matter.
    for (const QAction *item : w->misUILanguage->actions().mid(1))
        offered.append(item->text());
    offered.sort();
    EXPECT_EQ(offered, (QStringList{QStringLiteral("english.ini"), QStringLiteral("korean.ini")}));
    EXPECT_TRUE(w->miLangAutoSelect->isChecked());
    w->close();
}

// The build bundle and an installed prefix each get one English and one Korean locale; the lambda
// uses each case's name as the test name.
INSTANTIATE_TEST_SUITE_P(
    Locales, AutomaticLanguage,
    testing::Values(ChoiceCase{"BuildEnglish", false, "en_US.UTF-8", nullptr, true},
                    ChoiceCase{"BuildKorean", false, "C", "ko", false},
                    ChoiceCase{"InstalledEnglish", true, "en_US.UTF-8", nullptr, true},
                    ChoiceCase{"InstalledKorean", true, "C", "ko", false}),
    [](const testing::TestParamInfo<ChoiceCase> &info) { return std::string(info.param.name); });
