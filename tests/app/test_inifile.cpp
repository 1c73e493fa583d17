// The settings' INI class on real files: reading, the number rules, what is
// kept and how the file is written back.
#include "AppTestSupport.h"
#include "uIniFile.h"
#include "uZOLTUtils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <future>
#include <memory>
#include <thread>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The stat result is not checked; `info` starts zeroed, so a path that cannot be stat'ed gives
// inode 0.
ino_t Inode(const QString &path) {
    struct stat info {};
    stat(QFile::encodeName(path).constData(), &info);
    return info.st_ino;
}

// Each test gets a fresh temporary folder, and `path` names a file inside it that does not exist
// until `Write` or the class under test makes it.
class IniFile : public testing::Test {
protected:
    // Truncates any earlier content, so each call leaves exactly `bytes` on disk.
    QString Write(const QByteArray &bytes) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    // A file that cannot be opened reads as an empty array, the same as an empty file.
    QByteArray Read() const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QTemporaryDir dir;
    // Initialised from `dir`, so `dir` must stay declared above it; members are set up in
    // declaration order.
    QString path = dir.path() + QStringLiteral("/test.ini");
};

struct NumberCase {
    const char *text;
    int32_t expected;
};
class StrToIntDefTest : public testing::TestWithParam<NumberCase> {};
// -99 is a default no case can produce, so any text that fails to parse shows as -99.
TEST_P(StrToIntDefTest, ReadsLikeTheClassLibrary) {
    EXPECT_EQ(StrToIntDef(QString::fromUtf8(GetParam().text), -99), GetParam().expected)
        << GetParam().text;
}
// Blanks are allowed before the number but not after it ("42 " fails). Hex is 32 bits wide:
// "$FFFFFFFF" wraps to -1, while "$100000000" needs a 33rd bit and falls back to the default.
INSTANTIATE_TEST_SUITE_P(
    Texts, StrToIntDefTest,
    testing::Values(NumberCase{"800", 800}, NumberCase{"-12", -12}, NumberCase{"+7", 7},
                    NumberCase{"  42", 42}, NumberCase{"42 ", -99}, NumberCase{"0x320", 800},
                    NumberCase{"0X1f", 31}, NumberCase{"$320", 800}, NumberCase{"-$10", -16},
                    NumberCase{"$FFFFFFFF", -1}, NumberCase{"$100000000", -99},
                    NumberCase{"2147483647", 2147483647},
                    NumberCase{"-2147483648", INT32_MIN}, NumberCase{"2147483648", -99},
                    NumberCase{"", -99}, NumberCase{"0x", -99}, NumberCase{"$", -99},
                    NumberCase{"-", -99}, NumberCase{"abc", -99}, NumberCase{"12a", -99},
                    NumberCase{"1.5", -99}, NumberCase{"\xd9\xa3", -99}));

TEST(StringParseVersionNumbers, ReadEachPartAsTheSettingsReadIntegers) {
    int32_t major = 0, minor = 0, build = 0;
    // Each dot-separated part is read like StrToIntDef, so "$10" is 16, "0x1F" is 31, and " 3"
    // with its leading blank is 3.
    StringParseVersion(QStringLiteral("$10.0x1F. 3"), major, minor, build);
    EXPECT_EQ(major, 16);
    EXPECT_EQ(minor, 31);
    EXPECT_EQ(build, 3);
    // "1 " has a trailing blank, so the major part does not parse and reads as 0.
    StringParseVersion(QStringLiteral("1 .2.3"), major, minor, build);
    EXPECT_EQ(major, 0);
    // 0x10 is 16, which beats 15 in the second part, so the first version is the newer one and the
    // result is 1.
    EXPECT_EQ(ModuleCompareVersion(QStringLiteral("1.0x10.0"), QStringLiteral("1.15.9")), 1);
}

