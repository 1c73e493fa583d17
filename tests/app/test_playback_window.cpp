// The player's main road with the real engine: the play list, starting and
// stopping, the position display, the track menus, the video view and the
// media-information report.
#include "FakeScreenSaver.h"
#include "PlayerFixture.h"
#include "ProgressBar.h"
#include "TestMedia.h"
#include "uQVNHeader.h"
#include "uZOLTVars.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QStringEncoder>
#include <QTest>
#include <QToolButton>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using apptest::Q;
using testsupport::WaitFor;

namespace {

class PlaybackWindow : public apptest::PlayerTest {};

QString CopyAs(const std::string &source, const QTemporaryDir &dir, const QString &name) {
    const QString target = dir.filePath(name);
    EXPECT_TRUE(QFile::copy(Q(source), target)) << name.toStdString();
    return target;
}

// Views the window has made for playback.
int ViewCount(TFrmVireoMain &w) {
    return w.centralWidget()->findChildren<QWidget *>(QStringLiteral("MediaView")).size();
}

// The colour in the middle of the video view, read back from the screen.
QColor ViewCentre(TFrmVireoMain &w) {
    QWidget *view = w.MediaView();
    if (!view)
        return QColor();
    // The display is shared with the other tests running beside this one, and
    // without a window manager each window they open lands on top, often right
    // over this one: bring this window up before reading the screen. A picture
    // uncovered just now shows at its next frame, which the caller waits for.
    w.raise();
    const QPoint centre = view->mapToGlobal(view->rect().center());
    const QImage shot =
        QGuiApplication::primaryScreen()->grabWindow(0, centre.x(), centre.y(), 1, 1).toImage();
    return shot.isNull() ? QColor() : shot.pixelColor(0, 0);
}

} // namespace

TEST(PlayList, AcceptsMediaExtensionsOnlyAndKeepsTheOrder) {
    TFrmVireoMain w(apptest::MakeBundleFolder(false));
    EXPECT_EQ(w.MediaExtList().size(), 13);
    EXPECT_EQ(w.MediaExtList().first(), QStringLiteral(".wmv"));
    EXPECT_EQ(w.MediaExtList().last(), QStringLiteral(".spx"));
    const struct {
        QStringList given;
        QStringList kept;
    } cases[] = {
        {{"/x/a.wmv", "/x/b.mp4"}, {"/x/a.wmv", "/x/b.mp4"}},
        {{"/x/clip.MKV", "/x/Song.Mp3"}, {"/x/clip.MKV", "/x/Song.Mp3"}},
        {{"/x/a.ogv", "/x/notes.txt", "/x/noext", "/x/dir.mkv/clip"}, {}},
        {{"/x/z.spx", "/x/a.ogv", "/x/y.ts"}, {"/x/z.spx", "/x/y.ts"}},
        {{}, {}},
    };
    for (const auto &c : cases) {
        w.SetPlayFileList(c.given);
        EXPECT_EQ(w.PlayFileList(), c.kept) << c.given.join(' ').toStdString();
        EXPECT_EQ(w.CurrPlayListIndex(), 0);
    }
    // Previous and next do nothing on an empty list.
    w.BtnNextPlayClick();
    w.BtnPrevPlayClick();
    EXPECT_EQ(w.CurrPlayListIndex(), 0);
    EXPECT_FALSE(w.IsMediaPlay());
}

