// The utility routines and the message texts.
#include "AppTestSupport.h"
#include "uZOLTUtils.h"
#include "uZOLTVars.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <cstdlib>
#include <future>

namespace {

// Tests for the utility routines: a path's closing slash, splitting text into string lists,
// reading and comparing version numbers, the mark at the start of a subtitle file, the reentrant
// global lock, the built-in message texts and how they are formatted, opening an address, and the
// timed alert answered from another thread. Most tests are one TEST_P fed by a table of cases,
// where each row gives an input and the result it must produce. Split dereferences what
// StringSplit returns, so the split tests can compare whole lists.
QStringList Split(const QString &text, char delimiter) { return *StringSplit(text, delimiter); }

} // namespace

// ---- AddBackSlash -----------------------------------------------------------

struct SlashCase {
    const char *in;
    const char *out;
};
class AddBackSlashTest : public testing::TestWithParam<SlashCase> {};
TEST_P(AddBackSlashTest, EndsInOneSlash) {
    // The rows show that a slash is added only when the path does not already end in one: "a//"
    // keeps both slashes, the empty path becomes "/", and non-ASCII text is left as it is.
    EXPECT_EQ(AddBackSlash(QString::fromUtf8(GetParam().in)), QString::fromUtf8(GetParam().out));
}
INSTANTIATE_TEST_SUITE_P(Paths, AddBackSlashTest,
                         testing::Values(SlashCase{"/home/user", "/home/user/"},
                                         SlashCase{"/home/user/", "/home/user/"},
                                         SlashCase{"a//", "a//"}, SlashCase{"", "/"},
                                         SlashCase{"/폴더", "/폴더/"}));

// ---- splitting -------------------------------------------------------------

struct SplitCase {
    const char *text;
    std::vector<const char *> entries;
};
class SplitTest : public testing::TestWithParam<SplitCase> {};
TEST_P(SplitTest, CommaFields) {
    QStringList expected;
    for (const char *e : GetParam().entries)
        expected << QString::fromUtf8(e);
    // Empty fields at the start and between delimiters are kept, but one trailing empty field is
    // dropped: "a," gives {"a"} and "," gives {""}. Spaces stay in the fields, and the fullwidth
    // comma U+FF0C does not split.
    EXPECT_EQ(Split(QString::fromUtf8(GetParam().text), ','), expected);
}
INSTANTIATE_TEST_SUITE_P(Fields, SplitTest,
                         testing::Values(SplitCase{"a,,b", {"a", "", "b"}}, SplitCase{",a", {"", "a"}},
                                         SplitCase{"a,", {"a"}}, SplitCase{",", {""}},
                                         SplitCase{" a , b ", {" a ", " b "}},
                                         SplitCase{"a\uFF0Cb", {"a\uFF0Cb"}}));

// Empty text returns before the list is touched, so whatever the list held stays.
TEST(StringSplitToStrings, EmptyTextLeavesTheListAlone) {
    QStringList list{"kept"};
    StringSplit(QString(), ',', &list);
    EXPECT_EQ(list, QStringList{"kept"});
}

// With text to split, the list is cleared before it is filled, so the old entries do not come
// back.
TEST(StringSplitToStrings, NonEmptyTextClearsTheListFirst) {
    QStringList list{"old", "entries"};
    StringSplit(QStringLiteral("x"), ',', &list);
    EXPECT_EQ(list, QStringList{"x"});
}

// Both "\r\n" and a lone "\r" count as "\n", so a set holding only '\n' splits "x\r\ny\rz" into
// three fields, with no empty field between "\r" and "\n".
TEST(StringSplitToStrings, LineBreaksBecomeLineFeeds) {
    TSysCharSet lf;
    lf.set('\n');
    QStringList list;
    StringSplitToStrings(QStringLiteral("x\r\ny\rz"), lf, &list);
    EXPECT_EQ(list, (QStringList{"x", "y", "z"}));
}

// Any character in the set splits the text, so "=" and the line break together give four fields.
TEST(StringSplitToStrings, SeveralDelimiters) {
    TSysCharSet set;
    set.set('=');
    set.set('\n');
    QStringList list;
    StringSplitToStrings(QStringLiteral("Version=1.0.2\r\nName=x"), set, &list);
    EXPECT_EQ(list, (QStringList{"Version", "1.0.2", "Name", "x"}));
}

