// The media URI, the choice of the subtitle file next to the media and its
// rewrite as UTF-8.
#include "AppTestSupport.h"
#include "uMediaPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <ostream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace {

const QByteArray kUtf8Mark("\xEF\xBB\xBF");

QByteArray ReadAll(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

bool WriteAll(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The mode bits as the system keeps them (chmod, not Qt's permission view).
mode_t ModeOf(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

void SetMode(const QString &path, mode_t mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Every entry of a folder, hidden ones included.
QStringList EntriesOf(const QString &folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                      QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace

// ---- LastPos ---------------------------------------------------------------

struct LastPosCase {
    const char *needle;
    const char *text;
    int32_t position;
};
class LastPosTest : public testing::TestWithParam<LastPosCase> {};
TEST_P(LastPosTest, FindsTheLastOccurrence) {
    EXPECT_EQ(LastPos(QString::fromUtf8(GetParam().needle), QString::fromUtf8(GetParam().text)),
              GetParam().position);
}
INSTANTIATE_TEST_SUITE_P(
    Texts, LastPosTest,
    testing::Values(LastPosCase{".", "/a/b.c.mp4", 7}, LastPosCase{".", ".", 1},
                    LastPosCase{".", "abc.", 4}, LastPosCase{".", "/영화/드라마.mkv", 8},
                    // a longer needle: the position of its last character
                    LastPosCase{"ab", "xabyab", 6}, LastPosCase{"ab", "xaby", 3},
                    LastPosCase{"abc", "abc", 3}, LastPosCase{"aa", "aaa", 3},
                    // absent
                    LastPosCase{".", "/a/b/clip", 0}, LastPosCase{"ba", "xaby", 0},
                    LastPosCase{"abcd", "abc", 0},
                    // empty texts
                    LastPosCase{"", "abc", 0}, LastPosCase{".", "", 0},
                    LastPosCase{"", "", 0}));

// ---- media URI -------------------------------------------------------------

struct UriCase {
    TZOLTInputMedia kind;
    const char *path;
    const char *uri;
};
class MediaUriTest : public testing::TestWithParam<UriCase> {};
TEST_P(MediaUriTest, PrefixAndPath) {
    EXPECT_EQ(MediaURI(GetParam().kind, QString::fromUtf8(GetParam().path)),
              QString::fromUtf8(GetParam().uri));
}
INSTANTIATE_TEST_SUITE_P(
    Paths, MediaUriTest,
    testing::Values(
        UriCase{imFile, "/Users/me/Movies/Show.mp4", "file:////Users/me/Movies/Show.mp4"},
        UriCase{imFtp, "/pub/Show.mp4", "ftp:////pub/Show.mp4"},
        UriCase{imHttp, "/v/Show.mp4", "http:////v/Show.mp4"},
        UriCase{imMms, "/live/Show.asf", "mms:////live/Show.asf"},
        UriCase{imFile, "/home/me/My Movie.mkv", "file:////home/me/My Movie.mkv"},
        UriCase{imFile, "/home/me/Part #2.mkv", "file:////home/me/Part %232.mkv"},
        UriCase{imFile, "/home/me/%41.mkv", "file:////home/me/%2541.mkv"},
        UriCase{imFile, "/home/me/a%20b#c%23.mkv", "file:////home/me/a%2520b%23c%2523.mkv"},
        UriCase{imFile, "/home/me/영화/똠방각하 1화.mkv", "file:////home/me/영화/똠방각하 1화.mkv"},
        UriCase{imFile, "", "file:///"}));

// ---- subtitle file next to the media ---------------------------------------

enum class EntryKind { File, Folder, LinkToFile, LinkToFolder, DanglingLink };
struct Entry {
    const char *name;
    EntryKind kind;
};
struct SubtitleCase {
    const char *name;
    std::vector<Entry> entries;
    const char *media;    // relative to the test folder
    const char *subtitle; // relative to the test folder; "" for none
};
void PrintTo(const SubtitleCase &c, std::ostream *os) { *os << c.name; }
class SubtitleFileTest : public testing::TestWithParam<SubtitleCase> {};
TEST_P(SubtitleFileTest, ChoosesTheCandidate) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir base(dir.path());
    ASSERT_TRUE(base.mkdir(QStringLiteral("target-folder")));
    ASSERT_TRUE(WriteAll(dir.filePath(QStringLiteral("target-file")), "x"));
    for (const Entry &e : GetParam().entries) {
        const QString name = QString::fromUtf8(e.name);
        const QString path = dir.filePath(name);
        switch (e.kind) {
        case EntryKind::File:
            ASSERT_TRUE(base.mkpath(QFileInfo(path).path()));
            ASSERT_TRUE(WriteAll(path, "<SAMI>"));
            break;
        case EntryKind::Folder:
            ASSERT_TRUE(base.mkpath(name));
            break;
        case EntryKind::LinkToFile:
            ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("target-file")), path));
            break;
        case EntryKind::LinkToFolder:
            ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("target-folder")), path));
            break;
        case EntryKind::DanglingLink:
            ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("missing")), path));
            break;
        }
    }
    const QString media = QString::fromUtf8(GetParam().media);
    const QString subtitle = QString::fromUtf8(GetParam().subtitle);

    // Relative to the current folder, so that a path without any dot is
    // under the test's control as a whole.
    const QString oldCurrent = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const QString relative = SubtitleFileFor(media);
    QDir::setCurrent(oldCurrent);
    EXPECT_EQ(relative, subtitle);

    // Absolute, when the media part holds the last dot of the whole path.
    if (media.contains(QLatin1Char('.')))
        EXPECT_EQ(SubtitleFileFor(dir.filePath(media)),
                  subtitle.isEmpty() ? QString() : dir.filePath(subtitle));
}
INSTANTIATE_TEST_SUITE_P(
    Folders, SubtitleFileTest,
    testing::Values(
        SubtitleCase{"SmiBeforeSrt",
                     {{"Show.smi", EntryKind::File}, {"Show.srt", EntryKind::File}},
                     "Show.mp4",
                     "Show.smi"},
        SubtitleCase{"OnlySrt", {{"Show.srt", EntryKind::File}}, "Show.mp4", "Show.srt"},
        SubtitleCase{"Neither",
                     {{"Show.txt", EntryKind::File}, {"Show.SMI", EntryKind::File}},
                     "Show.mp4",
                     ""},
        SubtitleCase{"LastDotOfTheName",
                     {{"a.smi", EntryKind::File}, {"a.b.srt", EntryKind::File}},
                     "a.b.mkv",
                     "a.b.srt"},
        SubtitleCase{"DotOnlyInAFolderName",
                     {{"My.Disk/clip.smi", EntryKind::File}, {"My.smi", EntryKind::File}},
                     "My.Disk/clip",
                     "My.smi"},
        SubtitleCase{"DotOnlyInAFolderNameSrt",
                     {{"My.Disk/clip.smi", EntryKind::File}, {"My.srt", EntryKind::File}},
                     "My.Disk/clip",
                     "My.srt"},
        SubtitleCase{"NoDotAtAll",
                     {{"clip.smi", EntryKind::File},
                      {"smi", EntryKind::File},
                      {"srt", EntryKind::File}},
                     "clip",
                     ""},
        SubtitleCase{"FolderDoesNotCount",
                     {{"Show.smi", EntryKind::Folder}, {"Show.srt", EntryKind::File}},
                     "Show.mp4",
                     "Show.srt"},
        SubtitleCase{"OnlyFolders",
                     {{"Show.smi", EntryKind::Folder}, {"Show.srt", EntryKind::Folder}},
                     "Show.mp4",
                     ""},
        SubtitleCase{"LinkToAFileCounts",
                     {{"Show.smi", EntryKind::LinkToFile}, {"Show.srt", EntryKind::File}},
                     "Show.mp4",
                     "Show.smi"},
        SubtitleCase{"LinkToAFolderDoesNotCount",
                     {{"Show.smi", EntryKind::LinkToFolder}, {"Show.srt", EntryKind::File}},
                     "Show.mp4",
                     "Show.srt"},
        SubtitleCase{"DanglingLinkDoesNotCount",
                     {{"Show.smi", EntryKind::DanglingLink}, {"Show.srt", EntryKind::File}},
                     "Show.mp4",
                     "Show.srt"},
        SubtitleCase{"HangulName", {{"똠방각하 1화.srt", EntryKind::File}}, "똠방각하 1화.mkv",
                     "똠방각하 1화.srt"}),
    [](const testing::TestParamInfo<SubtitleCase> &info) { return std::string(info.param.name); });

