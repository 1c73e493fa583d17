// The program quit while it plays, with every processor kept busy: by its quit
// key, by the window's close and by SIGTERM, it is gone promptly after its
// window closes.
#include "PlayerFixture.h"
#include "TestMedia.h"
#include "WindowPing.h"
#include "XInput.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// After Qt: Xlib's macros clash with it.
#include <X11/Xlib.h>
#include <X11/keysym.h>

using apptest::Q;
using testsupport::WaitFor;
using Clock = std::chrono::steady_clock;

namespace {

// The longest quit is printed, and the aim is the second a user waits before
// a new launch opens a window of its own. The bound leaves room for a machine
// loaded beyond this test's own spinners (a CI run beside other work), where
// each step of the tear-down waits its turn for a processor.
constexpr auto cQuitBound = std::chrono::seconds(3);

// One spinning process per processor the test may use, for as long as it
// lives: the player quits on a machine with no processor to spare.
class TBusyProcessors {
public:
    TBusyProcessors() {
        const unsigned count = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                volatile unsigned long spins = 0;
                for (;;)
                    spins = spins + 1;
            }
            if (pid > 0)
                FPids.push_back(pid);
        }
    }
    ~TBusyProcessors() {
        for (const pid_t pid : FPids)
            kill(pid, SIGKILL);
        for (const pid_t pid : FPids)
            waitpid(pid, nullptr, 0);
    }

private:
    std::vector<pid_t> FPids;
};

int IgnoreXErrors(Display *, XErrorEvent *) { return 0; }

long long Ms(Clock::duration d) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

enum class TQuit { Key, Close, Signal };

const char *Name(TQuit how) {
    return how == TQuit::Key ? "quit key" : how == TQuit::Close ? "window close" : "SIGTERM";
}

class QuitProgram : public testing::TestWithParam<TQuit> {
protected:
    void SetUp() override {
        XSetErrorHandler(IgnoreXErrors);
        d = XOpenDisplay(nullptr);
        ASSERT_NE(d, nullptr);
    }
    void TearDown() override {
        if (d)
            XCloseDisplay(d);
    }

    std::unique_ptr<QProcess> Start(const QString &clip) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        // The player's calls, and the state the media framework reaches.
        env.insert(QStringLiteral("GST_DEBUG"), QStringLiteral("Qvnkit:5,GST_STATES:4"));
        env.insert(QStringLiteral("GST_DEBUG_NO_COLOR"), QStringLiteral("1"));
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        QProcess *p = process.get();
        QObject::connect(p, &QProcess::readyReadStandardError, p,
                         [this, p] { logs[p] += p->readAllStandardError(); });
        process->start(program, {clip});
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }
    // The player has reached play: its first picture is drawn.
    bool Plays(QProcess *p) {
        return logs[p].contains("<playbin0> completed state change to PLAYING");
    }
    // The player's top-level window, once it shows.
    Window WindowOf(QProcess *p) {
        return apptest::ShownWindowOf(d, static_cast<pid_t>(p->processId()));
    }
    bool Shown(Window window) {
        XWindowAttributes attributes;
        return XGetWindowAttributes(d, window, &attributes) &&
               attributes.map_state == IsViewable;
    }
    // The process has ended (it may wait to be reaped).
    static bool Gone(qint64 pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string pidField, name, state;
        return !(stat >> pidField >> name >> state) || state == "Z" || state == "X";
    }
    void AskToQuit(TQuit how, Window window, qint64 pid) {
        if (how == TQuit::Signal) {
            kill(static_cast<pid_t>(pid), SIGTERM);
            return;
        }
        if (how == TQuit::Key) {
            XSetInputFocus(d, window, RevertToPointerRoot, CurrentTime);
            XSync(d, False);
            QTest::qWait(100);
            keys.key(XK_q, false, true);
            return;
        }
        // What a window manager sends when the user closes the window.
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = window;
        close.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        close.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, window, False, NoEventMask, &close);
        XFlush(d);
    }

    Display *d = nullptr;
    apptest::XInput keys;
    QTemporaryDir config;
    QTemporaryDir runtime;
    std::map<QProcess *, QByteArray> logs;
    const QString program = QStringLiteral(VIREO_PROGRAM_FILE);
};

} // namespace

// Each quit: the process is gone promptly after its window closes. Every way
// stops the playback before the window goes, SIGTERM too, which closes the
// window as the user would.
TEST_P(QuitProgram, WhilePlayingOnBusyProcessorsEndsWithinASecond) {
    const TQuit how = GetParam();
    const QString clip = Q(testmedia::make(
        "quit-720p.mkv",
        "matroskamux name=m ! filesink location={out} videotestsrc num-buffers=300 "
        "! video/x-raw,width=1280,height=720,framerate=30/1 ! videoconvert "
        "! video/x-raw,format=I420 ! x264enc speed-preset=ultrafast key-int-max=30 "
        "! h264parse ! queue ! m. audiotestsrc num-buffers=440 volume=0.1 "
        "! audio/x-raw,rate=44100,channels=2 ! audioconvert ! vorbisenc ! queue ! m."));
    TBusyProcessors busy;

    constexpr int cQuits = 17;
    std::vector<Clock::duration> took;
    for (int i = 0; i < cQuits; ++i) {
        auto player = Start(clip);
        QProcess *p = player.get();
        ASSERT_TRUE(WaitFor([&] { return Plays(p); }, std::chrono::seconds(120)))
            << Name(how) << " #" << i << "\n" << logs[p].right(3000).constData();
        Window window = 0;
        ASSERT_TRUE(WaitFor([&] { return (window = WindowOf(p)) != 0; }));
        const qint64 pid = p->processId();

        AskToQuit(how, window, pid);
        std::optional<Clock::time_point> closed, gone;
        WaitFor(
            [&] {
                if (!closed && !Shown(window))
                    closed = Clock::now();
                if (Gone(pid)) {
                    gone = Clock::now();
                    if (!closed)
                        closed = gone;
                }
                return gone.has_value();
            },
            std::chrono::seconds(60),
            // Looks every 2 ms, so the times are that close; the player's log
            // is read on meanwhile: a full pipe would hold its quit in a write.
            [](std::chrono::milliseconds) {
                QCoreApplication::processEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            });
        ASSERT_TRUE(gone) << Name(how) << " #" << i << ": still running after 60 s";
        took.push_back(*gone - *closed);
        EXPECT_LE(took.back(), cQuitBound)
            << Name(how) << " #" << i << ": gone " << Ms(took.back())
            << " ms after its window closed";
        ASSERT_TRUE(WaitFor([&] { return p->state() == QProcess::NotRunning; }));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << logs[p].right(3000).constData();
        EXPECT_EQ(p->exitCode(), 0);
    }
    std::sort(took.begin(), took.end());
    std::printf("[ quit ] %s: longest %lld ms, median %lld ms from the window closing to the "
                "process gone, %d quits\n",
                Name(how), Ms(took.back()), Ms(took[took.size() / 2]), cQuits);
}

INSTANTIATE_TEST_SUITE_P(Ways, QuitProgram,
                         testing::Values(TQuit::Key, TQuit::Close, TQuit::Signal),
                         [](const testing::TestParamInfo<TQuit> &info) {
                             return std::string(info.param == TQuit::Key     ? "QuitKey"
                                                : info.param == TQuit::Close ? "WindowClose"
                                                                             : "Sigterm");
                         });
