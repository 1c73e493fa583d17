// The settings file and the language files with the real main window under a
// real X server: first start, restart, values read from the file, the
// language menu and what a language file replaces.
#include "AppTestSupport.h"
#include "uPlayerMain.h"
#include "uZOLTUtils.h"
#include "uZOLTVars.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <cstdlib>
#include <sys/stat.h>
#include <memory>

using testsupport::WaitFor;

namespace {

// A file that cannot be opened reads as empty, so an empty result does not tell a missing file
// from an empty one.
QByteArray ReadAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Parent folders are made first. The ASSERT only returns from this helper, so the caller goes on
// even when the write fails.
void WriteAll(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    file.write(bytes);
}

class SettingsWindow : public testing::Test {
protected:
    // envPath is derived from XDG_CONFIG_HOME. Open checks that the window computes the same path.
    void SetUp() override {
        // No engine: these tests are about the window's own files.
        folder = apptest::MakeBundleFolder(false);
        envPath = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) +
                  QStringLiteral("/Vireo/VireoEnv.ini");
    }
    // The window is returned in a unique_ptr so that reset() destroys it. The tests rely on this
    // to make the window write its settings file before they read it.
    std::unique_ptr<TFrmVireoMain> Open() {
        auto w = std::make_unique<TFrmVireoMain>(folder);
        EXPECT_EQ(w->EnvFilePath(), envPath);
        w->show();
        return w;
    }
    // folder must end with a separator, since the sub-folder name is appended directly.
    void Language(const QString &name, const QByteArray &content) {
        WriteAll(folder + QStringLiteral("Languages/") + name, content);
    }
    // The language items, the automatic one first.
    static QList<QAction *> LanguageItems(const TFrmVireoMain &w) {
        return w.misUILanguage->actions();
    }

    QString folder;
    QString envPath;
};

// The first block only constructs the window and never shows it. This proves the file is written
// at creation and that the GUID is generated when no file exists.
TEST_F(SettingsWindow, FirstStartWritesThreeSectionsWithANewGuidAndARestartKeepsIt) {
    ASSERT_FALSE(QFile::exists(envPath));
    QString guid;
    {
        // Written at creation, before the window shows.
        TFrmVireoMain w(folder);
        const QByteArray file = ReadAll(envPath);
        ASSERT_FALSE(file.isEmpty());
        guid = w.UserGUIDStr();
        // The GUID must be upper-case hex in the 8-4-4-4-12 groups, inside braces.
        EXPECT_TRUE(QRegularExpression(QStringLiteral(
                        "^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"))
                        .match(guid)
                        .hasMatch())
            << qPrintable(guid);
        // The expected file starts with a UTF-8 byte order mark and has three sections in this
        // order. Lines end in LF only, and a blank line follows every section, including the last.
        // The defaults are index 0, Gulim and 15.
        const QByteArray expected =
            "\xEF\xBB\xBF[UserInfo]\nUserGuid=" + guid.toLatin1() +
            "\n\n[SizeAndPosition]\nXPos=" + QByteArray::number(w.x()) +
            "\nYPos=" + QByteArray::number(w.y()) + "\nWidth=" + QByteArray::number(w.width()) +
            "\nHeight=" + QByteArray::number(w.height()) +
            "\n\n[EnvSetting]\nLanguageIndex=0\nSubFontName=Gulim\nSubFontSize=15\n\n";
        EXPECT_EQ(file, expected);
        EXPECT_FALSE(file.contains('\r'));
    }
    auto w = Open();
    EXPECT_EQ(w->UserGUIDStr(), guid);
    w.reset();
    // A restart must write back the GUID it read, not a new one.
    EXPECT_TRUE(ReadAll(envPath).contains("UserGuid=" + guid.toLatin1() + "\n"));
}

struct ValueCase {
    const char *name;
    const char *file;      // the settings file before the start
    int left, width;       // -1: the window's own value
    const char *fontName;
    int fontSize;
};
// The fixture is combined with parameters so that each case gets a fresh bundle folder and
// settings path.
class SettingsValues : public SettingsWindow, public testing::WithParamInterface<ValueCase> {};

