// The whole player through a long run of what a user does, under a real window
// manager: files handed over by a second launch or dropped, previous and
// next, seeking, pause, rate, full screen, track choice and stop, cycle after
// cycle on alternating files. What the process holds (descriptors, threads,
// memory) must be the same late in the run as early in it. The sanitizer
// build runs this too (scripts/test.sh), so every step also passes the
// address, leak and undefined-behaviour checks.
#include "ApplicationDelegate.h"
#include "PlayerFixture.h"
#include "uQVNHeader.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <iterator>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>
#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocator statistics (its header is not installed
// with every compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using apptest::Q;
using testsupport::WaitFor;

namespace {

constexpr int cCycles = 200;
// The first cycles fill what is made once and kept (the framework's plug-in
// and type registries, the fonts, the GL context, the window manager's view
// of the window); the run is measured from here.
constexpr int cWarmCycles = 20;
// Memory may move by this much between the two readings without a leak: the
// allocator's free lists, and the engine log the fixture records (about 2 kB
// a cycle). A leak of one 320x240 picture (115 kB) a cycle would add 20 MB over
// the 180 cycles measured; this catches anything from 45 kB a cycle.
constexpr long cMemoryToleranceKb = 8 * 1024;
// The resident size, which the normal build reads, also holds what the C
// library and the GL driver keep of freed memory for reuse and what is in use
// at the moment of reading (a full-screen picture alone is 8 MB), so it
// swings by megabytes between readings. This catches anything from 180 kB a
// cycle; the sanitizer build checks the live heap itself with the bound
// above, which catches a picture (115 kB) a cycle.
constexpr long cResidentToleranceKb = 32 * 1024;

// Entries of a /proc folder of this process (the reading's own descriptor
// counts in every reading alike).
int ProcEntries(const char *folder) {
    DIR *dir = opendir(folder);
    if (!dir)
        return -1;
    int count = 0;
    while (const dirent *entry = readdir(dir))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(dir);
    return count;
}

// What each descriptor of this process is open on, for a report that names
// a descriptor left open.
std::multiset<std::string> DescriptorTargets() {
    std::multiset<std::string> targets;
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return targets;
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        char target[512] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        if (readlink(link.c_str(), target, sizeof target - 1) > 0)
            targets.insert(target);
    }
    closedir(dir);
    return targets;
}

std::string Added(const std::multiset<std::string> &before, const std::multiset<std::string> &after) {
    std::vector<std::string> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(added));
    std::string list;
    for (const std::string &target : added)
        list += " " + target;
    return list;
}

long ResidentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

struct TUsage {
    int fds = 0;
    std::multiset<std::string> fdTargets;
    int threads = 0;
    long rssKb = 0;
    // Live heap as the sanitizer's allocator counts it (0 without one): its
    // quarantine of freed blocks is part of the resident memory there.
    long heapKb = 0;
};

TUsage Usage() {
#if !defined(__SANITIZE_ADDRESS__)
    // The C library keeps freed memory of each thread's arena resident for
    // reuse; what counts is what the process holds, so it is given back first.
    malloc_trim(0);
#endif
    TUsage usage;
    usage.fds = ProcEntries("/proc/self/fd");
    usage.fdTargets = DescriptorTargets();
    usage.threads = ProcEntries("/proc/self/task");
    usage.rssKb = ResidentKb();
#if defined(__SANITIZE_ADDRESS__)
    usage.heapKb = static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#endif
    return usage;
}

void Print(const char *when, const TUsage &u) {
    printf("soak %s: %d descriptors, %d threads, VmRSS %ld kB, live heap %ld kB\n", when, u.fds,
           u.threads, u.rssKb, u.heapKb);
    fflush(stdout);
}

GstState PipelineState(PQVNHandle h) {
    GstState state = GST_STATE_VOID_PENDING;
    gst_element_get_state(GST_ELEMENT(h->pPipeline), &state, nullptr, 0);
    return state;
}

int PipelineInt(PQVNHandle h, const char *property) {
    int value = -1;
    g_object_get(h->pPipeline, property, &value, nullptr);
    return value;
}

// The player answers a position past the start: data has reached the sinks.
bool HasPosition(PQVNHandle h) {
    int64_t position = -1;
    return uQVNHeader::qvn_query_position(h, &position) && position > 0;
}

class Soak : public apptest::ManagedPlayerTest {
protected:
    void TearDown() override {
        if (delegate)
            delegate->WatchMainWindow(nullptr);
        delegate.reset();
        ManagedPlayerTest::TearDown();
    }