TEST_F(IniFile, ParsesSectionsKeysAndValuesAsTheClassLibraryDoes) {
    // "orphan=dropped" comes before any section, "a line without equals" has no key, and
    // "[ENVSETTING]" repeats a section name under another case.
    Write("; a comment\n"
          "orphan=dropped\n"
          "  [ EnvSetting ]  \n"
          "  LanguageIndex =  0x2 \n"
          "Empty=\n"
          "SubFontName=first\n"
          "subfontname=second\n"
          "a line without equals\n"
          "\n"
          "[Extra]\r\n"
          "Key=Value = with equals\r\n"
          "[ENVSETTING]\n"
          "Late=1\n");
    TIniFile ini(path);
    EXPECT_FALSE(ini.LoadFailed());
    EXPECT_EQ(ini.ReadSections(),
              (QStringList{"EnvSetting", "Extra", "ENVSETTING"}));
    // Names in any case, the first match wins, the blanks round "=" are gone.
    EXPECT_EQ(ini.ReadInteger("envsetting", "LANGUAGEINDEX", 0), 2);
    EXPECT_EQ(ini.ReadString("EnvSetting", "SubFontName", "x"), "first");
    // Only the first "=" splits the line, so later ones stay in the value.
    EXPECT_EQ(ini.ReadString("Extra", "Key", "x"), "Value = with equals");
    // An empty value is the empty text; a missing key is the default.
    EXPECT_EQ(ini.ReadString("EnvSetting", "Empty", "default"), "");
    EXPECT_TRUE(ini.ValueExists("EnvSetting", "Empty"));
    EXPECT_EQ(ini.ReadString("EnvSetting", "Missing", "default"), "default");
    EXPECT_EQ(ini.ReadInteger("EnvSetting", "Empty", 15), 15);
    // A second section of the same name is kept but never read.
    EXPECT_EQ(ini.ReadString("EnvSetting", "Late", "none"), "none");
    EXPECT_EQ(ini.ReadString("NoSection", "Key", "d"), "d");
    // Keys that differ only in case are both listed, as written, though a lookup only ever finds
    // the first.
    EXPECT_EQ(ini.ReadSection("EnvSetting"),
              (QStringList{"LanguageIndex", "Empty", "SubFontName", "subfontname"}));
}

TEST_F(IniFile, WritesBackWithTheMarkLineFeedsAndUnknownPartsInTheirOrder) {
    // The comment line is dropped and the blanks in "Keep = this " are trimmed. The key
    // "languageindex" is rewritten with the case given to WriteInteger. A section that is new to
    // the file goes at the end, and every section ends with a blank line.
    Write("[Unknown]\n; gone at the next write\nKeep = this \nloose line\n\n"
          "[EnvSetting]\nlanguageindex=3\n");
    {
        TIniFile ini(path);
        ini.WriteInteger("EnvSetting", "LanguageIndex", -4);
        ini.WriteString("EnvSetting", "SubFontName", "Nanum Gothic");
        ini.WriteString("UserInfo", "UserGuid", "{X}");
        EXPECT_TRUE(ini.UpdateFile());
    }
    // A file written out is UTF-8 and starts with its byte order mark.
    EXPECT_EQ(Read(), QByteArray("\xEF\xBB\xBF"
                                 "[Unknown]\nKeep=this\nloose line\n\n"
                                 "[EnvSetting]\nLanguageIndex=-4\nSubFontName=Nanum Gothic\n\n"
                                 "[UserInfo]\nUserGuid={X}\n\n"));
}