TEST_P(SettingsValues, AreReadWithTheirDefaults) {
    const ValueCase &c = GetParam();
    // A window made without a file first gives the design values. It writes its own file, which
    // WriteAll then truncates and replaces.
    int designLeft, designWidth;
    {
        // A window without a file shows the design values.
        TFrmVireoMain design(folder);
        designLeft = design.x();
        designWidth = design.width();
    }
    WriteAll(envPath, c.file);
    auto w = Open();
    EXPECT_EQ(w->x(), c.left < 0 ? designLeft : c.left);
    EXPECT_EQ(w->width(), c.width < 0 ? designWidth : c.width);
    EXPECT_EQ(w->SubFontName(), QString::fromUtf8(c.fontName));
    EXPECT_EQ(w->SubFontSize(), c.fontSize);
}

// XPos "left" is not a number, so the design left stays, while "0x320" is read as 800. Section and
// key names match in any case, and "$20" and "$10" read as 32 and 16. An empty SubFontName stays
// empty, yet an empty SubFontSize falls back to 15.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsValues,
    testing::Values(
        ValueCase{"WordForXPosKeepsTheDesignLeft",
                  "[UserInfo]\nUserGuid={G}\n[SizeAndPosition]\nXPos=left\nWidth=0x320\n", -1, 800,
                  "Gulim", 15},
        ValueCase{"NamesInAnyCaseAndDollarHex",
                  "[sizeandposition]\nxpos=$20\nWIDTH=640\n[envsetting]\nsubfontsize=$10\n", 32,
                  640, "Gulim", 16},
        ValueCase{"EmptyFontName",
                  "[EnvSetting]\nSubFontName=\nSubFontSize=\n", -1, -1, "", 15},
        ValueCase{"MissingFontNameIsGulim",
                  "[EnvSetting]\nSubFontSize=12\n", -1, -1, "Gulim", 12}),
    [](const testing::TestParamInfo<ValueCase> &info) { return std::string(info.param.name); });

// The file is UTF-16LE with a byte order mark. It has a leading comment line, a section the
// program does not know, and blanks around the equals sign.
TEST_F(SettingsWindow, UnknownSectionsStayAndAUtf16FileIsWrittenBackAsUtf16) {
    const QString text = QStringLiteral(
        "; comment\n[Mine]\nKey=값\n[UserInfo]\nUserGuid={G}\n[EnvSetting]\nSubFontName = Nanum\n");
    QStringEncoder encoder(QStringConverter::Utf16LE);
    WriteAll(envPath, QByteArray("\xFF\xFE") + QByteArray(encoder.encode(text)));
    auto w = Open();
    EXPECT_EQ(w->SubFontName(), QStringLiteral("Nanum"));
    w.reset();
    const QByteArray file = ReadAll(envPath);
    // The byte order mark and the encoding are kept when the file is written back.
    ASSERT_TRUE(file.startsWith("\xFF\xFE"));
    QStringDecoder decoder(QStringConverter::Utf16LE);
    const QString written = decoder.decode(file.mid(2));
    // Keys the file lacked go to the end of their section, a missing section
    // to the end of the file.
    EXPECT_TRUE(written.startsWith(QStringLiteral(
        "[Mine]\nKey=값\n\n[UserInfo]\nUserGuid={G}\n\n"
        "[EnvSetting]\nSubFontName=Nanum\nLanguageIndex=0\nSubFontSize=15\n\n[SizeAndPosition]\n")))
        << qPrintable(written);
    EXPECT_FALSE(written.contains(QStringLiteral("comment")));
}

TEST_F(SettingsWindow, GeometryAndLanguageSurviveANormalQuit) {
    // With one language file, the menu holds two items: the automatic one and only.ini.
    Language(QStringLiteral("only.ini"), "miAbout=Only\n");
    {
        auto w = Open();
        w->move(123, 77);
        w->resize(640, 360);
        // Moving and resizing is waited on because the window system applies them after the calls
        // return.
        ASSERT_TRUE(WaitFor([&] { return w->width() == 640 && w->x() == 123; }));
        const QList<QAction *> items = LanguageItems(*w);
        ASSERT_EQ(items.size(), 2);
        // Triggering applies the file at once, as the next two checks show.
        items.at(1)->trigger();
        EXPECT_EQ(w->LanguageIndex(), 1);
        EXPECT_EQ(w->miAbout->text(), QStringLiteral("Only"));
        // The choice is not written until the window goes.
        EXPECT_TRUE(ReadAll(envPath).contains("LanguageIndex=0"));
        // close() and then the end of the scope destroy the window, and only then is the new index
        // written.
        w->close();
    }
    auto w = Open();
    EXPECT_EQ(w->pos(), QPoint(123, 77));
    EXPECT_EQ(w->size(), QSize(640, 360));
    EXPECT_EQ(w->LanguageIndex(), 1);
    // The saved index checks its own item and clears the automatic one.
    EXPECT_TRUE(LanguageItems(*w).at(1)->isChecked());
    EXPECT_FALSE(w->miLangAutoSelect->isChecked());
    EXPECT_EQ(w->miAbout->text(), QStringLiteral("Only"));
}