    // The window, its engine ready, taking second launches at a socket of
    // the test's own, as the program's main block sets it up.
    TFrmVireoMain &OpenManaged() {
        delegate = std::make_unique<platform::TApplicationDelegate>(
            [this](const QStringList &paths) { w->SelectOpenFiles(paths); }, nullptr);
        TFrmVireoMain &window = Open();
        delegate->WatchMainWindow(&window);
        EXPECT_TRUE(
            delegate->ListenForInstances(runtime.path() + QStringLiteral("/vireo-instance")));
        return window;
    }

    // The program started once more with `path`, as from a shell: it hands the
    // file to this window and ends with zero, its own sanitizer checks passed.
    bool HandOver(const QString &path) {
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(QStringLiteral(VIREO_PROGRAM_FILE), {path});
        if (!second.waitForStarted(30000))
            return false;
        // This thread serves the socket meanwhile.
        if (!WaitFor([&] { return second.state() == QProcess::NotRunning; },
                     std::chrono::seconds(120)))
            return false;
        return second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0;
    }

    // Files dragged from outside the player onto the media area and dropped:
    // the toolkit delivers the drop to the widget that took the drag's entry.
    void Drop(const QStringList &files) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString &file : files)
            urls.append(QUrl::fromLocalFile(file));
        data.setUrls(urls);
        const QPoint at = w->pnlMedia->mapTo(w.get(), w->pnlMedia->rect().center());
        const Qt::DropActions actions = Qt::CopyAction | Qt::LinkAction;
        QDragEnterEvent enter(at, actions, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.get(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(at, actions, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.get(), &drop);
        EXPECT_TRUE(drop.isAccepted());
    }

    // One cycle; false at the first step that did not take effect (after its
    // own failure message).
    bool Cycle(int cycle, const QString &clip, const QString &multi);

    // Each level is read after a playback that reached its picture and was
    // then stopped. A stop that comes while a file still starts lets the video
    // output go down with the player, and the next file makes it again; a
    // stop after the picture holds it, with its GL window and the descriptor
    // of that window's own event loop. The timing of a cycle's last stop
    // decides which of the two it leaves, so the readings are taken alike.
    bool HoldOutput(const QString &clip) {
        w->SelectOpenFile(clip);
        PQVNHandle h = w->QVNHandle();
        if (!WaitPlays(clip) || !WaitFor([&] { return HasPosition(h); })) {
            ADD_FAILURE() << clip.toStdString() << " did not play before a reading";
            return false;
        }
        w->BtnMediaStopClick();
        // The stop runs on the engine's command thread: the reading waits for
        // the player to have come down.
        const bool held = WaitFor([&] {
            GstState current, pending;
            return gst_element_is_locked_state(GST_ELEMENT(h->pVideoSink)) &&
                   gst_element_get_state(GST_ELEMENT(h->pPipeline), &current, &pending, 0) ==
                       GST_STATE_CHANGE_SUCCESS &&
                   current <= GST_STATE_READY && pending == GST_STATE_VOID_PENDING;
        });
        EXPECT_TRUE(held) << "the video output was not held at the stop";
        return held;
    }

    QTemporaryDir runtime;
    std::unique_ptr<platform::TApplicationDelegate> delegate;
};