TEST_F(IniFile, KeepsAUtf16FileInItsOwnForm) {
    // Both byte orders are checked: the mark read in decides the form written out, and CRLF comes
    // back as LF.
    for (const bool little : {true, false}) {
        const QString text = QStringLiteral("[섹션]\r\n키=값\r\n");
        QStringEncoder encoder(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        const QByteArray mark = little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
        Write(mark + QByteArray(encoder.encode(text)));
        {
            TIniFile ini(path);
            EXPECT_EQ(ini.ReadString(QStringLiteral("섹션"), QStringLiteral("키"), {}),
                      QStringLiteral("값"));
            ini.WriteInteger("EnvSetting", "SubFontSize", 15);
        } // freed with a change: written
        QStringEncoder again(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        EXPECT_EQ(Read(), mark + QByteArray(again.encode(QStringLiteral(
                                     "[섹션]\n키=값\n\n[EnvSetting]\nSubFontSize=15\n\n"))))
            << (little ? "little-endian" : "big-endian");
    }
}

// A missing file is not a load failure, and reading it gives no sections.
TEST_F(IniFile, EraseAndDeleteAndAMissingFile) {
    TIniFile ini(path);
    EXPECT_FALSE(ini.LoadFailed());
    EXPECT_TRUE(ini.ReadSections().isEmpty());
    EXPECT_FALSE(QFile::exists(path)); // nothing is made until written
    ini.WriteString("A", "x", "1");
    ini.WriteString("A", "y", "2");
    ini.WriteString("B", "z", "3");
    // Section and key names match in any case for lookups, DeleteKey and EraseSection.
    EXPECT_TRUE(ini.SectionExists("a"));
    ini.DeleteKey("a", "X");
    EXPECT_FALSE(ini.ValueExists("A", "x"));
    EXPECT_TRUE(ini.ValueExists("A", "y"));
    ini.EraseSection("b");
    EXPECT_FALSE(ini.SectionExists("B"));
    EXPECT_TRUE(ini.UpdateFile());
    EXPECT_EQ(Read(), QByteArray("\xEF\xBB\xBF[A]\ny=2\n\n"));
}

TEST_F(IniFile, AnUnreadableFileIsNeverWrittenOver) {
    // File permissions do not bind the superuser.
    std::string failure;
    if (apptest::RanAsAnOrdinaryUser(failure)) {
        EXPECT_EQ(failure, "");
        return;
    }
    Write("[UserInfo]\nUserGuid={KEEP}\n");
    // Mode 0200 lets the owner write but not read, so the load fails. UpdateFile must refuse to
    // write over content it never saw.
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0200), 0);
    {
        TIniFile ini(path);
        EXPECT_TRUE(ini.LoadFailed());
        EXPECT_EQ(ini.ReadString("UserInfo", "UserGuid", ""), "");
        ini.WriteString("UserInfo", "UserGuid", "{NEW}");
        EXPECT_FALSE(ini.UpdateFile());
    }
    // Read permission comes back before the fixture reads the file to check it.
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0600), 0);
    EXPECT_EQ(Read(), QByteArray("[UserInfo]\nUserGuid={KEEP}\n"));
}