TEST_F(SettingsWindow, AnUnreadableSettingsFileIsNoFirstStartAndStaysAsItIs) {
    // A folder where the file should be cannot be read by anyone.
    ASSERT_TRUE(QDir().mkpath(envPath));
    auto w = Open();
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->UserGUIDStr().isEmpty());
    EXPECT_EQ(w->SubFontName(), QStringLiteral("Gulim"));
    w.reset();
    EXPECT_TRUE(QFileInfo(envPath).isDir());
}

TEST_F(SettingsWindow, ASettingsFolderThatCannotBeMadeDoesNotStopThePlayer) {
    const QString settingsFolder = QFileInfo(envPath).path();
    // A regular file stands where the settings folder should be, so the folder cannot be made. A
    // GUID is still generated, and the blocking file's content is not touched.
    WriteAll(settingsFolder, "a file, not a folder");
    auto w = Open();
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->UserGUIDStr().isEmpty());
    w.reset();
    EXPECT_EQ(ReadAll(settingsFolder), QByteArray("a file, not a folder"));
}

// ---- languages ---------------------------------------------------------------

TEST(AutoLanguage, WantsKoreanForEveryKoreanIdentifier) {
    // The language is matched on the whole primary subtag, in any case and with "-" or "_". "kok"
    // therefore gives English, as does an empty identifier.
    const struct {
        const char *id;
        const char *file;
    } cases[] = {{"ko", "korean.ini"},       {"KO", "korean.ini"},     {"ko-KR", "korean.ini"},
                 {"ko_KR", "korean.ini"},    {"ko-Kore-KR", "korean.ini"},
                 {"kok-IN", "english.ini"},  {"en", "english.ini"},    {"en-US", "english.ini"},
                 {"ja", "english.ini"},      {"", "english.ini"}};
    for (const auto &c : cases)
        EXPECT_EQ(AutoLanguageFileName(QString::fromLatin1(c.id)), QString::fromLatin1(c.file))
            << c.id;
}

struct AutoCase {
    const char *name;
    const char *variable; // the one locale variable the session sets
    const char *value;
    const char *about;    // what the About item reads afterwards
};
class AutoLanguageWindow : public SettingsWindow, public testing::WithParamInterface<AutoCase> {};

TEST_P(AutoLanguageWindow, PicksItsFileAtTheFirstShow) {
    // Read when the system locale is first asked for, which is here.
    apptest::UseLocaleVariable(GetParam().variable, GetParam().value);
    // The upper-case name KOREAN.INI must still be found as the Korean file.
    Language(QStringLiteral("KOREAN.INI"), "miAbout=정보\nGMessageOKBtn=확인\n");
    Language(QStringLiteral("english.ini"), "miAbout=About Vireo\nGMessageOKBtn=OK\n");
    // A file that is not .ini still gets a menu item, which makes four items: the automatic one
    // plus three files.
    Language(QStringLiteral("other.txt"), "not a language file\nmiAbout\n");
    auto w = Open();
    EXPECT_EQ(w->miAbout->text(), QString::fromUtf8(GetParam().about));
    // The OK button text must come from the same file as the menu text.
    EXPECT_EQ(GMessageOKBtn, w->miAbout->text() == QStringLiteral("정보") ? QStringLiteral("확인")
                                                                           : QStringLiteral("OK"));
    // Every file of the folder has its item, the automatic one keeps its mark.
    EXPECT_EQ(LanguageItems(*w).size(), 4);
    EXPECT_TRUE(w->miLangAutoSelect->isChecked());
    EXPECT_EQ(w->LanguageIndex(), 0);
}