// ---- rewrite as UTF-8 ------------------------------------------------------

struct RewriteCase {
    const char *name;
    QByteArray before;
    mode_t mode;
    bool rewritten;
    QByteArray after; // the bytes afterwards
};
void PrintTo(const RewriteCase &c, std::ostream *os) { *os << c.name; }
class RewriteTest : public testing::TestWithParam<RewriteCase> {};
TEST_P(RewriteTest, KeepsOrRewritesTheBytes) {
    const RewriteCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Show.smi"));
    ASSERT_TRUE(WriteAll(path, c.before));
    SetMode(path, c.mode);

    bool rewritten = !c.rewritten;
    EXPECT_NO_THROW(rewritten = RewriteSubtitleAsUtf8(path));
    EXPECT_EQ(rewritten, c.rewritten);
    EXPECT_EQ(ReadAll(path), c.after);
    EXPECT_EQ(ModeOf(path), c.mode);
    EXPECT_EQ(EntriesOf(dir.path()), QStringList{QStringLiteral("Show.smi")});
}
INSTANTIATE_TEST_SUITE_P(
    Files, RewriteTest,
    testing::Values(
        // UTF-8 without a mark: the mark, then every line ended by one LF
        RewriteCase{"CrLf", "1\r\n<P>하나\r\n2\r\n", 0644, true, kUtf8Mark + "1\n<P>하나\n2\n"},
        RewriteCase{"LoneCr", "a\rb\r", 0644, true, kUtf8Mark + "a\nb\n"},
        RewriteCase{"Lf", "a\nb\n", 0644, true, kUtf8Mark + "a\nb\n"},
        RewriteCase{"LastLineWithoutEnd", "a\r\nb", 0644, true, kUtf8Mark + "a\nb\n"},
        RewriteCase{"MixedAndEmptyLines", "a\r\n\r\nb\rc\n\nd", 0644, true,
                    kUtf8Mark + "a\n\nb\nc\n\nd\n"},
        RewriteCase{"CrBeforeCrLf", "a\r\r\nb", 0644, true, kUtf8Mark + "a\n\nb\n"},
        RewriteCase{"Ascii", "<SAMI>\r\n<BODY>\r\n</SAMI>", 0644, true,
                    kUtf8Mark + "<SAMI>\n<BODY>\n</SAMI>\n"},
        RewriteCase{"Empty", "", 0644, true, kUtf8Mark},
        RewriteCase{"PermissionsKept", "a\r\n", 0640, true, kUtf8Mark + "a\n"},
        RewriteCase{"OwnerOnly", "a\r\n", 0600, true, kUtf8Mark + "a\n"},
        // a byte-order mark: untouched
        RewriteCase{"Utf8Mark", kUtf8Mark + "a\r\nb", 0644, false, kUtf8Mark + "a\r\nb"},
        RewriteCase{"Utf16Le", QByteArray("\xFF\xFE<\0S\0\r\0\n\0", 10), 0644, false,
                    QByteArray("\xFF\xFE<\0S\0\r\0\n\0", 10)},
        RewriteCase{"Utf16Be", QByteArray("\xFE\xFF\0<\0S\0\r\0\n", 10), 0644, false,
                    QByteArray("\xFE\xFF\0<\0S\0\r\0\n", 10)},
        // another character set: untouched, the engine reads it as it is
        RewriteCase{"Cp949", "<P>\x8C\x63\xB9\xE6\xB0\xA2\xC7\xCF\r\n", 0644, false,
                    "<P>\x8C\x63\xB9\xE6\xB0\xA2\xC7\xCF\r\n"},
        RewriteCase{"EucKr", "\xC0\xDA\xB8\xB7\r\n", 0644, false, "\xC0\xDA\xB8\xB7\r\n"},
        RewriteCase{"CutOffSequence", "a\r\n\xED\x95", 0644, false, "a\r\n\xED\x95"},
        RewriteCase{"Overlong", "\xC0\xAF\r\n", 0644, false, "\xC0\xAF\r\n"},
        RewriteCase{"Surrogate", "\xED\xA0\x80\r\n", 0644, false, "\xED\xA0\x80\r\n"},
        // read-only, even for an owner with every right
        RewriteCase{"ReadOnly", "a\r\nb", 0444, false, "a\r\nb"},
        RewriteCase{"OwnerReadOnly", "a\r\nb", 0400, false, "a\r\nb"}),
    [](const testing::TestParamInfo<RewriteCase> &info) { return std::string(info.param.name); });