TEST(PositionText, RoundsToTheMillisecondThenCutsToSeconds) {
    const struct {
        double ns;
        const char *text;
    } cases[] = {
        {0, "00:00:00"},
        {3725400000000.0, "01:02:05"},
        {59999600000.0, "00:01:00"},
        {59999400000.0, "00:00:59"},
        {90000000000000.0, "01:00:00"}, // 25 hours show the hours of a day
        {20000000000.0, "00:00:20"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MediaTimeText(c.ns), QLatin1String(c.text)) << c.ns;
}

TEST_F(PlaybackWindow, WalksThePlayListWithNamesThatNeedEscaping) {
    const std::string clip = apptest::SolidClip("red-2s.mkv", 0xffff0000, 2);
    QTemporaryDir dir;
    const QStringList files = {
        CopyAs(clip, dir, QStringLiteral("a clip.mkv")),
        CopyAs(clip, dir, QStringLiteral("number#2.mkv")),
        CopyAs(clip, dir, QStringLiteral("percent%41.MKV")),
        CopyAs(clip, dir, QStringLiteral("한글 영상.mkv")),
    };
    TFrmVireoMain &w = Open();
    w.OnCtrlDragDrop(files + QStringList{dir.filePath(QStringLiteral("notes.txt"))});
    EXPECT_EQ(w.PlayFileList(), files);

    ASSERT_TRUE(WaitPlays(files[0]));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("a clip.mkv"));
    // Previous at the first entry keeps the playback.
    w.BtnPrevPlayClick();
    EXPECT_TRUE(Plays(files[0]));
    for (int i = 1; i < files.size(); ++i) {
        w.BtnNextPlayClick();
        EXPECT_EQ(w.CurrPlayListIndex(), i);
        ASSERT_TRUE(WaitPlays(files[i])) << files[i].toStdString();
        EXPECT_EQ(w.windowTitle(), QFileInfo(files[i]).fileName());
        // The report is made beside the start and arrives on its own.
        EXPECT_TRUE(WaitFor([&] {
            return w.MediaInfoStrs().value(0) == QStringLiteral(" * Media Info - ") + files[i];
        }));
    }
    // Next at the last entry keeps the playback too; every file opened, so
    // the engine never failed.
    w.BtnNextPlayClick();
    EXPECT_EQ(w.CurrPlayListIndex(), files.size() - 1);
    EXPECT_TRUE(Plays(files.last()));
    EXPECT_EQ(w.QVNStartCount(), 1);
    w.BtnPrevPlayClick();
    ASSERT_TRUE(WaitPlays(files[2]));
}

TEST_F(PlaybackWindow, StartingWhilePlayingKeepsOneViewAssertionAndRefreshThread) {
    apptest::FakeScreenSaver screenSaver;
    ASSERT_TRUE(screenSaver.start());
    const QString red = Q(apptest::SolidClip("red-20s.mkv", 0xffff0000, 20));
    const QString green = Q(apptest::SolidClip("green-20s.mkv", 0xff00ff00, 20));
    TFrmVireoMain &w = Open();

    w.SelectOpenFile(red);
    ASSERT_TRUE(WaitPlays(red));
    w.QVNMediaPlay(green);
    ASSERT_TRUE(WaitPlays(green));
    EXPECT_EQ(ViewCount(w), 1);
    EXPECT_TRUE(w.MediaView() && w.MediaView()->isVisible());
    EXPECT_EQ(apptest::ThreadCount("QVNRefresh"), 1);
    EXPECT_EQ(screenSaver.inhibitCount(), 2);
    EXPECT_EQ(screenSaver.activeCookies(), (std::set<uint32_t>{w.SleepAssert()}));
    ASSERT_EQ(screenSaver.inhibitCalls().size(), 2u);
    EXPECT_EQ(screenSaver.inhibitCalls()[0].application, QStringLiteral("Vireo"));
    EXPECT_EQ(screenSaver.inhibitCalls()[0].reason, QStringLiteral("Vireo Sleep Disable Assertion"));

    // Pause lets the display sleep again; resume keeps it awake.
    w.BtnMediaPlayClick();
    EXPECT_TRUE(w.IsMediaPause());
    EXPECT_EQ(w.SleepAssert(), 0u);
    EXPECT_TRUE(screenSaver.activeCookies().empty());
    EXPECT_EQ(w.BtnMediaPlay->property("imageIndex").toInt(), TFrmVireoMain::imPlay);
    w.BtnMediaPlayClick();
    EXPECT_FALSE(w.IsMediaPause());
    EXPECT_EQ(screenSaver.activeCookies().size(), 1u);
    EXPECT_EQ(w.BtnMediaPlay->property("imageIndex").toInt(), TFrmVireoMain::imPause);

    w.BtnMediaStopClick();
    EXPECT_FALSE(w.IsMediaPlay());
    EXPECT_TRUE(screenSaver.activeCookies().empty());
    EXPECT_EQ(apptest::ThreadCount("QVNRefresh"), 0);
    EXPECT_EQ(w.MediaView(), nullptr);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Vireo"));
    EXPECT_EQ(w.lbCurrTime->text(), QStringLiteral("00:00:00"));
    EXPECT_EQ(w.lbDurTime->text(), QStringLiteral("00:00:00"));
    EXPECT_EQ(w.pbDur->value(), 0.0);
    // Stop while stopped calls nothing.
    const size_t lines = log.lines().size();
    w.BtnMediaStopClick();
    EXPECT_EQ(log.find("Setting state to STOP", static_cast<int>(lines)), -1);
    // Play after a stop starts the current entry again.
    w.BtnMediaPlayClick();
    EXPECT_TRUE(WaitPlays(red));
}