// In LANGUAGE "en_US:ko", only the first entry counts. A LANG with an eucKR charset is still
// Korean, and kok_IN is not.
INSTANTIATE_TEST_SUITE_P(
    Identifiers, AutoLanguageWindow,
    testing::Values(AutoCase{"Korean", "LANGUAGE", "ko", "정보"},
                    AutoCase{"KoreanWithRegion", "LANGUAGE", "ko_KR", "정보"},
                    AutoCase{"KoreanLang", "LANG", "ko_KR.UTF-8", "정보"},
                    AutoCase{"KoreanLangOtherCharset", "LANG", "ko_KR.eucKR", "정보"},
                    AutoCase{"KoreanLcAll", "LC_ALL", "ko_KR.UTF-8", "정보"},
                    AutoCase{"English", "LANGUAGE", "en_US:ko", "About Vireo"},
                    AutoCase{"EnglishLang", "LANG", "en_US.UTF-8", "About Vireo"},
                    AutoCase{"Japanese", "LANG", "ja_JP.UTF-8", "About Vireo"},
                    AutoCase{"Konkani", "LANG", "kok_IN.UTF-8", "About Vireo"}),
    [](const testing::TestParamInfo<AutoCase> &info) { return std::string(info.param.name); });

TEST_F(SettingsWindow, WithoutEitherFileTheBuiltInTextsStay) {
    // Only german.ini exists, so the automatic choice finds neither its Korean nor its English
    // file. The built-in texts stay, including the Korean menu title and "O  K" with two blanks.
    Language(QStringLiteral("german.ini"), "miAbout=Über\n");
    auto w = Open();
    EXPECT_EQ(w->miAbout->text(), QStringLiteral("About"));
    EXPECT_EQ(w->misUILanguage->title(), QStringLiteral("언어 설정"));
    EXPECT_EQ(GMessageOKBtn, QStringLiteral("O  K"));
    EXPECT_EQ(GMessageCancelBtn, QStringLiteral("Cancel"));
}

struct OpenErrorCase {
    const char *name;
    // An empty language means english.ini is not written at all.
    QByteArray language; // the automatic choice's file, none when empty
    const char *title;
    const char *button;
    const char *reason;
};
class OpenErrorTexts : public SettingsWindow, public testing::WithParamInterface<OpenErrorCase> {};

TEST_P(OpenErrorTexts, ComeFromTheLanguageFileWithTheEnglishAsFallback) {
    const OpenErrorCase &c = GetParam();
    // The name is looked at once the engine is ready.
    folder = apptest::MakeBundleFolder(true);
    if (!c.language.isEmpty())
        Language(QStringLiteral("english.ini"), c.language);
    // LANGUAGE=en makes the automatic choice use english.ini.
    setenv("LANGUAGE", "en", 1);
    QTemporaryDir media;
    const QString pipe = media.filePath(QStringLiteral("pipe.mkv"));
    // A FIFO with a media name must give the "not a regular file" alert, so opening it must not
    // wait for a writer.
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    auto w = Open();
    w->SelectOpenFile(pipe);
    QMessageBox *alert = nullptr;
    // The 60 second limit covers engine start-up. The alert is found by its object name.
    ASSERT_TRUE(WaitFor([&] {
        alert = w->findChild<QMessageBox *>(QStringLiteral("TimedAlert"));
        return alert && alert->isVisible();
    }, std::chrono::seconds(60)));
    EXPECT_EQ(alert->windowTitle(), QString::fromUtf8(c.title));
    // The text must be the quoted path, then a newline, then the reason.
    EXPECT_EQ(alert->text(), QLatin1Char('"') + pipe + QStringLiteral("\"\n") + QString::fromUtf8(c.reason));
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().constFirst()->text(), QString::fromUtf8(c.button));
}

// In BlankKeepsTheEnglish, a title of only blanks and an empty reason keep the built-in texts. The
// button keeps "O  K" because the file lacks that key.
INSTANTIATE_TEST_SUITE_P(
    Languages, OpenErrorTexts,
    testing::Values(OpenErrorCase{"BuiltIn", "", "Cannot open", "O  K", "not a regular file"},
                    OpenErrorCase{"FromTheFile",
                                  "GMessageOpenErrorTitle=열 수 없음\nGMessageOKBtn=확인\n"
                                  "GMessageNotRegularFile=일반 파일이 아닙니다\n",
                                  "열 수 없음", "확인", "일반 파일이 아닙니다"},
                    OpenErrorCase{"BlankKeepsTheEnglish",
                                  "GMessageOpenErrorTitle=  \nGMessageNotRegularFile=\n", "Cannot open",
                                  "O  K", "not a regular file"}),
    [](const testing::TestParamInfo<OpenErrorCase> &info) { return std::string(info.param.name); });