// A null target list must throw std::runtime_error with this exact text. FAIL catches the call
// returning normally.
TEST(StringSplitToStrings, NullListRaises) {
    TSysCharSet set;
    set.set(',');
    try {
        StringSplitToStrings(QStringLiteral("a,b"), set, nullptr);
        FAIL() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "반환 스트링 리스트가 준비되지 않았습니다.");
    }
}

// ---- versions --------------------------------------------------------------

struct VersionCase {
    const char *text;
    int major, minor, build;
};
class ParseVersionTest : public testing::TestWithParam<VersionCase> {};
TEST_P(ParseVersionTest, ReadsThreeNumbers) {
    // The -7 starting values make any number the parser fails to write show up as a mismatch,
    // instead of passing by chance as 0.
    int32_t major = -7, minor = -7, build = -7;
    StringParseVersion(QString::fromUtf8(GetParam().text), major, minor, build);
    EXPECT_EQ(major, GetParam().major);
    EXPECT_EQ(minor, GetParam().minor);
    EXPECT_EQ(build, GetParam().build);
}
// A missing or empty field reads 0 and a fourth number is ignored. A field that is not a whole
// number reads 0 while the other fields are kept, as in "a1.2.3" giving 0, 2, 3.
INSTANTIATE_TEST_SUITE_P(Texts, ParseVersionTest,
                         testing::Values(VersionCase{"1.2.3", 1, 2, 3}, VersionCase{"1.2", 1, 2, 0},
                                         VersionCase{"1..3", 1, 0, 3},
                                         VersionCase{"1.2.3.4", 1, 2, 3},
                                         VersionCase{"1.2.", 1, 2, 0},
                                         VersionCase{"a1.2.3", 0, 2, 3}, VersionCase{"", 0, 0, 0}));

struct CompareCase {
    const char *a;
    const char *b;
    int result;
};
class CompareVersionTest : public testing::TestWithParam<CompareCase> {};
TEST_P(CompareVersionTest, ComparesNumbers) {
    EXPECT_EQ(ModuleCompareVersion(QString::fromUtf8(GetParam().a), QString::fromUtf8(GetParam().b)),
              GetParam().result);
}
// Fields compare as numbers, so "1.10.0" is newer than "1.9.0", which a text comparison would get
// wrong. A missing field counts as 0, so "1.2" equals "1.2.0".
INSTANTIATE_TEST_SUITE_P(Pairs, CompareVersionTest,
                         testing::Values(CompareCase{"1.0.9", "1.1.0", -1},
                                         CompareCase{"2.0", "1.9.9", 1},
                                         CompareCase{"1.2", "1.2.0", 0},
                                         CompareCase{"1.10.0", "1.9.0", 1}));

TEST(GetAppVersionStr, IsTheBuildsVersion) {
    EXPECT_EQ(GetAppVersionStr(), QStringLiteral(VIREO_EXPECTED_VERSION));
}

TEST(GetOSLangID, IsTheFirstPreferredLanguage) {
    EXPECT_EQ(GetOSLangID(), QLocale::system().uiLanguages().value(0));
}

// ---- byte-order marks ------------------------------------------------------

struct BomCase {
    const char *name;
    QByteArray bytes;
    // kind is the code GetSmiEncodeType must return for a file holding exactly these bytes.
    uint8_t kind;
};
class SmiEncodeTypeTest : public testing::TestWithParam<BomCase> {};
TEST_P(SmiEncodeTypeTest, ReadsTheMark) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sub.smi"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().bytes);
    file.close();
    EXPECT_EQ(GetSmiEncodeType(path), GetParam().kind);
}
// Codes 1 to 3 are each returned only for their whole mark, as the case names label them. An empty
// file, a single byte or half a mark reads 0, and so does plain text.
INSTANTIATE_TEST_SUITE_P(
    Files, SmiEncodeTypeTest,
    testing::Values(BomCase{"Empty", QByteArray(), 0}, BomCase{"OneByte", QByteArray("\xFF", 1), 0},
                    BomCase{"Utf16LeTwoBytes", QByteArray("\xFF\xFE", 2), 1},
                    BomCase{"Utf8HalfMark", QByteArray("\xEF\xBB", 2), 0},
                    BomCase{"Utf16LeLonger", QByteArray("\xFF\xFE\x00\x00", 4), 1},
                    BomCase{"Utf16Be", QByteArray("\xFE\xFF\x00<", 4), 2},
                    BomCase{"Utf8", QByteArray("\xEF\xBB\xBF<SAMI>", 9), 3},
                    BomCase{"PlainText", QByteArray("<SAMI>"), 0}),
    [](const testing::TestParamInfo<BomCase> &info) { return std::string(info.param.name); });

