// The media URI, the choice of the subtitle file next to the media, the
// character set it is read in, and what may go to the engine at all.
#include "AppTestSupport.h"
#include "FileNames.h"
#include "uMediaPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Prepended in the Utf8Mark case below, so that a file that starts with the UTF-8 byte order mark
// must still be named UTF-8.
const QByteArray kUtf8Mark("\xEF\xBB\xBF");

// On a failed open this returns a marker text rather than an empty array, so the Empty charset
// case cannot pass when the file has vanished.
QByteArray ReadAll(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

// True only when the open succeeds and every byte is written; a short write counts as failure.
bool WriteAll(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The mode bits as the system keeps them (chmod, not Qt's permission view).
mode_t ModeOf(const QString &path) {
    // Zero-initialised so that nothing stale is read when stat fails.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    // The mask drops the file-type bits and keeps permission, setuid, setgid and sticky bits, so a
    // read-only file compares equal to 0444 exactly.
    return st.st_mode & 07777;
}

void SetMode(const QString &path, mode_t mode) {
    // A failed ASSERT here returns only from SetMode, not from the calling test, which then goes
    // on.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Every entry of a folder, hidden ones included.
QStringList EntriesOf(const QString &folder) {
    // Hidden and system entries are listed too, so any stray file left beside the subtitle shows
    // up; sorting by name makes the comparison independent of directory order.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                      QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace

// ---- LastPos ---------------------------------------------------------------

struct LastPosCase {
    const char *needle;
    const char *text;
    // The 1-based position of the last character of the last match; 0 means no match.
    int32_t position;
};
class LastPosTest : public testing::TestWithParam<LastPosCase> {};
TEST_P(LastPosTest, FindsTheLastOccurrence) {
    EXPECT_EQ(LastPos(QString::fromUtf8(GetParam().needle), QString::fromUtf8(GetParam().text)),
              GetParam().position);
}
// Positions count QString characters, not UTF-8 bytes: in "/영화/드라마.mkv" the dot is the eighth
// character, so 8 is expected. For "xabyab" the last "ab" ends at the sixth character, giving 6.
// With "aaa", the overlapping match "aa" at the end gives 3. An empty needle or an empty text
// gives 0.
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

// ---- names that are not UTF-8 ------------------------------------------------

struct NameBytesCase {
    QByteArray bytes;
    const char *uri;
    // Compared against the decoded name that DisplayName gives for the part after the last slash.
    const char *shown; // the name after the last "/", UTF-8
};
class NameBytesTest : public testing::TestWithParam<NameBytesCase> {};
TEST_P(NameBytesTest, KeepEveryByteToTheUriAndAreShownDecoded) {
    // The round trip through QString must give back the same bytes, even those that are not UTF-8.
    const QString path = platform::PathFromBytes(GetParam().bytes);
    EXPECT_EQ(platform::PathToBytes(path), GetParam().bytes);
    EXPECT_EQ(MediaURI(imFile, path), QString::fromUtf8(GetParam().uri));
    // lastIndexOf returns -1 when there is no slash, and adding 1 then takes the whole path.
    EXPECT_EQ(platform::DisplayName(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1)),
              QString::fromUtf8(GetParam().shown));
}
// In a path holding bytes that are not UTF-8, the expected URI percent-encodes every non-ASCII
// byte, including those that form a valid UTF-8 sequence. A path that is valid UTF-8 keeps its
// characters.
INSTANTIATE_TEST_SUITE_P(
    Names, NameBytesTest,
    testing::Values(
        NameBytesCase{"/m/caf\xe9.mkv", "file:////m/caf%E9.mkv", "café.mkv"},
        NameBytesCase{"/m/\xc7\xd1\xb1\xdb \xbf\xb5\xc8\xad.mkv",
                      "file:////m/%C7%D1%B1%DB %BF%B5%C8%AD.mkv", "한글 영화.mkv"},
        NameBytesCase{"/m/\xed\x95\x9c/50%\xff#.mkv", "file:////m/%ED%95%9C/50%25%FF%23.mkv",
                      "50%ÿ#.mkv"},
        // The UTF-8 form of a surrogate is no UTF-8: three bytes of their own.
        NameBytesCase{"/m/\xed\xb3\xa9.mkv", "file:////m/%ED%B3%A9.mkv", "í³©.mkv"},
        NameBytesCase{"/m/영화.mkv", "file:////m/영화.mkv", "영화.mkv"}));

// The files are created with fopen on raw bytes, so their names on disk are exactly those bytes,
// with no QString conversion on the way.
TEST(NameBytes, TheSubtitleBesideAMediaFileOfSuchANameIsFound) {
    QTemporaryDir dir;
    const QByteArray stem = QFile::encodeName(dir.path()) + "/caf\xe9.";
    for (const char *extension : {"mkv", "srt"}) {
        FILE *file = fopen(stem + extension, "w");
        ASSERT_TRUE(file);
        fclose(file);
    }
    const QString media = platform::PathFromBytes(stem + "mkv");
    EXPECT_TRUE(IsLocalMediaUsable(media));
    // The subtitle is compared as bytes, so it must come back under the same non-UTF-8 name.
    EXPECT_EQ(platform::PathToBytes(SubtitleFileFor(media)), stem + "srt");
    for (const char *extension : {"mkv", "srt"})
        unlink(stem + extension);
}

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
// Lets gtest print a failing parameter by its case name instead of dumping its bytes.
void PrintTo(const SubtitleCase &c, std::ostream *os) { *os << c.name; }
class SubtitleFileTest : public testing::TestWithParam<SubtitleCase> {};
// The subtitle is expected to replace the text after the last dot of the path with "smi" and then
// "srt", preferring smi. Matching is case-sensitive. Only a regular file, or a link that resolves
// to one, counts.
TEST_P(SubtitleFileTest, ChoosesTheCandidate) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir base(dir.path());
    // "target-folder" and "target-file" are made first as link targets; "missing" is never
    // created, so links to it dangle.
    ASSERT_TRUE(base.mkdir(QStringLiteral("target-folder")));
    ASSERT_TRUE(WriteAll(dir.filePath(QStringLiteral("target-file")), "x"));
    for (const Entry &e : GetParam().entries) {
        const QString name = QString::fromUtf8(e.name);
        const QString path = dir.filePath(name);
        switch (e.kind) {
        case EntryKind::File:
            // A file entry may name a subfolder, as in "My.Disk/clip.smi", so its parent is made
            // first.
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
    // The current folder is restored before the check, so a failing case does not leave later
    // tests running inside the temporary folder.
    QDir::setCurrent(oldCurrent);
    EXPECT_EQ(relative, subtitle);

    // Absolute, when the media part holds the last dot of the whole path.
    if (media.contains(QLatin1Char('.')))
        EXPECT_EQ(SubtitleFileFor(dir.filePath(media)),
                  subtitle.isEmpty() ? QString() : dir.filePath(subtitle));
}
// In "DotOnlyInAFolderName", the last dot of "My.Disk/clip" is in the folder name, so the
// candidate is "My.smi", not a file inside the folder. With no dot at all, no subtitle is found,
// even when files named "smi" and "srt" exist.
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

TEST(SubtitleFileFor, TheMediaIsNeverItsOwnSubtitle) {
    QTemporaryDir dir;
    const QString srt = dir.filePath(QStringLiteral("notes.srt"));
    const QString smi = dir.filePath(QStringLiteral("notes.smi"));
    ASSERT_TRUE(WriteAll(srt, "1\n00:00:01,000 --> 00:00:02,000\nx\n"));
    // The only candidate beside "notes.srt" is the file itself, and no "notes.smi" exists yet, so
    // the result is empty.
    EXPECT_EQ(SubtitleFileFor(srt), QString());
    // Another name for the same file is the same file.
    const QString link = dir.filePath(QStringLiteral("other.srt"));
    ASSERT_TRUE(QFile::link(srt, link));
    EXPECT_EQ(SubtitleFileFor(link), QString());
    // A subtitle opened as media may still have another one beside it.
    ASSERT_TRUE(WriteAll(smi, "<SAMI>"));
    // Opened as media, "notes.smi" skips itself and falls to "notes.srt", while "notes.srt" now
    // finds "notes.smi" first.
    EXPECT_EQ(SubtitleFileFor(smi), srt);
    EXPECT_EQ(SubtitleFileFor(srt), smi);
}

// ---- character set of a subtitle file --------------------------------------

struct CharsetCase {
    const char *name;
    QByteArray bytes;
    const char *charset;
};
void PrintTo(const CharsetCase &c, std::ostream *os) { *os << c.name; }
class SubtitleCharsetTest : public testing::TestWithParam<CharsetCase> {};
// The file is made read-only, and afterwards its bytes, its mode and the folder's list of entries
// are all checked. The call must therefore only read the file, with no conversion in place and no
// temporary file left behind.
TEST_P(SubtitleCharsetTest, NamesUtf8OrFallsBackAndLeavesTheFile) {
    const CharsetCase &c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Show.srt"));
    ASSERT_TRUE(WriteAll(path, c.bytes));
    SetMode(path, 0444);
    EXPECT_EQ(SubtitleCharsetFor(path, "UHC"), QByteArray(c.charset));
    EXPECT_EQ(ReadAll(path), c.bytes);
    EXPECT_EQ(ModeOf(path), 0444u);
    EXPECT_EQ(EntriesOf(dir.path()), QStringList{QStringLiteral("Show.srt")});
}

// Korean text in UTF-8 up to just past the probe, so that the probe ends
// inside a character; `tail` follows the probe.
QByteArray Utf8PastTheProbe(const QByteArray &tail) {
    // 3 bytes for each of the three Hangul syllables, 1 for the space and 2 for CRLF give 12.
    const QByteArray line = QStringLiteral("자막 줄\r\n").toUtf8(); // 12 bytes
    // One repetition more than the probe needs guarantees at least cSubtitleProbeBytes + 1 bytes
    // before truncation.
    QByteArray bytes = line.repeated(cSubtitleProbeBytes / line.size() + 1);
    bytes.truncate(cSubtitleProbeBytes + 1);
    // Holds only when the probe size falls inside a multi-byte character of the repeated line,
    // that is, on its remainder modulo 12. Q_ASSERT is active only in debug builds.
    Q_ASSERT((bytes.at(cSubtitleProbeBytes - 1) & 0xC0) == 0x80 ||
             (bytes.at(cSubtitleProbeBytes) & 0xC0) == 0x80);
    return bytes + tail;
}

// Plain ASCII counts as UTF-8. An empty file, UTF-16, an overlong form and a sequence cut off
// inside the file all fall back to the given charset, here "UHC".
INSTANTIATE_TEST_SUITE_P(
    Files, SubtitleCharsetTest,
    testing::Values(
        CharsetCase{"Utf8", "1\n00:00:01,000 --> 00:00:02,000\n<i>하나</i>\n", "UTF-8"},
        CharsetCase{"Utf8CrLf", "1\r\n<P>하나\r\n2\r\n", "UTF-8"},
        CharsetCase{"Utf8Mark", kUtf8Mark + "a\r\n하나", "UTF-8"},
        CharsetCase{"Ascii", "<SAMI>\r\n<BODY>\r\n</SAMI>", "UTF-8"},
        CharsetCase{"Cp949", "<P>\x8C\x63\xB9\xE6\xB0\xA2\xC7\xCF\r\n", "UHC"},
        CharsetCase{"EucKr", "\xC0\xDA\xB8\xB7\r\n", "UHC"},
        CharsetCase{"Utf16Le", QByteArray("\xFF\xFE<\0S\0\r\0\n\0", 10), "UHC"},
        CharsetCase{"CutOffInsideTheFile", "a\r\n\xED\x95\r\n", "UHC"},
        CharsetCase{"Overlong", "\xC0\xAF\r\n", "UHC"},
        CharsetCase{"Empty", "", "UHC"},
        // Only the probe is read: a character it cuts is no error, and what
        // follows is not looked at.
        CharsetCase{"Utf8CutByTheProbe", Utf8PastTheProbe("\xB9\xE6\r\n"), "UTF-8"}),
    [](const testing::TestParamInfo<CharsetCase> &info) { return std::string(info.param.name); });

// A fifo with no writer would hang a blocking read, so the test would hang rather than fail if the
// function read it. /dev/zero never ends. All four paths must return the fallback.
TEST(SubtitleCharsetFor, WhatIsNoReadableFileFallsBackWithoutBlocking) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe.srt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.srt")));
    for (const QString &path : {fifo, dir.filePath(QStringLiteral("folder.srt")),
                                dir.filePath(QStringLiteral("missing.srt")), QStringLiteral("/dev/zero")})
        EXPECT_EQ(SubtitleCharsetFor(path, "UHC"), QByteArray("UHC")) << path.toStdString();
}

// ---- what may go to the engine ---------------------------------------------

TEST(IsLocalMediaUsable, OnlyRegularFilesAndMissingOnes) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("clip.mkv"));
    ASSERT_TRUE(WriteAll(file, "x"));
    const QString link = dir.filePath(QStringLiteral("link.mkv"));
    ASSERT_TRUE(QFile::link(file, link));
    const QString fifo = dir.filePath(QStringLiteral("pipe.mkv"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const QString folder = dir.filePath(QStringLiteral("folder.mkv"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.mkv")));
    const QString toFifo = dir.filePath(QStringLiteral("to-pipe.mkv"));
    ASSERT_TRUE(QFile::link(fifo, toFifo));

    // A link to a regular file counts, and so does a path that does not exist yet.
    for (const QString &path : {file, link, dir.filePath(QStringLiteral("missing.mkv"))})
        EXPECT_TRUE(IsLocalMediaUsable(path)) << path.toStdString();
    // A fifo, a folder, a link to a fifo and a device are all refused, which shows that links are
    // followed before the type is checked.
    for (const QString &path : {fifo, folder, toFifo, QStringLiteral("/dev/zero")})
        EXPECT_FALSE(IsLocalMediaUsable(path)) << path.toStdString();
}

// ---- the bounds of a subtitle file -----------------------------------------

TEST(SubtitleWithinBounds, TakesWhatIsWithinAndRefusesAByteMore) {
    QTemporaryDir dir;
    const QByteArray cue("1\r\n00:00:01,000 --> 00:00:02,000\r\nline\r\n\r\n");
    // A line of exactly cMaxSubtitleLineBytes, not counting its newline, is the longest accepted.
    const QByteArray longLine(cMaxSubtitleLineBytes, 'x');
    // Whole cues up to the limit, padded with newlines to exactly cMaxSubtitleBytes, so "full.srt"
    // sits on the bound and one more byte passes it.
    QByteArray full = cue.repeated(cMaxSubtitleBytes / cue.size());
    full += QByteArray(cMaxSubtitleBytes - full.size(), '\n');
    const struct {
        const char *name;
        QByteArray text;
        bool within;
    } cases[] = {
        {"line.srt", cue + longLine + "\n" + cue, true},
        {"line-beyond.srt", cue + longLine + "x\n" + cue, false},
        {"last-line-beyond.srt", cue + longLine + "x", false},
        {"full.srt", full, true},
        {"full-beyond.srt", full + "\n", false},
        {"empty.srt", QByteArray(), true},
    };
    for (const auto &c : cases) {
        const QString path = dir.filePath(QLatin1String(c.name));
        ASSERT_TRUE(WriteAll(path, c.text));
        EXPECT_EQ(SubtitleWithinBounds(path), c.within) << c.name;
    }
    const QString fifo = dir.filePath(QStringLiteral("pipe.srt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    // A fifo, a missing file and a folder are all refused rather than read.
    for (const QString &path : {fifo, dir.filePath(QStringLiteral("missing.srt")), dir.path()})
        EXPECT_FALSE(SubtitleWithinBounds(path)) << path.toStdString();
}