TEST_F(SettingsWindow, ALanguageFileBeyondTheBoundOrNotARegularFileChangesNothing) {
    // 2 << 20 is 2,097,152 semicolons. This pushes the file past the size bound, so nothing in it
    // is applied.
    Language(QStringLiteral("big.ini"), "miAbout=Big\n" + QByteArray(2 << 20, ';') + "\n");
    Language(QStringLiteral("late.ini"), "miAbout=Late\n");
    auto w = Open();
    QAction *big = nullptr, *late = nullptr;
    for (QAction *item : LanguageItems(*w))
        (item->text() == QStringLiteral("big.ini") ? big : late) = item;
    big->trigger();
    ASSERT_EQ(w->miAbout->text(), QStringLiteral("About"));
    // A listed file that has become a FIFO since is not waited on.
    const QString latePath = folder + QStringLiteral("Languages/late.ini");
    ASSERT_TRUE(QFile::remove(latePath));
    ASSERT_EQ(mkfifo(QFile::encodeName(latePath).constData(), 0600), 0);
    late->trigger();
    EXPECT_EQ(w->miAbout->text(), QStringLiteral("About"));
    // The choice still counts, as for any file that cannot be read.
    EXPECT_EQ(w->LanguageIndex(), late->data().toInt());
}

TEST_F(SettingsWindow, ASavedIndexPicksTheSameFileAndOneBeyondTheListPicksNone) {
    for (const char *name : {"a.ini", "b.ini", "c.ini"})
        Language(QString::fromLatin1(name), QByteArray("miAbout=") + name + "\n");
    // The menu follows the folder listing unsorted, so item i must be file i - 1 of this listing
    // and carry i as its data.
    const QStringList listed = QDir(folder + QStringLiteral("Languages/"))
                                   .entryList(QDir::Files | QDir::Hidden, QDir::Unsorted);
    ASSERT_EQ(listed.size(), 3);
    // Index 2 checks and applies the second listed file. Index 5 lies past the three files, so
    // only the automatic item is checked and the built-in texts stay.
    for (const int index : {2, 5}) {
        // Each pass overwrites the file that the previous window wrote when it was destroyed.
        WriteAll(envPath, "[UserInfo]\nUserGuid={G}\n[EnvSetting]\nLanguageIndex=" +
                              QByteArray::number(index) + "\n");
        auto w = Open();
        const QList<QAction *> items = LanguageItems(*w);
        ASSERT_EQ(items.size(), 4);
        for (qsizetype i = 1; i < items.size(); ++i) {
            EXPECT_EQ(items.at(i)->text(), listed.at(i - 1));
            EXPECT_EQ(items.at(i)->data().toInt(), i);
            EXPECT_EQ(items.at(i)->isChecked(), i == index) << index;
        }
        EXPECT_EQ(w->miLangAutoSelect->isChecked(), index == 5);
        EXPECT_EQ(w->miAbout->text(), index == 2 ? listed.at(1) : QStringLiteral("About"));
        w.reset();
        // The index is kept as it was, also one that matched nothing.
        EXPECT_TRUE(ReadAll(envPath).contains("LanguageIndex=" + QByteArray::number(index)));
    }
}

// A file changes only the texts it names. Texts from an earlier choice stay when the next file
// lacks their keys.
TEST_F(SettingsWindow, AChosenFileKeepsWhatTheNextOneLacks) {
    Language(QStringLiteral("first.ini"), "miAbout=First\nmiAppClose=Quit\n");
    Language(QStringLiteral("second.ini"), "miAppClose=Exit\n");
    auto w = Open();
    QAction *first = nullptr, *second = nullptr;
    for (QAction *item : LanguageItems(*w))
        (item->text() == QStringLiteral("first.ini") ? first : second) = item;
    first->trigger();
    second->trigger();
    EXPECT_EQ(w->miAbout->text(), QStringLiteral("First"));
    EXPECT_EQ(w->miAppClose->text(), QStringLiteral("Exit"));
    EXPECT_TRUE(second->isChecked());
    EXPECT_FALSE(first->isChecked());
    EXPECT_EQ(w->LanguageIndex(), second->data().toInt());
    // The automatic choice finds no file and keeps the texts as they are.
    w->miLangAutoSelect->trigger();
    EXPECT_EQ(w->LanguageIndex(), 0);
    EXPECT_EQ(w->miAppClose->text(), QStringLiteral("Exit"));
    // A listed file removed later loads nothing.
    QFile::remove(folder + QStringLiteral("Languages/first.ini"));
    first->trigger();
    EXPECT_EQ(w->miAbout->text(), QStringLiteral("First"));
}