TEST_F(IniFile, AFolderInPlaceOfTheFileIsUnreadableAndLeftAlone) {
    // Unlike permissions, this binds every user.
    ASSERT_TRUE(QDir().mkpath(path));
    TIniFile ini(path);
    EXPECT_TRUE(ini.LoadFailed());
    ini.WriteString("A", "x", "1");
    EXPECT_FALSE(ini.UpdateFile());
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST_F(IniFile, OnlyARegularFileWithinTheBoundIsRead) {
    // Each would block the reader or fill its memory if it were read.
    const QString fifo = dir.filePath(QStringLiteral("fifo.ini"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = dir.filePath(QStringLiteral("zero.ini"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    const QString bound = dir.filePath(QStringLiteral("bound.ini"));
    const QString beyond = dir.filePath(QStringLiteral("beyond.ini"));
    // The file at the limit must be read, and the file one byte over it must not.
    for (const auto &[file, size] : {std::pair{bound, cMaxTextFileBytes},
                                     std::pair{beyond, cMaxTextFileBytes + 1}}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // "[A]\nx=1\n" is 8 bytes, so padding with size - 8 semicolons makes the file exactly
        // `size` bytes long.
        f.write("[A]\nx=1\n" + QByteArray(size - 8, ';'));
    }
    const struct {
        QString path;
        bool readable;
    } cases[] = {{bound, true}, {beyond, false}, {fifo, false}, {zero, false}, {dir.path(), false}};
    for (const auto &c : cases) {
        // On a thread of its own: a read that blocks fails here, not by the
        // run's time-out. Such a thread is left behind, stuck.
        struct Outcome {
            bool read, loadFailed;
            int32_t x;
        };
        // The promise is shared and the path is copied into the thread, so a thread left stuck
        // after this iteration never touches freed state.
        auto outcome = std::make_shared<std::promise<Outcome>>();
        std::future<Outcome> result = outcome->get_future();
        std::thread([outcome, path = c.path] {
            QByteArray bytes;
            const bool read = ReadTextFileBytes(path, bytes);
            TIniFile ini(path);
            // ReadTextFileBytes and TIniFile are checked on the same path, so the raw reader and
            // the settings class must agree on which files they take.
            outcome->set_value({read, ini.LoadFailed(), ini.ReadInteger("A", "x", 0)});
        }).detach();
        ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready)
            << qPrintable(c.path);
        const Outcome o = result.get();
        EXPECT_EQ(o.read, c.readable) << qPrintable(c.path);
        EXPECT_EQ(o.loadFailed, !c.readable) << qPrintable(c.path);
        EXPECT_EQ(o.x, c.readable ? 1 : 0) << qPrintable(c.path);
    }
    // Without a name the settings live in memory only.
    TIniFile none{QString()};
    none.WriteString("A", "x", "1");
    EXPECT_EQ(none.ReadString("A", "x", ""), "1");
    EXPECT_FALSE(none.UpdateFile());
}

TEST_F(IniFile, AFailedWriteLeavesTheOldFileWhole) {
    // The folder cannot take the temporary file: the old file stays as it was.
    Write("[UserInfo]\nUserGuid={OLD}\n");
    TIniFile ini(path);
    ini.WriteString("UserInfo", "UserGuid", "{NEW}");
    // The superuser ignores folder permissions, so the failed-write step runs only for other
    // users.
    if (geteuid() != 0) {
        // Mode 0500 removes write permission from the folder, so the temporary file beside
        // test.ini cannot be created.
        ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0500), 0);
        EXPECT_FALSE(ini.UpdateFile());
        ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0700), 0);
        EXPECT_EQ(Read(), QByteArray("[UserInfo]\nUserGuid={OLD}\n"));
    }
    // The write goes through a new file renamed over the old one.
    const ino_t before = Inode(path);
    EXPECT_TRUE(ini.UpdateFile());
    // A new inode shows that the file was replaced by a rename, not rewritten in place.
    EXPECT_NE(Inode(path), before);
    EXPECT_EQ(Read(), QByteArray("\xEF\xBB\xBF[UserInfo]\nUserGuid={NEW}\n\n"));
}

TEST_F(IniFile, AWriteCutShortLeavesTheOldFileAndNoTemporaryFile) {
    const QByteArray old("[UserInfo]\nUserGuid={OLD}\n");
    Write(old);
    TIniFile ini(path);
    ini.WriteString("UserInfo", "UserGuid", "{NEW}");
    // About 4 KiB of padding makes sure the new content is larger than the 1024-byte limit the
    // child sets.
    ini.WriteString("Other", "Padding", QString(4096, QLatin1Char('x')));
    // In a child: the file-size limit binds the whole process. With the
    // signal ignored the write takes what fits and then fails, as a disk
    // filling up under it would.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{1024, RLIM_INFINITY};
        signal(SIGXFSZ, SIG_IGN);
        _exit(setrlimit(RLIMIT_FSIZE, &limit) != 0 ? 2 : ini.UpdateFile() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write was reported as done";
    EXPECT_EQ(Read(), old);
    // Only test.ini is left in the folder, which shows the partly written temporary file was
    // removed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("test.ini")});
}

} // namespace