TEST_F(PlaybackWindow, TimeLabelsAndSeekBarFollowThePlayback) {
    const QString clip = Q(apptest::SolidClip("red-20s.mkv", 0xffff0000, 20));
    TFrmVireoMain &w = Open();
    w.SelectOpenFile(clip);
    ASSERT_TRUE(WaitPlays(clip));
    PQVNHandle h = w.QVNHandle();
    EXPECT_EQ(w.lbDurTime->text(), QStringLiteral("00:00:20"));
    EXPECT_NEAR(w.pbDur->maximum(), w.MediaDuration() / 1e6, 1.0);
    EXPECT_NEAR(w.pbDur->maximum(), 20000.0, 200.0);
    EXPECT_EQ(static_cast<uint64_t>(h->llDuration), w.MediaDuration());

    ASSERT_TRUE(WaitFor([&] { return w.CurrDuration() >= 1500000000ull; }));
    EXPECT_EQ(w.lbCurrTime->text(), MediaTimeText(static_cast<double>(w.CurrDuration())));
    EXPECT_NEAR(w.pbDur->value(), w.CurrDuration() / 1e6, 1.0);
    EXPECT_NE(w.lbCurrTime->text(), QStringLiteral("00:00:00"));

    // While paused every step shows the same position.
    w.BtnMediaPlayClick();
    ASSERT_TRUE(WaitFor([&] { return h->eState == GST_MESSAGE_STATE_CHANGED; }));
    QTest::qWait(300);
    const uint64_t paused = w.CurrDuration();
    QTest::qWait(500);
    EXPECT_EQ(w.CurrDuration(), paused);
}