// mark is the leading byte order mark, if any. encoding and lineEnd say how the lines are written.
struct FormatCase {
    const char *name;
    QByteArray mark;
    QStringConverter::Encoding encoding;
    const char *lineEnd;
};
class LanguageFileFormat : public SettingsWindow, public testing::WithParamInterface<FormatCase> {};

TEST_P(LanguageFileFormat, ReplacesMenuAndMessageTextsByItsRules) {
    const FormatCase &c = GetParam();
    const QStringList lines = {
        QStringLiteral("[a section line matches nothing]"),
        QStringLiteral("miAbout=  정보 보기  "),       // menu values keep their blanks
        QStringLiteral("MIABOUT=the second one"),      // the first of a name wins
        QStringLiteral("miAppClose =blank before"),    // the blank is part of the name
        QStringLiteral("misUILanguage=Language"),
        QStringLiteral("miFileOpen="),                 // an empty menu text is applied
        QStringLiteral("GOSDMsgVolume=  [Volume %d%%]  "), // messages are trimmed
        QStringLiteral("GOSDMsgSeekBack=   "),         // a blank message keeps its text
        QStringLiteral("GMessageUpdateText=New#13#10Old"),
        QStringLiteral("GOSDMsgSubSync=[Sync #13#10 %0.1f s]"),
        QStringLiteral("GOSDMsgSeekForward=[%s forward]"), // would break the message
        QStringLiteral("GOSDMsgMediaRate=[%0.1f %0.1f]"),
        QStringLiteral("btnFileOpen=not a menu item"),
    };
    QStringEncoder encoder(c.encoding);
    Language(QStringLiteral("english.ini"),
             c.mark + QByteArray(encoder.encode(lines.join(QLatin1String(c.lineEnd)))));
    setenv("LANGUAGE", "en", 1);
    auto w = Open();
    EXPECT_EQ(w->miAbout->text(), QStringLiteral("  정보 보기  "));
    // "miAppClose " with its trailing blank names nothing, so the built-in Korean text stays.
    EXPECT_EQ(w->miAppClose->text(), QStringLiteral("종료"));
    EXPECT_EQ(w->misUILanguage->title(), QStringLiteral("Language"));
    EXPECT_EQ(w->miFileOpen->text(), QString());
    EXPECT_EQ(GOSDMsgVolume, QStringLiteral("[Volume %d%%]"));
    EXPECT_EQ(GOSDMsgSeekBack, QStringLiteral("[%d초 뒤로]"));
    // "#13#10" becomes CR LF in GMessageUpdateText, yet GOSDMsgSubSync keeps it literally.
    EXPECT_EQ(GMessageUpdateText, QStringLiteral("New\r\nOld"));
    EXPECT_EQ(GOSDMsgSubSync, QStringLiteral("[Sync #13#10 %0.1f s]"));
    // A value with %s where the built-in has %d is not taken, and neither is one with two
    // conversions where the built-in has one.
    EXPECT_EQ(GOSDMsgSeekForward, QStringLiteral("[%d초 앞으로]"));
    EXPECT_EQ(FormatMessageText(GOSDMsgSeekForward, 30), QStringLiteral("[30초 앞으로]"));
    EXPECT_EQ(GOSDMsgMediaRate, QStringLiteral("[재생속도 \u00D7%0.1f배속]"));
    // "%d%%" formats 35 as "35%".
    EXPECT_EQ(FormatMessageText(GOSDMsgVolume, 35), QStringLiteral("[Volume 35%]"));
}

// The four files are UTF-8 without a mark, UTF-8 with one, and UTF-16 in both byte orders, with CR
// LF, LF and CR-only line ends.
INSTANTIATE_TEST_SUITE_P(
    Encodings, LanguageFileFormat,
    testing::Values(FormatCase{"Utf8WithoutMarkCrLf", QByteArray(), QStringConverter::Utf8, "\r\n"},
                    FormatCase{"Utf8WithMarkLf", QByteArray("\xEF\xBB\xBF"), QStringConverter::Utf8, "\n"},
                    FormatCase{"Utf16LittleEndianCr", QByteArray("\xFF\xFE"), QStringConverter::Utf16LE, "\r"},
                    FormatCase{"Utf16BigEndianCrLf", QByteArray("\xFE\xFF"), QStringConverter::Utf16BE, "\r\n"}),
    [](const testing::TestParamInfo<FormatCase> &info) { return std::string(info.param.name); });

} // namespace