bool Soak::Cycle(int cycle, const QString &clip, const QString &multi) {
    TFrmVireoMain &p = *w;
    const std::string at = "cycle " + std::to_string(cycle);
    // Both ways of opening see both files.
    const bool dropped = cycle % 4 >= 2;

    // Open: a second launch hands one file over, or a drop brings a list of
    // two.
    if (dropped)
        Drop({clip, multi});
    else if (!HandOver(clip)) {
        ADD_FAILURE() << at << ": the second launch did not hand its file over";
        return false;
    }
    if (!WaitPlays(clip)) {
        ADD_FAILURE() << at << ": " << clip.toStdString() << " does not play";
        return false;
    }
    EXPECT_EQ(p.PlayFileList().size(), dropped ? 2 : 1) << at;

    // Seek five seconds on and back again.
    p.miMediaSeek5Front->trigger();
    if (!WaitFor([&] { return p.CurrDuration() >= 5'000'000'000ull; })) {
        ADD_FAILURE() << at << ": the forward seek did not land, at " << p.CurrDuration();
        return false;
    }
    p.miMediaSeek5Back->trigger();
    if (!WaitFor([&] { return p.CurrDuration() < 4'000'000'000ull; })) {
        ADD_FAILURE() << at << ": the backward seek did not land, at " << p.CurrDuration();
        return false;
    }

    // Pause and resume.
    PQVNHandle h = p.QVNHandle();
    p.BtnMediaPlayClick();
    EXPECT_TRUE(p.IsMediaPause()) << at;
    if (!WaitFor([&] { return PipelineState(h) == GST_STATE_PAUSED; })) {
        ADD_FAILURE() << at << ": the pipeline did not pause";
        return false;
    }
    p.BtnMediaPlayClick();
    EXPECT_FALSE(p.IsMediaPause()) << at;
    if (!WaitFor([&] { return PipelineState(h) == GST_STATE_PLAYING; })) {
        ADD_FAILURE() << at << ": the pipeline did not play again";
        return false;
    }

    // One rate step up and back to normal. The engine changes the rate at
    // the current position, so each step waits until there is one: right
    // after a change the player answers no position for a moment.
    const auto positioned = [&] { return WaitFor([&] { return HasPosition(h); }); };
    EXPECT_TRUE(positioned()) << at;
    p.miFastMediaPlay->trigger();
    EXPECT_DOUBLE_EQ(h->dRate, 1.1) << at;
    EXPECT_TRUE(positioned()) << at;
    p.miMediaSpeedInit->trigger();
    EXPECT_DOUBLE_EQ(h->dRate, 1.0) << at;
    EXPECT_DOUBLE_EQ(p.MediaRate(), 1.0) << at;

    // Full screen on and off, as the window manager carries it out.
    const QSize screen = QGuiApplication::primaryScreen()->size();
    QWidget *client = p.centralWidget();
    p.miFullScreen->trigger();
    if (!WaitFor([&] { return p.isFullScreen() && client->size() == screen; })) {
        ADD_FAILURE() << at << ": full screen did not come";
        return false;
    }
    EXPECT_TRUE(p.miFullScreen->isChecked()) << at;
    p.miFullScreen->trigger();
    if (!WaitFor([&] { return !p.isFullScreen() && client->width() < screen.width(); })) {
        ADD_FAILURE() << at << ": window mode did not come back";
        return false;
    }
    EXPECT_FALSE(p.miFullScreen->isChecked()) << at;

    // Next and previous: the dropped list walks to the clip with the tracks;
    // the handed-over list of one stays where it is, and the second launch
    // brings the clip with the tracks.
    if (dropped) {
        p.BtnNextPlayClick();
        EXPECT_EQ(p.CurrPlayListIndex(), 1) << at;
    } else {
        p.BtnNextPlayClick();
        p.BtnPrevPlayClick();
        EXPECT_TRUE(Plays(clip)) << at;
        EXPECT_EQ(p.CurrPlayListIndex(), 0) << at;
        if (!HandOver(multi)) {
            ADD_FAILURE() << at << ": the second launch did not hand the second file over";
            return false;
        }
    }
    if (!WaitPlays(multi)) {
        ADD_FAILURE() << at << ": " << multi.toStdString() << " does not play";
        return false;
    }

    // Track choice: the menus are complete once the playback has moved; the
    // clip is short, so it is paused while the tracks change.
    if (!WaitFor([&] {
            return p.CurrDuration() > 0 && p.misAudioSelect->actions().size() == 2 &&
                   p.misSubSelect->actions().size() == 1 &&
                   p.misAudioSelect->actions()[1]->text().startsWith(QStringLiteral("A : fr ("));
        })) {
        ADD_FAILURE() << at << ": the track menus were not built";
        return false;
    }
    p.BtnMediaPlayClick();
    EXPECT_TRUE(p.IsMediaPause()) << at;
    h = p.QVNHandle();
    const QList<QAction *> audio = p.misAudioSelect->actions();
    audio[1]->trigger();
    EXPECT_TRUE(audio[1]->isChecked()) << at;
    if (!WaitFor([&] { return PipelineInt(h, "current-audio") == 1; })) {
        ADD_FAILURE() << at << ": the second audio track was not chosen";
        return false;
    }
    p.misSubSelect->actions()[0]->trigger();
    EXPECT_EQ(PipelineInt(h, "current-text"), 0) << at;
    audio[0]->trigger();
    EXPECT_TRUE(WaitFor([&] { return PipelineInt(h, "current-audio") == 0; })) << at;

    if (dropped) {
        p.BtnPrevPlayClick();
        EXPECT_EQ(p.CurrPlayListIndex(), 0) << at;
        if (!WaitPlays(clip)) {
            ADD_FAILURE() << at << ": previous did not play " << clip.toStdString();
            return false;
        }
        EXPECT_FALSE(p.IsMediaPause()) << at;
    }

    // Stop: back to the stopped window, nothing of the playback left running.
    p.BtnMediaStopClick();
    EXPECT_FALSE(p.IsMediaPlay()) << at;
    EXPECT_EQ(p.MediaView(), nullptr) << at;
    EXPECT_FALSE(p.HasRefreshThread()) << at;
    EXPECT_TRUE(p.misAudioSelect->actions().isEmpty()) << at;
    EXPECT_TRUE(p.misSubSelect->actions().isEmpty()) << at;
    return !testing::Test::HasFailure();
}

TEST_F(Soak, TwoHundredCyclesKeepDescriptorsThreadsAndMemoryLevel) {
    const QString clips[] = {Q(apptest::SolidClip("soak-red-20s.mkv", 0xffff0000, 20)),
                             Q(apptest::SolidClip("soak-green-20s.mkv", 0xff00ff00, 20))};
    const QString multi = Q(apptest::MultiStreamClip());
    OpenManaged();
    ASSERT_FALSE(HasFailure());

    TUsage warm;
    for (int cycle = 1; cycle <= cCycles; ++cycle) {
        ASSERT_TRUE(Cycle(cycle, clips[cycle % 2], multi));
        if (cycle == cWarmCycles) {
            ASSERT_TRUE(HoldOutput(clips[0]));
            warm = Usage();
            Print("at cycle 20", warm);
        }
    }
    ASSERT_TRUE(HoldOutput(clips[0]));
    TUsage last = Usage();
    Print("at cycle 200", last);
    // Threads that served the last playback (the framework's pooled streaming
    // threads, the toolkit's pool) end on their own: wait until they have.
    const bool level = WaitFor(
        [&] {
            last = Usage();
            return last.fds <= warm.fds && last.threads <= warm.threads;
        },
        std::chrono::seconds(90));
    Print("at cycle 200, settled", last);
    EXPECT_TRUE(level) << "descriptors " << warm.fds << " -> " << last.fds << " (added:"
                       << Added(warm.fdTargets, last.fdTargets) << "), threads " << warm.threads
                       << " -> " << last.threads;
#if defined(__SANITIZE_ADDRESS__)
    // Here the resident size also holds the sanitizer's quarantine of freed
    // blocks and their shadow, which keep filling long after cycle 20; what a
    // leak would grow is the live heap.
    EXPECT_LE(last.heapKb, warm.heapKb + cMemoryToleranceKb);
#else
    EXPECT_LE(last.rssKb, warm.rssKb + cResidentToleranceKb);
#endif
}

// The program itself, as a user runs it: it plays a file and is told to quit.
// In the sanitizer build its own exit-time checks run with the options of the
// test run, and any finding, a leak included, makes its exit code 1.
TEST(SoakProgram, PlaysAFileAndEndsWithZero) {
    const QString clip = Q(apptest::SolidClip("soak-program.mkv", 0xff00ffff, 30));
    QTemporaryDir config, runtime;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray output;
    QObject::connect(&p, &QProcess::readyRead, &p, [&] { output += p.readAll(); });
    p.start(QStringLiteral(VIREO_PROGRAM_FILE), {clip});
    ASSERT_TRUE(p.waitForStarted(30000));
    // The engine has analysed the file's streams: it plays.
    EXPECT_TRUE(WaitFor([&] { return output.contains("Currently playing video stream 0"); },
                        std::chrono::seconds(180)))
        << output.right(3000).constData();
    kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(WaitFor([&] { return p.state() == QProcess::NotRunning; }, std::chrono::seconds(180)));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    // The leak check's own tracer now and then dies on a thread of the GL
    // driver as it stops the process's threads: then nothing was checked,
    // which is reported, not taken for a finding or for a pass.
    if (p.exitCode() != 0 && output.contains("LeakSanitizer has encountered a fatal error") &&
        !output.contains("ERROR: LeakSanitizer: detected memory leaks"))
        GTEST_SKIP() << "the leak check could not run: " << output.right(600).constData();
    EXPECT_EQ(p.exitCode(), 0) << output.right(6000).constData();
}

} // namespace