TEST_F(PlaybackWindow, TrackMenusListChooseAndClearTheStreams) {
    const QString clip = Q(apptest::MultiStreamClip());
    TFrmVireoMain &w = Open();
    w.SelectOpenFile(clip);
    ASSERT_TRUE(WaitPlays(clip));
    // Built at the first duration and once more when the playback has moved
    // and every stream's tags have arrived.
    ASSERT_TRUE(WaitFor([&] {
        return w.CurrDuration() > 0 && w.misAudioSelect->actions().size() == 2 &&
               w.misAudioSelect->actions()[1]->text().startsWith(QStringLiteral("A : fr ("));
    }));
    const QList<QAction *> audio = w.misAudioSelect->actions();
    const QList<QAction *> text = w.misSubSelect->actions();
    ASSERT_EQ(text.size(), 1);
    EXPECT_TRUE(audio[0]->text().startsWith(QStringLiteral("A : en (")))
        << audio[0]->text().toStdString();
    EXPECT_TRUE(audio[1]->text().startsWith(QStringLiteral("A : fr (")));
    EXPECT_TRUE(audio[0]->text().endsWith(QLatin1Char(')')));
    EXPECT_TRUE(text[0]->text().startsWith(QStringLiteral("S: ")));
    EXPECT_EQ(audio[1]->data().toInt(), 1);
    EXPECT_TRUE(audio[0]->isChecked());
    EXPECT_FALSE(audio[1]->isChecked());
    EXPECT_TRUE(text[0]->isChecked());

    audio[1]->trigger();
    EXPECT_TRUE(audio[1]->isChecked());
    EXPECT_FALSE(audio[0]->isChecked());
    int current = -1;
    ASSERT_TRUE(WaitFor([&] {
        g_object_get(w.QVNHandle()->pPipeline, "current-audio", &current, nullptr);
        return current == 1;
    }));

    // The report describes the same file.
    ASSERT_TRUE(WaitFor([&] { return w.MediaInfoStrs().size() > 1; }));
    const QStringList report = w.MediaInfoStrs();
    EXPECT_EQ(report.value(0), QStringLiteral(" * Media Info - ") + clip);
    EXPECT_EQ(report.value(1).left(33), QStringLiteral("  ------------Video------------\r\n"));
    EXPECT_EQ(report.value(2), QStringLiteral("   Width : 320"));
    EXPECT_TRUE(report.contains(QStringLiteral("   Total Audio Count : 2")));

    w.BtnMediaStopClick();
    EXPECT_TRUE(w.misAudioSelect->actions().isEmpty());
    EXPECT_TRUE(w.misSubSelect->actions().isEmpty());
    EXPECT_EQ(w.MediaInfoStrs(), report); // kept after the stop
}

TEST_F(PlaybackWindow, TwoFilesInARowBothShowTheirPicture) {
    const QString red = Q(apptest::SolidClip("red-20s.mkv", 0xffff0000, 20));
    const QString green = Q(apptest::SolidClip("green-20s.mkv", 0xff00ff00, 20));
    TFrmVireoMain &w = Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, apptest::kWindowWaitMs));
    const auto shows = [&](bool wantRed) {
        return WaitFor([&] {
            const QColor c = ViewCentre(w);
            return wantRed ? c.red() > 150 && c.green() < 100 : c.green() > 150 && c.red() < 100;
        });
    };
    w.SelectOpenFile(red);
    EXPECT_TRUE(shows(true));
    w.SelectOpenFile(green);
    EXPECT_TRUE(shows(false));
    w.BtnMediaStopClick();
    w.SelectOpenFile(red);
    EXPECT_TRUE(shows(true));
    // The view covers the area above the control bar.
    ASSERT_NE(w.MediaView(), nullptr);
    EXPECT_EQ(w.MediaView()->geometry(),
              QRect(0, 0, w.centralWidget()->width(), w.centralWidget()->height() - 60));
}

TEST_F(PlaybackWindow, EndOfStreamReturnsToTheStoppedState) {
    const QString clip = Q(apptest::SolidClip("red-2s.mkv", 0xffff0000, 2));
    TFrmVireoMain &w = Open();
    w.SelectOpenFile(clip);
    ASSERT_TRUE(WaitPlays(clip));
    ASSERT_TRUE(WaitFor([&] { return !w.IsMediaPlay(); }));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Vireo"));
    EXPECT_EQ(w.MediaView(), nullptr);
    EXPECT_FALSE(w.HasRefreshThread());
    EXPECT_EQ(w.QVNStartCount(), 1);
}

TEST_F(PlaybackWindow, AStartBeforeTheEngineIsReadyIsHeld) {
    const QString clip = Q(apptest::SolidClip("red-20s.mkv", 0xffff0000, 20));
    TFrmVireoMain &w = Open(false);
    w.SelectOpenFile(clip);
    if (!w.ReadyQVNHandle())
        EXPECT_EQ(w.PendingStart(), clip);
    EXPECT_TRUE(WaitPlays(clip));
    EXPECT_TRUE(w.PendingStart().isEmpty());
}

