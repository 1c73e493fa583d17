// Bad input through the whole player: broken, odd or huge media, subtitle,
// settings and language files, and a missing engine. Each case must leave
// the player running without a crash, a hang or a dialog, leave the user's
// files as they were, and the same window must then play a good clip.
#include "PlayerFixture.h"
#include "ProcessMemory.h"
#include "TestMedia.h"
#include "uQVNHeader.h"
#include "uZOLTUtils.h"
#include "uZOLTVars.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ostream>
#include <functional>

namespace qh = uQVNHeader;
using apptest::Q;
using testsupport::WaitFor;

namespace {

using THashes = QMap<QString, QByteArray>;

// SHA-256 of every regular file under `folder`, by path.
THashes Hashes(const QString &folder) {
    THashes hashes;
    // Hidden files are listed, but symbolic links are not, and with no QDir::System neither are
    // FIFOs, sockets or devices. Hashing therefore never opens a pipe that would block or a link
    // to an endless device, and only regular files in the tree are compared.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // A file that cannot be opened still gets an entry, with the digest of no data, so it
        // still counts when two maps are compared, though it then matches an empty file.
        if (file.open(QIODevice::ReadOnly))
            hash.addData(&file);
        // Keyed by full path, so a file the player adds, removes or renames changes the map even
        // if no bytes change.
        hashes.insert(path, hash.result());
    }
    return hashes;
}

// A missing or unreadable file gives the digest of empty input, the same as a zero-byte file.
QByteArray HashOf(const QString &path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (file.open(QIODevice::ReadOnly))
        hash.addData(&file);
    return hash.result();
}