TEST(GetSmiEncodeType, MissingFileRaises) {
    QTemporaryDir dir;
    // A file that does not exist throws EInOutError instead of reading as 0.
    EXPECT_THROW(GetSmiEncodeType(dir.filePath(QStringLiteral("missing.smi"))), EInOutError);
}

// ---- the global lock -------------------------------------------------------

TEST(CSLock, IsReentrantAndExcludesOtherThreads) {
    ASSERT_NE(GCriticalSection, nullptr);
    CSLock();
    // The lock is reentrant, so a try from this thread would succeed and prove nothing. The try
    // therefore comes from another thread, and it must fail while the lock is held.
    CSLock(); // the holder may take it again
    auto other = std::async(std::launch::async, [] { return GCriticalSection->try_lock(); });
    EXPECT_FALSE(other.get());
    CSUnlock();
    // The lock is taken twice, so it takes two unlocks before another thread can get it.
    CSUnlock();
    auto after = std::async(std::launch::async, [] {
        const bool taken = GCriticalSection->try_lock();
        // The worker releases the lock it took, leaving the global lock free for later tests.
        if (taken)
            GCriticalSection->unlock();
        return taken;
    });
    EXPECT_TRUE(after.get());
}

// ---- message texts ---------------------------------------------------------

TEST(MessageTexts, BuiltInTexts) {
    // "O  K" has two spaces. The alert tests below click the button found by this exact text.
    EXPECT_EQ(GMessageOKBtn, QStringLiteral("O  K"));
    EXPECT_EQ(GMessageCancelBtn, QStringLiteral("Cancel"));
    EXPECT_EQ(GMessageUpdateTitle, QStringLiteral("새버전 알림"));
    EXPECT_EQ(GMessageUpdateText, QStringLiteral("새버전이 업데이트 되었습니다.\r\n현재버전은 사용 할 수 "
                                                 "없습니다.\r\n업데이트로 이동 하시겠습니까?"));
}

struct FormatCase {
    const char *name;
    const QString *format;
    bool integer;
    double value;
    const char *shown;
};
class MessageFormatTest : public testing::TestWithParam<FormatCase> {};
TEST_P(MessageFormatTest, FormatsItsArgument) {
    const FormatCase &c = GetParam();
    // integer chooses the int overload, with value cast to int. Otherwise the double overload gets
    // the value as it is.
    const QString shown = c.integer ? FormatMessageText(*c.format, static_cast<int>(c.value))
                                    : FormatMessageText(*c.format, c.value);
    EXPECT_EQ(shown, QString::fromUtf8(c.shown));
}
INSTANTIATE_TEST_SUITE_P(
    Texts, MessageFormatTest,
    testing::Values(FormatCase{"Volume", &GOSDMsgVolume, true, 35, "[볼륨 35%]"},
                    FormatCase{"SeekForward", &GOSDMsgSeekForward, true, 30, "[30초 앞으로]"},
                    FormatCase{"SeekBack", &GOSDMsgSeekBack, true, 5, "[5초 뒤로]"},
                    FormatCase{"Rate", &GOSDMsgMediaRate, false, 1.5, "[재생속도 \u00D71.5배속]"},
                    FormatCase{"SubSync", &GOSDMsgSubSync, false, -0.5, "[자막싱크 -0.5초]"}),
    [](const testing::TestParamInfo<FormatCase> &info) { return std::string(info.param.name); });

// With 7, only the first "%d" becomes 7 and the second stays. "%%" becomes "%", and "%s" and "%n"
// pass through untouched.
TEST(MessageFormat, ForeignPlaceholdersAreShownNotInterpreted) {
    // A language file may hold any text: nothing but the one expected
    // placeholder is ever handed to the formatter.
    EXPECT_EQ(FormatMessageText(QStringLiteral("%s %n [%d] %d%%"), 7), QStringLiteral("%s %n [7] %d%"));
    // The double overload fills "%0.1f" with one decimal, giving 2.4, and leaves the int
    // placeholder "%d" as text.
    EXPECT_EQ(FormatMessageText(QStringLiteral("%d x%0.1f"), 2.4), QStringLiteral("%d x2.4"));
    EXPECT_EQ(FormatMessageText(QStringLiteral("100%"), 1), QStringLiteral("100%"));
    // A width field is not read as a placeholder, so the huge width comes back unchanged.
    EXPECT_EQ(FormatMessageText(QStringLiteral("%999999999d"), 1), QStringLiteral("%999999999d"));
}