// An engine error's restart arrives as a queued call: run in the middle of a
// start, it would close the engine under the handle the start is using.
TEST_F(PlaybackWindow, StartingAPlaybackRunsNoQueuedCall) {
    const QString red = Q(apptest::SolidClip("red-20s.mkv", 0xffff0000, 20));
    const QString green = Q(apptest::SolidClip("green-20s.mkv", 0xff00ff00, 20));
    TFrmVireoMain &w = Open();
    for (const QString &clip : {red, green}) {
        bool ran = false;
        QMetaObject::invokeMethod(&w, [&ran] { ran = true; }, Qt::QueuedConnection);
        w.SelectOpenFile(clip);
        EXPECT_FALSE(ran) << clip.toStdString();
        EXPECT_TRUE(WaitPlays(clip));
        EXPECT_TRUE(ran);
    }
}

// The delayed seek lets queued calls run between its two engine calls; an
// error's restart among them closes the engine the seek began with.
TEST_F(PlaybackWindow, ADelayedSeekThatMeetsARestartLeavesTheClosedEngineAlone) {
    const QString clip = Q(apptest::SolidClip("red-20s.mkv", 0xffff0000, 20));
    TFrmVireoMain &w = Open();
    w.SelectOpenFile(clip);
    ASSERT_TRUE(WaitPlays(clip));
    QVNErrorCallback(nullptr, nullptr, &w);
    EXPECT_EQ(QVNDelayedSeekCallback(&w), 1);
    EXPECT_EQ(w.QVNStartCount(), 2);
    EXPECT_FALSE(w.IsMediaPlay());
    ASSERT_TRUE(WaitFor([&] { return w.ReadyQVNHandle() != nullptr; }));
    w.SelectOpenFile(clip);
    EXPECT_TRUE(WaitPlays(clip));
}

TEST_F(PlaybackWindow, AMissingFileIsDescribedAsNoMediaShownAsAnErrorAndTheNextPlays) {
    TFrmVireoMain &w = Open();
    const QString missing = QStringLiteral("/nonexistent/vireo/missing.mkv");
    w.SelectOpenFile(missing);
    EXPECT_TRUE(WaitFor([&] {
        return w.MediaInfoStrs() == QStringList{QStringLiteral("Not Media File formated...")};
    }));
    // The user is told, over the window; the engine never had the name.
    ASSERT_TRUE(WaitFor([&] {
        const auto *alert = w.findChild<QMessageBox *>(QStringLiteral("TimedAlert"));
        return alert && alert->isVisible() && alert->text().contains(missing);
    }));
    EXPECT_EQ(w.QVNStartCount(), 1);
    EXPECT_EQ(log.find("Setting URI to file://" + missing.toStdString()), -1);
    EXPECT_FALSE(w.IsMediaPlay());
    EXPECT_EQ(w.MediaView(), nullptr);
    const QString clip = Q(apptest::SolidClip("red-2s.mkv", 0xffff0000, 2));
    w.SelectOpenFile(clip);
    EXPECT_TRUE(WaitPlays(clip));
}

// The subtitle beside the media is handed over as it is, and the engine is
// told the character set to read it in: UTF-8 for a file that is UTF-8
// without a byte-order mark, else the fallback.
TEST_F(PlaybackWindow, SubtitleNextToTheMediaIsUsedAsItIsInItsCharacterSet) {
    const QString text = QStringLiteral("1\r\n00:00:01,000 --> 00:00:01,500\r\n똠방각하 자막 줄\r\n\r\n");
    QStringEncoder cp949("CP949");
    const struct {
        QByteArray bytes;
        const char *charset;
    } cases[] = {{text.toUtf8(), "UTF-8"}, {cp949.encode(text), "UHC"}};
    TFrmVireoMain &w = Open();
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString clip = CopyAs(apptest::SolidClip("red-2s.mkv", 0xffff0000, 2), dir,
                                    QStringLiteral("movie.mkv"));
        const QString srt = dir.filePath(QStringLiteral("movie.srt"));
        QFile file(srt);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(c.bytes), c.bytes.size());
        file.close();
        const int from = log.find("Setting URI to file:///" + clip.toStdString());
        w.SelectOpenFile(clip);
        ASSERT_TRUE(WaitPlays(clip));
        const int uri = log.find("Setting URI to file:///" + clip.toStdString(), from + 1);
        const int charset = log.find(std::string("Setting subtitle-encoding to ") + c.charset, uri);
        const int subtitle = log.find("Setting SubTitle to file:///" + srt.toStdString(), uri);
        EXPECT_GE(uri, 0);
        EXPECT_GT(charset, uri) << c.charset;
        EXPECT_GT(subtitle, charset);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), c.bytes);
        w.BtnMediaStopClick();
    }
}