void WriteAll(const QString &path, const QByteArray &bytes) {
    // Creates any missing parent folders first, so cases can write into paths such as the settings
    // folder before it exists.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // Truncate makes a rewrite replace the whole file; a short write is caught by the size check
    // below.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray ReadAll(const QString &path) {
    QFile file(path);
    // Returns an empty array when the file cannot be opened, which a caller would then write out
    // as a zero-byte file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Bytes the same in every run.
QByteArray Junk(qsizetype size) {
    // Fixed seed: every call restarts the same sequence, so Junk(64 * 1024) is the first quarter
    // of Junk(256 * 1024), and a failure repeats from run to run.
    QRandomGenerator random(13);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = static_cast<char>(random.bounded(256));
    return bytes;
}

// A listening local socket at `path`: a name nobody can read as a file. The
// descriptor stays open until the test process ends.
bool MakeSocket(const QString &path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // The address is zeroed and the name must be strictly shorter than sun_path, so a terminating
    // zero byte always remains after the copy.
    if (fd < 0 || name.size() >= static_cast<qsizetype>(sizeof address.sun_path))
        return false;
    memcpy(address.sun_path, name.constData(), name.size());
    // bind creates the socket entry on disk; listen with a backlog of 1 keeps it a live endpoint
    // rather than a stale name.
    return ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
           ::listen(fd, 1) == 0;
}

QString SettingsPath() {
    // Read at each call, so it follows whatever the environment holds when a test writes the file
    // and when the window starts.
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Vireo/VireoEnv.ini");
}

// Fixture shared by every test below: it adds the waits and the good-clip check on top of the
// player fixture's window w and its log.
class BadInputWindow : public apptest::PlayerTest {
protected:
    // A failed start leaves the window idle on a ready engine (restarted
    // after an error), with no dialog in the way.
    bool Settled() const {
        // All four must hold at once: no playback, an engine handle ready, the main controls
        // enabled and no modal dialog open.
        return !w->IsMediaPlay() && w->ReadyQVNHandle() && w->pnlMainCtrl->isEnabled() &&
               !QApplication::activeModalWidget();
    }
    // A start whose failure the framework swallowed is ended by the engine
    // only after 20 s.
    bool WaitSettled() const {
        // 90 s leaves room for the 20 s engine timeout plus an engine restart on a slow machine.
        return WaitFor([&] { return Settled(); }, std::chrono::seconds(90));
    }
    // The same window opens and plays a good clip.
    void PlaysAGoodClip() {
        // A different name and colour from Clip(), so the wait below is for a file that no case
        // has touched.
        const QString good = Q(apptest::SolidClip("green-5s.mkv", 0xff00ff00, 5));
        w->OnCtrlDragDrop({good});
        EXPECT_TRUE(WaitPlays(good));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    // The shared source clip; cases copy, link or cut it into their own temporary folder and never
    // change it.
    QString Clip() const { return Q(apptest::SolidClip("red-5s.mkv", 0xffff0000, 5)); }
};

// ---- media -------------------------------------------------------------------

struct MediaCase {
    // Also the test's name suffix, so it must stay a valid test identifier.
    const char *name;
    // Makes the file to open in `dir` from a real clip; returns its path.
    std::function<QString(const QString &dir, const QString &clip)> make;
    // Engine starts once the failure settled: the engine's error restarts it
    // once; what is not a file never reaches the engine.
    int starts = 2;
};
class BadMedia : public BadInputWindow, public testing::WithParamInterface<MediaCase> {};

TEST_P(BadMedia, FailsQuietlyAndTheWindowPlaysAGoodClipAfterwards) {
    QTemporaryDir dir;
    // The bad file is made before the hashes are taken, so the file itself is part of what must
    // stay unchanged.
    const QString path = GetParam().make(dir.path(), Clip());
    const THashes before = Hashes(dir.path());
    Open();
    w->OnCtrlDragDrop({path});
    // Even a path that is missing or is no file at all is queued as the only entry: the drop does
    // not sort out bad paths.
    EXPECT_EQ(w->PlayFileList(), QStringList{path});
    // A file that fills memory ends the wait too, before it fills the machine.
    constexpr uint64_t kMemoryBound = uint64_t{2} << 30;
    // The wait ends as soon as the process grows past the bound, or once the expected number of
    // engine starts is reached and the window has settled. If neither happens within 90 s, the
    // test stops here.
    ASSERT_TRUE(WaitFor([&] {
        return testmemory::resident_bytes() > kMemoryBound ||
               (w->QVNStartCount() == GetParam().starts && Settled());
    }, std::chrono::seconds(90)));
    // Checks the VmHWM figure, the peak, so a spike that has already fallen back still fails.
    EXPECT_LT(testmemory::resident_bytes("VmHWM"), kMemoryBound);
    // The failure came back as at most one engine error, answered by one restart.
    EXPECT_EQ(w->QVNStartCount(), GetParam().starts);
    // Only the cases that never reach the engine expect a single start; for them the window shows
    // a message instead of handing the file over.
    if (GetParam().starts == 1) {
        EXPECT_TRUE(WaitFor([&] {
            return w->MediaInfoStrs() ==
                   QStringList{QStringLiteral("Not Media File formated...")};
        }));
        // No URI line in the log shows that the path was never handed to the engine.
        EXPECT_EQ(log.find("Setting URI to file:///" + path.toStdString()), -1);
    }
    // Taken again after the good clip as well, so a late write set off by switching files is also
    // caught.
    EXPECT_EQ(Hashes(dir.path()), before);
    PlaysAGoodClip();
    EXPECT_EQ(Hashes(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadMedia,
    testing::Values(
        MediaCase{"Missing",
                  [](const QString &dir, const QString &) {
                      return dir + QStringLiteral("/missing.mkv");
                  },
                  1},
        MediaCase{"Folder",
                  [](const QString &dir, const QString &) {
                      const QString path = dir + QStringLiteral("/folder.mkv");
                      QDir().mkpath(path);
                      return path;
                  },
                  1},
        MediaCase{"Fifo",
                  [](const QString &dir, const QString &) {
                      const QString path = dir + QStringLiteral("/pipe.mkv");
                      // Opening a FIFO for reading blocks until a writer appears; mode 0644.
                      EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
                      return path;
                  },
                  1},
        MediaCase{"EndlessDevice",
                  [](const QString &dir, const QString &) {
                      const QString path = dir + QStringLiteral("/zero.mkv");
                      // A symbolic link, which Hashes skips, so only the player could ever read
                      // the endless device.
                      EXPECT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
                      return path;
                  },
                  1},
        MediaCase{"GiantPictures", [](const QString &dir, const QString &) {
                      // The headers claim 16384x16384: a gigabyte a picture.
                      const QString path = dir + QStringLiteral("/giant.mkv");
                      // Uses the default of 2 starts: the file reaches the engine, fails there and
                      // causes one restart.
                      EXPECT_TRUE(QFile::copy(Q(testmedia::giant_mjpeg_clip()), path));
                      return path;
                  }},
        MediaCase{"ZeroBytes", [](const QString &dir, const QString &) {
                      const QString path = dir + QStringLiteral("/empty.mkv");
                      WriteAll(path, QByteArray());
                      return path;
                  }},
        MediaCase{"NotMedia", [](const QString &dir, const QString &) {
                      const QString path = dir + QStringLiteral("/notes.mp4");
                      // 25 bytes of text repeated 200 times: a 5000-byte plain text file under a
                      // media extension.
                      WriteAll(path, QByteArray("Shopping list\nmilk\nbread\n").repeated(200));
                      return path;
                  }},
        MediaCase{"BinaryJunk", [](const QString &dir, const QString &) {
                      const QString path = dir + QStringLiteral("/junk.avi");
                      // 256 KiB of fixed junk bytes under a video extension.
                      WriteAll(path, Junk(256 * 1024));
                      return path;
                  }},
        MediaCase{"Truncated", [](const QString &dir, const QString &clip) {
                      const QString path = dir + QStringLiteral("/cut.mkv");
                      // Keeps only the first 2048 bytes of a real clip, so its start looks valid
                      // and the rest is gone.
                      WriteAll(path, ReadAll(clip).left(2048));
                      return path;
                  }}),
    [](const testing::TestParamInfo<MediaCase> &info) { return std::string(info.param.name); });

TEST_F(BadInputWindow, AClipNamedWithHashPercentAndLineFeedPlays) {
    QTemporaryDir dir;
    // In a URI, '#' begins a fragment and %25 is the escape for '%', so a path turned into a file
    // URI without escaping would name another file. The line feed adds a control character to the
    // name.
    const QString path = dir.filePath(QStringLiteral("a#1 100%25\nsecond line.mkv"));
    ASSERT_TRUE(QFile::copy(Clip(), path));
    const THashes before = Hashes(dir.path());
    Open();
    w->OnCtrlDragDrop({path});
    EXPECT_TRUE(WaitPlays(path));
    // One start means the engine raised no error that led to a restart.
    EXPECT_EQ(w->QVNStartCount(), 1);
    PlaysAGoodClip();
    EXPECT_EQ(Hashes(dir.path()), before);
}

TEST_F(BadInputWindow, AThousandFilesAtOnceKeepTheMediaOnesInOrder) {
    QTemporaryDir dir;
    const QString clip = Clip();
    QStringList dropped, accepted;
    for (int i = 0; i < 1000; ++i) {
        // Zero-padded to four digits: i = 7 gives item-0007, so the names sort in drop order.
        const QString stem =
            dir.filePath(QStringLiteral("item-%1").arg(i, 4, 10, QLatin1Char('0')));
        // Even indices become symbolic links to the clip, 500 in all; odd ones are .txt names that
        // are never created.
        if (i % 2 == 0) {
            ASSERT_TRUE(QFile::link(clip, stem + QStringLiteral(".mkv")));
            accepted.append(stem + QStringLiteral(".mkv"));
            dropped.append(accepted.last());
        } else {
            dropped.append(stem + QStringLiteral(".txt"));
        }
    }
    Open();
    w->OnCtrlDragDrop(dropped);
    // Only the 500 .mkv paths survive, in the order they were dropped.
    EXPECT_EQ(w->PlayFileList(), accepted);
    ASSERT_TRUE(WaitPlays(accepted[0]));
    // Next moves to the second accepted file, item-0002.mkv, not to the skipped item-0001.txt.
    w->BtnNextPlayClick();
    EXPECT_TRUE(WaitPlays(accepted[1]));
    PlaysAGoodClip();
    // The links' target is still a regular file after playback through its links.
    EXPECT_TRUE(QFileInfo(clip).isFile());
}

// ---- subtitles -----------------------------------------------------------------

struct SubtitleCase {
    const char *name;
    // Puts the subtitle candidate next to `media`.
    std::function<void(const QString &media)> make;
};
class BadSubtitle : public BadInputWindow, public testing::WithParamInterface<SubtitleCase> {};

QString SubtitleBeside(const QString &media, const char *extension) {
    // Replaces everything after the last dot: movie.mkv with "srt" gives movie.srt. A path with no
    // dot gives only the extension, since left(0) is empty.
    return media.left(media.lastIndexOf(QLatin1Char('.')) + 1) + QLatin1String(extension);
}

TEST_P(BadSubtitle, IsLeftAloneAndTheMediaStillPlays) {
    QTemporaryDir dir;
    const QString media = dir.filePath(QStringLiteral("movie.mkv"));
    ASSERT_TRUE(QFile::copy(Clip(), media));
    // The candidate is made before hashing, so it is part of the snapshot. Because Hashes skips
    // sockets and folders, only a regular-file candidate is compared byte for byte; for a folder,
    // only files appearing inside it would show.
    GetParam().make(media);
    const THashes before = Hashes(dir.path());
    Open();
    w->OnCtrlDragDrop({media});
    EXPECT_TRUE(WaitPlays(media));
    EXPECT_EQ(Hashes(dir.path()), before);
    PlaysAGoodClip();
    EXPECT_EQ(Hashes(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadSubtitle,
    testing::Values(
        SubtitleCase{"BinaryJunk", [](const QString &media) {
                         // 64 KiB of the fixed junk under the .srt name.
                         WriteAll(SubtitleBeside(media, "srt"), Junk(64 * 1024));
                     }},
        SubtitleCase{"TenMegabytes", [](const QString &media) {
                         // Marked as UTF-8, so the player has no reason to
                         // rewrite it.
                         QByteArray text("\xEF\xBB\xBF");
                         // Appends cues until the text reaches 10 MiB, with cue times cycling
                         // through seconds 0 to 4: i = 7 writes cue 8, from 00:00:02,000 to
                         // 00:00:02,900.
                         for (int i = 0; text.size() < 10 * 1024 * 1024; ++i)
                             text += QByteArray::number(i + 1) + "\n00:00:0" +
                                     QByteArray::number(i % 5) + ",000 --> 00:00:0" +
                                     QByteArray::number(i % 5) + ",900\nline " +
                                     QByteArray::number(i) + " " + QByteArray(40, 'x') + "\n\n";
                         WriteAll(SubtitleBeside(media, "srt"), text);
                     }},
        SubtitleCase{"Socket", [](const QString &media) {
                         // A listening socket under the .smi name, which cannot be opened as a
                         // file.
                         ASSERT_TRUE(MakeSocket(SubtitleBeside(media, "smi")));
                     }},
        SubtitleCase{"Folder", [](const QString &media) {
                         // Both subtitle names exist, but as directories.
                         ASSERT_TRUE(QDir().mkpath(SubtitleBeside(media, "smi")));
                         ASSERT_TRUE(QDir().mkpath(SubtitleBeside(media, "srt")));
                     }}),
    [](const testing::TestParamInfo<SubtitleCase> &info) { return std::string(info.param.name); });

// ---- the user's own subtitle files ------------------------------------------------

// What the player must never change about a file: its bytes, its identity
// (inode and links), its mode and its owner, and what a name points at.
struct TFileState {
    QByteArray hash;
    ino_t inode = 0;
    nlink_t links = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    QString linkTarget;
    // Defaulted: two states are equal only when every field matches.
    bool operator==(const TFileState &) const = default;
};
// Lets the test framework print a state when a comparison fails; the mode is shown in octal and
// the hash cut to 12 hex digits.
std::ostream &operator<<(std::ostream &os, const TFileState &s) {
    return os << "inode " << s.inode << ", links " << s.links << ", mode " << std::oct << s.mode
              << std::dec << ", owner " << s.owner << ":" << s.group << ", hash "
              << s.hash.toHex().left(12).constData() << ", target "
              << s.linkTarget.toStdString();
}

// The state of every entry under `folder` by path, links as themselves.
QMap<QString, TFileState> StatesUnder(const QString &folder) {
    QMap<QString, TFileState> states;
    // Unlike Hashes, this also lists System entries and folders, so sockets, links and directories
    // are all recorded.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        // lstat describes a link itself, not its target; an entry that vanished after being listed
        // is skipped.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        // Only regular files are hashed, so a link's own state is its target name, while the
        // target's bytes are recorded under the target's own path.
        TFileState state{S_ISREG(st.st_mode) ? HashOf(path) : QByteArray(),
                         st.st_ino,
                         st.st_nlink,
                         st.st_mode,
                         st.st_uid,
                         st.st_gid,
                         S_ISLNK(st.st_mode) ? QFileInfo(path).symLinkTarget() : QString()};
        states.insert(path, state);
    }
    return states;
}

void SetMode(const QString &path, mode_t mode) {
    // A failed chmod fails the test and names the path.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << qPrintable(path);
}

// Subtitles as users keep them: cues in Korean.
QString KoreanCues(int count) {
    // Counts cues from 1, with the start second set to the cue number modulo 10, so cue 12 runs
    // from 00:00:02,000 to 00:00:02,900.
    QString text;
    for (int i = 1; i <= count; ++i)
        text += QStringLiteral("%1\n00:00:0%2,000 --> 00:00:0%2,900\n똠방각하 자막 줄 %1번\n\n")
                    .arg(i)
                    .arg(i % 10);
    return text;
}
// Forty cues, encoded as UTF-8 with no byte order mark.
QByteArray Utf8Cues() { return KoreanCues(40).toUtf8(); }
QByteArray Cp949Cues() {
    // CP949 is a legacy Korean code page, so the same cues become bytes that are not valid UTF-8.
    QStringEncoder cp949("CP949");
    return cp949.encode(KoreanCues(40));
}

struct UserSubtitleCase {
    const char *name;
    QByteArray (*bytes)();
    // Turns the subtitle just written beside the media into the case's kind
    // of file; null for a plain file.
    void (*arrange)(const QString &subtitle);
};
class UserSubtitle : public BadInputWindow, public testing::WithParamInterface<UserSubtitleCase> {};

TEST_P(UserSubtitle, IsUsedAndNeverWritten) {
    QTemporaryDir dir;
    // A subfolder, so both the read-only folder case and the file kept one level up stay inside
    // the temporary folder.
    const QString folder = dir.filePath(QStringLiteral("films"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString media = folder + QStringLiteral("/movie.mkv");
    ASSERT_TRUE(QFile::copy(Clip(), media));
    const QString subtitle = SubtitleBeside(media, "srt");
    // Written before arrange, so each arrangement starts from a plain file holding the case's
    // bytes.
    WriteAll(subtitle, GetParam().bytes());
    if (GetParam().arrange)
        GetParam().arrange(subtitle);
    // Covers the whole temporary folder, so kept.srt outside films is checked as well.
    const auto before = StatesUnder(dir.path());
    Open();
    w->OnCtrlDragDrop({media});
    EXPECT_TRUE(WaitPlays(media));
    // The log names the path beside the media even when that name is a link, so the player used
    // the name as given.
    EXPECT_GE(log.find("Setting SubTitle to file:///" + subtitle.toStdString()), 0);
    // Inode, link count, mode, owner and link target are compared as well as bytes, so writing a
    // new file and renaming it over the old one would show even with identical text.
    EXPECT_EQ(StatesUnder(dir.path()), before);
    w->BtnMediaStopClick();
    PlaysAGoodClip();
    EXPECT_EQ(StatesUnder(dir.path()), before);
    // The test's own folder can be cleaned up again.
    SetMode(folder, 0755);
}

// The file kept one folder up, and the name beside the media a link to it.
QString KeptAway(const QString &subtitle) {
    // The subtitle's folder plus /../kept.srt, so films/movie.srt moves to dir/kept.srt, outside
    // films.
    const QString kept = QFileInfo(subtitle).path() + QStringLiteral("/../kept.srt");
    EXPECT_TRUE(QFile::rename(subtitle, kept));
    return kept;
}

INSTANTIATE_TEST_SUITE_P(
    Files, UserSubtitle,
    testing::Values(
        UserSubtitleCase{"Utf8WithoutMark", Utf8Cues, nullptr},
        UserSubtitleCase{"Utf8CrLf", [] { return Utf8Cues().replace("\n", "\r\n"); }, nullptr},
        UserSubtitleCase{"Cp949", Cp949Cues, nullptr},
        UserSubtitleCase{"HardLink", Utf8Cues,
                         [](const QString &subtitle) {
                             // Afterwards, movie.srt and kept.srt are one inode with a link count
                             // of 2.
                             const QString kept = KeptAway(subtitle);
                             EXPECT_EQ(::link(QFile::encodeName(kept).constData(),
                                              QFile::encodeName(subtitle).constData()),
                                       0);
                         }},
        UserSubtitleCase{"SymbolicLink", Utf8Cues,
                         [](const QString &subtitle) {
                             // movie.srt becomes a symbolic link whose target is kept.srt.
                             EXPECT_TRUE(QFile::link(KeptAway(subtitle), subtitle));
                         }},
        UserSubtitleCase{"ReadOnly", Utf8Cues,
                         [](const QString &subtitle) { SetMode(subtitle, 0444); }},
        UserSubtitleCase{"InAReadOnlyFolder", Utf8Cues,
                         [](const QString &subtitle) {
                             // With films at 0555, nothing can be created, renamed or removed in
                             // it.
                             SetMode(QFileInfo(subtitle).path(), 0555);
                         }},
        UserSubtitleCase{"OfAnotherOwner", Utf8Cues,
                         [](const QString &subtitle) {
                             // Only root can give a file away; anyone else
                             // keeps it, which the test allows.
                             if (::geteuid() == 0)
                                 EXPECT_EQ(::chown(QFile::encodeName(subtitle).constData(), 65534,
                                                   65534),
                                           0);
                         }}),
    [](const testing::TestParamInfo<UserSubtitleCase> &info) {
        return std::string(info.param.name);
    });

TEST_F(BadInputWindow, ASubtitleOpenedAsMediaIsNotItsOwnSubtitleAndStaysAsItIs) {
    QTemporaryDir dir;
    const QString notes = dir.filePath(QStringLiteral("notes.srt"));
    WriteAll(notes, Utf8Cues());
    const auto before = StatesUnder(dir.path());
    Open();
    // Opened through the file-open path rather than a drop.
    w->SelectOpenFile(notes);
    // The subtitle is chosen before the engine is told the media.
    ASSERT_TRUE(WaitFor([&] { return log.find("Setting URI to file:///" + notes.toStdString()) >= 0; }));
    EXPECT_EQ(log.find("Setting SubTitle to file:///" + notes.toStdString()), -1);
    EXPECT_EQ(StatesUnder(dir.path()), before);
    PlaysAGoodClip();
    EXPECT_EQ(StatesUnder(dir.path()), before);
}

// ---- settings and language files -------------------------------------------------

struct SettingsCase {
    const char *name;
    QByteArray (*content)();
};
class BadSettings : public BadInputWindow, public testing::WithParamInterface<SettingsCase> {};

TEST_P(BadSettings, TheWindowStartsWithDefaultsAndPlays) {
    // Written before Open, so the window reads it at start.
    WriteAll(SettingsPath(), GetParam().content());
    Open();
    EXPECT_TRUE(w->isVisible());
    // The font name still has a value when the file held nothing usable.
    EXPECT_FALSE(w->SubFontName().isEmpty());
    PlaysAGoodClip();
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadSettings,
    testing::Values(
        SettingsCase{"Binary", [] { return Junk(64 * 1024); }},
        SettingsCase{"OddLengthUtf16", [] {
                         QStringEncoder encoder(QStringConverter::Utf16LE);
                         // FF FE marks UTF-16LE; the extra single byte after the encoded text
                         // makes the length odd, leaving half a code unit at the end.
                         return QByteArray("\xFF\xFE") +
                                QByteArray(encoder.encode(
                                    QStringLiteral("[EnvSetting]\r\nSubFontSize=20\r\n"))) +
                                QByteArray("\x41");
                     }},
        SettingsCase{"TenMegabytes", [] {
                         // One valid section first, then sections with 60-byte values until the
                         // file reaches 10 MiB.
                         QByteArray text("[EnvSetting]\nSubFontSize=20\n");
                         for (int i = 0; text.size() < 10 * 1024 * 1024; ++i)
                             text += "[Section" + QByteArray::number(i) + "]\nName=" +
                                     QByteArray(60, 'v') + "\n";
                         return text;
                     }}),
    [](const testing::TestParamInfo<SettingsCase> &info) { return std::string(info.param.name); });

TEST_F(BadInputWindow, AReadOnlySettingsFileIsReadAndNotWrittenOver) {
    // Not in the form the player writes (no mark, CR LF), so any write would
    // show in the hash.
    const QString path = SettingsPath();
    WriteAll(path, "[UserInfo]\r\nUserGuid={00000000-1111-2222-3333-444444444444}\r\n"
                   "[EnvSetting]\r\nSubFontName=Sans\r\nSubFontSize=21\r\n");
    // Made read-only before hashing, so the snapshot is of the protected file.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    const QByteArray before = HashOf(path);
    Open();
    // The GUID, font name and size all match the file, proving it was read even though it is
    // read-only.
    EXPECT_EQ(w->UserGUIDStr(), QStringLiteral("{00000000-1111-2222-3333-444444444444}"));
    EXPECT_EQ(w->SubFontName(), QStringLiteral("Sans"));
    EXPECT_EQ(w->SubFontSize(), 21);
    PlaysAGoodClip();
    // Closing and destroying the window runs any save made on shutdown before the hash is
    // compared.
    w->close();
    w.reset();
    EXPECT_EQ(HashOf(path), before);
}

struct LanguageCase {
    const char *name;
    QByteArray content;
    // What the file's menu text for "About" becomes.
    QString about;
};
class BadLanguage : public BadInputWindow, public testing::WithParamInterface<LanguageCase> {};

TEST_P(BadLanguage, AppliesWhatItCanAndNeverInterpretsAPlaceholder) {
    const LanguageCase &c = GetParam();
    const QString folder = apptest::MakeBundleFolder(true);
    const QString file = folder + QStringLiteral("Languages/english.ini");
    // The language file in the bundle folder is replaced before the window starts from that
    // folder.
    WriteAll(file, c.content);
    const QByteArray before = HashOf(file);
    // Captured before Open, so the checks below show the file did not replace them.
    const QString volume = GOSDMsgVolume, seek = GOSDMsgSeekForward, rate = GOSDMsgMediaRate;
    // Overwrite flag 1 replaces any earlier value.
    setenv("LANGUAGE", "en", 1);
    Open(true, folder);
    // A menu text is applied as written, placeholders included.
    EXPECT_EQ(w->miAbout->text(), c.about);
    EXPECT_EQ(w->miAppClose->text(), QStringLiteral("Quit"));
    // Texts whose placeholders do not fit keep the built-in ones, so the
    // formatter is never handed them.
    EXPECT_EQ(GOSDMsgVolume, volume);
    EXPECT_EQ(GOSDMsgSeekForward, seek);
    EXPECT_EQ(GOSDMsgMediaRate, rate);
    // Only the argument's own placeholder is filled: [%n %s %d] with 35 gives [%n %s 35], with %n
    // and %s left as text.
    EXPECT_EQ(FormatMessageText(QStringLiteral("[%n %s %d]"), 35), QStringLiteral("[%n %s 35]"));
    // With a double, %0.1f formats 1.5 as 1.5, and the other placeholders stay literal.
    EXPECT_EQ(FormatMessageText(QStringLiteral("[%s %n %0.1f]"), 1.5),
              QStringLiteral("[%s %n 1.5]"));
    PlaysAGoodClip();
    EXPECT_EQ(HashOf(file), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadLanguage,
    testing::Values(
        LanguageCase{"Placeholders",
                     "miAbout=%s%n%d\nmiAppClose=Quit\nGOSDMsgVolume=[%n %d]\n"
                     "GOSDMsgSeekForward=[%s]\nGOSDMsgMediaRate=[%n]\n",
                     QStringLiteral("%s%n%d")},
        // Long lines, the whole file still within the bound of a language file.
        LanguageCase{"HalfMegabyteLine",
                     "miAbout=" + QByteArray(512 * 1024, 'x') + "\nmiAppClose=Quit\n"
                     "GOSDMsgVolume=" + QByteArray(400 * 1024 + 1, '%') + "s\n",
                     QString(512 * 1024, QLatin1Char('x'))},
        LanguageCase{"InvalidUtf8",
                     "miAbout=ab\xC3\x28" "cd\nmiAppClose=Quit\nGOSDMsgSeekForward=\xFF%\xFEn\n",
                     QStringLiteral("ab\uFFFD(cd")}),
    [](const testing::TestParamInfo<LanguageCase> &info) { return std::string(info.param.name); });

// ---- the engine library ------------------------------------------------------------

TEST_F(BadInputWindow, WithoutTheEngineTheWindowWorksAndADropDoesNoHarm) {
    QTemporaryDir dir;
    // A copy in a temporary folder, so its hashes can be checked afterwards.
    const QString clip = dir.filePath(QStringLiteral("clip.mkv"));
    ASSERT_TRUE(QFile::copy(Clip(), clip));
    const THashes before = Hashes(dir.path());
    Open(false, apptest::MakeBundleFolder(false));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get(), apptest::kWindowWaitMs));
    // The window came up without a working engine, so its controls stay disabled from the start.
    EXPECT_FALSE(w->pnlMainCtrl->isEnabled());
    w->OnCtrlDragDrop({clip});
    // Called directly, so the disabled buttons do not stop these calls from running.
    w->BtnMediaPlayClick();
    w->BtnNextPlayClick();
    // Whatever the drop queued has run.
    bool ran = false;
    // Posted events run in order, so once this lambda has run, anything queued by the calls above
    // has too.
    QMetaObject::invokeMethod(w.get(), [&] { ran = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(WaitFor([&] { return ran; }));
    // The drop is still recorded in the list even though nothing can play it.
    EXPECT_EQ(w->PlayFileList(), QStringList{clip});
    EXPECT_FALSE(w->IsMediaPlay());
    EXPECT_FALSE(w->pnlMainCtrl->isEnabled());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(Hashes(dir.path()), before);
}

TEST_F(BadInputWindow, AnOlderEngineWithoutMostEntryPointsDoesNoHarm) {
    // It starts and stops, and lacks every playback entry point.
    const QString folder = apptest::MakeBundleFolder(false);
    // The spot in that bundle where the window looks for the engine library; the older build is
    // copied there.
    const QString library = apptest::LibraryPathIn(folder);
    QDir().mkpath(QFileInfo(library).path());
    ASSERT_TRUE(QFile::copy(QStringLiteral(QVNKIT_OLDER_LIBRARY_FILE), library));
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("clip.mkv"));
    ASSERT_TRUE(QFile::copy(Clip(), clip));
    const THashes before = Hashes(dir.path());
    Open(true, folder);
    // The entry points the older library has are resolved, and the missing ones stay null.
    EXPECT_NE(qh::qvn_init, nullptr);
    EXPECT_EQ(qh::qvn_set_uri, nullptr);
    EXPECT_EQ(qh::qvn_play, nullptr);
    // The version is still read from the older library.
    EXPECT_EQ(w->QVNVersion(), QStringLiteral("0.1.9"));

    w->OnCtrlDragDrop({clip});
    EXPECT_EQ(w->PlayFileList(), QStringList{clip});
    // Play twice, then stop, all with the playback entry points missing.
    w->BtnMediaPlayClick();
    w->BtnMediaPlayClick();
    w->BtnMediaStopClick();
    bool ran = false;
    QMetaObject::invokeMethod(w.get(), [&] { ran = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(WaitFor([&] { return ran; }));
    EXPECT_FALSE(w->IsMediaPlay());
    // No media was loaded, so the duration stays zero.
    EXPECT_EQ(w->MediaDuration(), 0u);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(w->isVisible());
    // The window is closed and destroyed before hashing, so any write on shutdown is counted.
    w->close();
    w.reset();
    EXPECT_EQ(Hashes(dir.path()), before);
}

} // namespace