// ---- opening an address ----------------------------------------------------

TEST(ShellExeOpen, PassesTheTargetAsOneArgumentWithoutAShell) {
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("args"));
    const QString marker = dir.filePath(QStringLiteral("pwned"));
    // A stand-in opener that writes each argument it gets on a line.
    QFile opener(dir.filePath(QStringLiteral("xdg-open")));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    // The script appends each argument it gets to the record file, one per line. It then exits
    // with 3, which the checks below never look at.
    opener.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '%1'; done\nexit 3\n")
                     .arg(record)
                     .toUtf8());
    opener.close();
    opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    // Putting the temporary folder first on PATH makes this xdg-open the one found.
    qputenv("PATH", dir.path().toUtf8() + ":" + oldPath);

    // The space, the semicolon and "$()" would split the target into several arguments, or run
    // touch and create the marker, if the target went through a shell.
    const QString target = QStringLiteral("http://example.invalid/a b;touch %1 $(touch %1)").arg(marker);
    ShellExeOpen(target);
    // PATH is restored straight after the call, so the rest of the suite sees the old value.
    qputenv("PATH", oldPath);

    // The opener runs on its own; the call does not wait for it.
    const qint64 expectedSize = (target + QLatin1Char('\n')).toUtf8().size();
    // The wait runs until the record holds one full line of the target plus "\n", since the opener
    // may still be writing when the call returns.
    ASSERT_TRUE(testsupport::WaitFor([&] { return QFileInfo(record).size() >= expectedSize; }));
    QFile recorded(record);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    // Exactly one recorded line equal to the whole target, and no marker file, means the target
    // arrived as one argument and no command inside it ran.
    EXPECT_EQ(QString::fromUtf8(recorded.readAll()), target + QLatin1Char('\n'));
    EXPECT_FALSE(QFile::exists(marker));
}

// ---- timed alert -----------------------------------------------------------

TEST(ShowMessageCF, UnansweredAlertTimesOut) {
    // Nobody answers within 0.3 seconds, so the alert returns 3, the timeout result. The button
    // answers in the table below are 0 and 1.
    EXPECT_EQ(ShowMessageCF(QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("OK"),
                            QStringLiteral("Cancel"), 0.3),
              3u);
}

struct AnswerCase {
    const char *name;
    const char *press;
    uint32_t response;
};
class AlertAnswerTest : public testing::TestWithParam<AnswerCase> {};
TEST_P(AlertAnswerTest, FromAWorkerThreadOnTheUserInterfaceThread) {
    QThread *uiThread = QThread::currentThread();
    QThread *shownOn = nullptr;
    QTimer presser;
    // The timer belongs to this thread, so the alert is answered only while the wait below lets
    // this thread's timers run. shownOn is set only when the timer callback found a shown alert.
    QObject::connect(&presser, &QTimer::timeout, [&] {
        QMessageBox *box = apptest::ShownAlert();
        if (!box)
            return;
        shownOn = QThread::currentThread();
        for (QAbstractButton *b : box->buttons())
            if (b->text() == QLatin1String(GetParam().press))
                b->click();
    });
    presser.start(50);
    // ShowMessageCF is called from a worker thread. The 60-second limit means the result comes
    // from the click, not from a timeout.
    auto answer = std::async(std::launch::async, [] {
        return ShowMessageCF(QStringLiteral("새버전 알림"), QStringLiteral("text"), GMessageOKBtn,
                             GMessageCancelBtn, 60.0);
    });
    ASSERT_TRUE(testsupport::WaitFor([&] {
        return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    EXPECT_EQ(answer.get(), GetParam().response);
    // shownOn stays null unless this thread's timer found the alert, so a match proves the alert
    // was found and answered here.
    EXPECT_EQ(shownOn, uiThread);
}
// Pressing "O  K" must return 0 and pressing "Cancel" must return 1. The case name becomes the
// test's name.
INSTANTIATE_TEST_SUITE_P(Buttons, AlertAnswerTest,
                         testing::Values(AnswerCase{"Default", "O  K", 0},
                                         AnswerCase{"Alternate", "Cancel", 1}),
                         [](const testing::TestParamInfo<AnswerCase> &info) {
                             return std::string(info.param.name);
                         });