TEST_F(PlaybackWindow, AnUnreadableSubtitleCountsAsNone) {
    QTemporaryDir dir;
    const QString clip = CopyAs(apptest::SolidClip("red-2s.mkv", 0xffff0000, 2), dir,
                                QStringLiteral("movie.mkv"));
    // A socket cannot be opened as a file, not even by root; the .srt beside it
    // is not taken either, since the .smi name comes first.
    const QByteArray socketPath = dir.filePath(QStringLiteral("movie.smi")).toUtf8();
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(static_cast<size_t>(socketPath.size()), sizeof address.sun_path);
    memcpy(address.sun_path, socketPath.constData(), socketPath.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);

    TFrmVireoMain &w = Open();
    w.SelectOpenFile(clip);
    EXPECT_TRUE(WaitPlays(clip));
    EXPECT_EQ(ViewCount(w), 1);
    EXPECT_EQ(log.find("Setting SubTitle to file"), -1);
    close(fd);
}

// The engine library goes with its window and is loaded again with the next
// one, wherever the loader puts it then. Nothing the first copy handed to the
// framework may still point into it: here the first copy's address range is
// kept unreadable while the second window plays.
TEST_F(PlaybackWindow, AFileInTheNextWindowPlaysAfterTheLibraryWasUnloaded) {
    const QString clip = Q(apptest::SolidClip("reload-red.mkv", 0xffff0000, 3));
    const QString folder = apptest::MakeBundleFolder(true);
    Open(true, folder).QVNMediaPlay(clip);
    ASSERT_TRUE(WaitPlays(clip));

    const std::string library = apptest::LibraryPathIn(folder).toStdString();
    std::vector<std::pair<uintptr_t, uintptr_t>> ranges;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (!line.ends_with(library))
            continue;
        uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream(line) >> std::hex >> from >> dash >> to;
        ranges.emplace_back(from, to);
    }
    ASSERT_FALSE(ranges.empty());
    w->close();
    w.reset();
    ASSERT_EQ(uQVNHeader::GQVNLibHandle.load(), nullptr);

    std::vector<std::pair<void *, size_t>> fences;
    for (auto [from, to] : ranges) {
        void *fence = mmap(reinterpret_cast<void *>(from), to - from, PROT_NONE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (fence != MAP_FAILED)
            fences.emplace_back(fence, to - from);
    }
    EXPECT_FALSE(fences.empty());

    Open().QVNMediaPlay(clip);
    EXPECT_TRUE(WaitPlays(clip));
    w->close();
    w.reset();
    for (auto [fence, length] : fences)
        munmap(fence, length);
}

// Closing the window takes its native windows away, the video view among
// them: by then the playback has stopped, so that the video output never
// draws into a window that is gone.
TEST_F(PlaybackWindow, ClosingTheWindowWhilePlayingStopsThePlaybackFirst) {
    const QString clip = Q(apptest::SolidClip("red-20s.mkv", 0xffff0000, 20));
    TFrmVireoMain &w = Open();
    w.SelectOpenFile(clip);
    ASSERT_TRUE(WaitPlays(clip));
    w.close();
    EXPECT_FALSE(w.IsMediaPlay());
    const auto lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string &l) {
        return l.find("Setting state to STOP") != std::string::npos;
    }));
}