TEST(RewriteSubtitleAsUtf8, MissingFileIsLeftAlone) {
    QTemporaryDir dir;
    bool rewritten = true;
    EXPECT_NO_THROW(rewritten = RewriteSubtitleAsUtf8(dir.filePath(QStringLiteral("Show.smi"))));
    EXPECT_FALSE(rewritten);
    EXPECT_TRUE(EntriesOf(dir.path()).isEmpty());
}

TEST(RewriteSubtitleAsUtf8, ThroughALinkTheTargetIsRewrittenAndTheLinkStays) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("real.smi"));
    const QString link = dir.filePath(QStringLiteral("Show.smi"));
    ASSERT_TRUE(WriteAll(target, "a\r\nb"));
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_TRUE(RewriteSubtitleAsUtf8(link));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadAll(target), kUtf8Mark + "a\nb\n");
    EXPECT_EQ(EntriesOf(dir.path()), (QStringList{QStringLiteral("Show.smi"),
                                                  QStringLiteral("real.smi")}));
}

TEST(RewriteSubtitleAsUtf8, InterruptedWriteLeavesTheOriginal) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Show.smi"));
    // LF lines: the new content is the old one and the mark, so a size limit
    // at the old size stops the write near its end.
    QByteArray before;
    for (int i = 1; i <= 4000; ++i)
        before += QByteArray::number(i) + "\n<SYNC Start=" + QByteArray::number(i * 1000) +
                  "><P>자막 줄\n";
    ASSERT_TRUE(WriteAll(path, before));
    SetMode(path, 0640);

    // The limit hits every process writer, root included; with the signal
    // ignored the write fails with EFBIG instead of ending the process.
    struct sigaction ignore {}, oldAction {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &oldAction), 0);
    struct rlimit oldLimit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    struct rlimit limit = oldLimit;
    limit.rlim_cur = static_cast<rlim_t>(before.size());
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);

    bool rewritten = true;
    EXPECT_NO_THROW(rewritten = RewriteSubtitleAsUtf8(path));

    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    ASSERT_EQ(::sigaction(SIGXFSZ, &oldAction, nullptr), 0);

    EXPECT_FALSE(rewritten);
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(ModeOf(path), 0640u);
    EXPECT_EQ(EntriesOf(dir.path()), QStringList{QStringLiteral("Show.smi")});

    // Without the limit the same file is rewritten.
    EXPECT_TRUE(RewriteSubtitleAsUtf8(path));
    EXPECT_EQ(ReadAll(path), kUtf8Mark + before);
}
