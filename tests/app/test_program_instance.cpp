// The program as a user starts it: files on the command line, a second launch
// handing its file over, the quit signals, and the installed program.
#include "EventLoopWatch.h"
#include "HalfAnsweringBus.h"
#include "PlayerFixture.h"
#include "WindowPing.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <ostream>

using apptest::Q;
using testsupport::WaitFor;

namespace {

// The files and folders a trace of file calls shows made or opened for
// writing, outside the system's own trees (/dev, /proc, /sys), the
// libraries' caches (.cache) and the `allowed` folders.
QStringList WritesOutside(const QString &trace, const QStringList &allowed) {
    QFile file(trace);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("no trace at ") + trace};
    const QStringList fixed = {QStringLiteral("/dev/"), QStringLiteral("/proc/"),
                               QStringLiteral("/sys/")};
    QStringList found;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const qsizetype call = line.indexOf(QLatin1Char('('));
        if (call < 0 || line.contains(QStringLiteral("unfinished")) ||
            line.contains(QStringLiteral("resumed>")))
            continue;
        const QString name = line.left(call).section(QLatin1Char(' '), -1);
        const bool opens = name == QLatin1String("open") || name == QLatin1String("openat");
        if (opens && !line.contains(QStringLiteral("O_WRONLY")) &&
            !line.contains(QStringLiteral("O_RDWR")) && !line.contains(QStringLiteral("O_CREAT")))
            continue;
        // The file opened, or the new name that was made.
        const QStringList quoted = line.split(QLatin1Char('"'));
        if (quoted.size() < 3)
            continue;
        const QString path = opens ? quoted[1] : quoted[quoted.size() - 2];
        const QString inside = path + QLatin1Char('/');
        const auto under = [&](const QString &folder) { return inside.startsWith(folder); };
        // An allowed folder is made with the folders above it.
        const auto towards = [&](const QString &folder) {
            const QString f = folder + QLatin1Char('/');
            return !folder.isEmpty() && (inside.startsWith(f) || f.startsWith(inside));
        };
        if (std::any_of(fixed.begin(), fixed.end(), under) ||
            std::any_of(allowed.begin(), allowed.end(), towards) ||
            inside.contains(QStringLiteral("/.cache/")))
            continue;
        found.append(name + QLatin1Char(' ') + path);
    }
    return found;
}

// The resident memory of process `pid` in KiB; 0 when unknown.
long long ResidentKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

class Program : public testing::Test {
protected:
    // A player process with its own settings and runtime folders; the
    // engine's log goes to its error output.
    // `edit` changes the environment last.
    std::unique_ptr<QProcess> Start(const QString &program, const QStringList &arguments,
                                    const std::function<void(QProcessEnvironment &)> &edit = {}) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("GST_DEBUG"), QStringLiteral("Qvnkit:5"));
        env.insert(QStringLiteral("GST_DEBUG_NO_COLOR"), QStringLiteral("1"));
        // The files a running player is handed, one line each.
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("vireo.instance.debug=true"));
        if (edit)
            edit(env);
        process->setProcessEnvironment(env);
        if (!workingDirectory.isEmpty())
            process->setWorkingDirectory(workingDirectory);
        // A file read without bound must fail here, not fill the machine.
        process->setChildProcessModifier([] {
            const rlimit cap{4ull << 30, 4ull << 30};
            setrlimit(RLIMIT_DATA, &cap);
        });
        process->setProcessChannelMode(QProcess::SeparateChannels);
        QProcess *p = process.get();
        QObject::connect(p, &QProcess::readyReadStandardError, p,
                         [this, p] { logs[p] += p->readAllStandardError(); });
        process->start(program, arguments);
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }
    bool WaitLog(QProcess *p, const QString &text) {
        return WaitFor([&] { return logs[p].contains(text.toUtf8()); }, std::chrono::seconds(60));
    }
    // The engine was told to play `clip`.
    static QString Playing(const QString &clip) {
        return QStringLiteral("Setting URI to file:///") + clip;
    }
    bool WaitExit(QProcess *p) {
        return WaitFor([&] { return p->state() == QProcess::NotRunning; },
                       std::chrono::seconds(60));
    }
    // Ends a player that is meant to be running, and checks it ends well.
    void Quit(QProcess *p) {
        ASSERT_EQ(p->state(), QProcess::Running);
        kill(static_cast<pid_t>(p->processId()), SIGTERM);
        ASSERT_TRUE(WaitExit(p));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
    }
    // The arguments that run the program with `arguments` under the tracer,
    // which takes `options` first.
    QStringList Traced(const QStringList &options, const QStringList &arguments) const {
        return QStringList{QStringLiteral("-qq")} + options + QStringList{program} + arguments;
    }
    // Quit for a player that runs under the tracer, which hands its exit
    // status on: the signal goes to the player itself.
    void QuitTraced(QProcess *p) {
        ASSERT_EQ(p->state(), QProcess::Running);
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(p->processId()));
        ASSERT_TRUE(children.open(QIODevice::ReadOnly));
        const pid_t traced = static_cast<pid_t>(children.readAll().trimmed().toLongLong());
        ASSERT_GT(traced, 0);
        kill(traced, SIGTERM);
        ASSERT_TRUE(WaitExit(p));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
    }
    // `p` has `path` open.
    static bool Opened(QProcess *p, const QString &path) {
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(p->processId()));
        const auto entries = QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot;
        for (const QFileInfo &fd : fds.entryInfoList(entries))
            if (fd.symLinkTarget() == path)
                return true;
        return false;
    }
    // The files the player `p` was handed, in order.
    QStringList HandedOver(QProcess *p) {
        QStringList paths;
        for (const QByteArray &line : logs[p].split('\n')) {
            const qsizetype at = line.indexOf("handed over: ");
            if (at >= 0)
                paths.append(QString::fromUtf8(line.mid(at + 13)));
        }
        return paths;
    }
    // A second launch with `files`: true when it handed them over and ended
    // with 0.
    bool HandOver(const QStringList &files) {
        auto launch = Start(program, files);
        return WaitExit(launch.get()) && launch->exitStatus() == QProcess::NormalExit &&
               launch->exitCode() == 0;
    }
    QString Settings() const {
        QFile file(config.path() + QStringLiteral("/Vireo/VireoEnv.ini"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir config;
    QTemporaryDir runtime;
    // Where Start runs the program, when set.
    QString workingDirectory;
    std::map<QProcess *, QByteArray> logs;
    const QString program = QStringLiteral(VIREO_PROGRAM_FILE);
};

TEST_F(Program, ASecondLaunchHandsItsFileToTheRunningOneAndEndsWithZero) {
    const QString red = Q(apptest::SolidClip("program-red.mkv", 0xffff0000, 6));
    const QString blue = Q(apptest::SolidClip("program-blue.mkv", 0xff0000ff, 6));
    auto first = Start(program, {red});
    ASSERT_TRUE(WaitLog(first.get(), Playing(red))) << logs[first.get()].right(2000).constData();
    // Relative, as a shell hands it over: the running instance gets it absolute.
    auto second = std::make_unique<QProcess>();
    second->setWorkingDirectory(QFileInfo(blue).path());
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        second->setProcessEnvironment(env);
    }
    second->start(program, {QFileInfo(blue).fileName()});
    ASSERT_TRUE(WaitExit(second.get()));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(WaitLog(first.get(), Playing(blue)));
    EXPECT_EQ(first->state(), QProcess::Running);
    kill(static_cast<pid_t>(first->processId()), SIGTERM);
    ASSERT_TRUE(WaitExit(first.get()));
    EXPECT_EQ(first->exitCode(), 0);
}

TEST_F(Program, FilesNamedTogetherAreOnePlayListWhoseFirstPlays) {
    const QString red = Q(apptest::SolidClip("program-red.mkv", 0xffff0000, 6));
    const QString green = Q(apptest::SolidClip("program-green.mkv", 0xff00ff00, 6));
    const QString blue = Q(apptest::SolidClip("program-blue.mkv", 0xff0000ff, 6));
    // On the command line, and handed over by a second launch.
    auto first = Start(program, {red, blue});
    ASSERT_TRUE(WaitLog(first.get(), Playing(red)));
    EXPECT_TRUE(HandOver({green, blue}));
    EXPECT_TRUE(WaitLog(first.get(), Playing(green)));
    EXPECT_EQ(HandedOver(first.get()), QStringList({green, blue}));
    Quit(first.get());
    // The second file of neither request was started.
    EXPECT_FALSE(logs[first.get()].contains(Playing(blue).toUtf8()));
}

struct SignalCase {
    const char *name;
    int signal;
};
class ProgramSignal : public Program, public testing::WithParamInterface<SignalCase> {};

TEST_P(ProgramSignal, EndsWithZeroAfterOneTearDown) {
    const QString clip = Q(apptest::SolidClip("program-green.mkv", 0xff00ff00, 6));
    auto p = Start(program, {clip});
    ASSERT_TRUE(WaitLog(p.get(), Playing(clip)));
    kill(static_cast<pid_t>(p->processId()), GetParam().signal);
    ASSERT_TRUE(WaitExit(p.get()));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
    // The engine was shut down once, the settings were written.
    EXPECT_EQ(logs[p.get()].count("Freeing CustomData at"), 1);
    const QString settings = Settings();
    EXPECT_TRUE(settings.contains(QStringLiteral("[UserInfo]\nUserGuid={")));
    EXPECT_TRUE(settings.contains(QStringLiteral("[SizeAndPosition]\nXPos=")));
    EXPECT_TRUE(settings.contains(QStringLiteral("[EnvSetting]\nLanguageIndex=0\n")));
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramSignal,
                         testing::Values(SignalCase{"SIGTERM", SIGTERM}, SignalCase{"SIGINT", SIGINT},
                                         SignalCase{"SIGHUP", SIGHUP}),
                         [](const testing::TestParamInfo<SignalCase> &info) {
                             return std::string(info.param.name);
                         });

// ---- one player per user and runtime folder ------------------------------------

struct CrowdCase {
    const char *name;
    bool running;
    int launches;
};
class ProgramCrowd : public Program, public testing::WithParamInterface<CrowdCase> {};

TEST_P(ProgramCrowd, LeavesOnePlayerThatReceivedEveryFileOnce) {
    std::unique_ptr<QProcess> first;
    if (GetParam().running) {
        const QString clip = Q(apptest::SolidClip("program-crowd.mkv", 0xff00ffff, 6));
        first = Start(program, {clip});
        ASSERT_TRUE(WaitLog(first.get(), Playing(clip)));
    }
    QTemporaryDir media;
    // Every launch waits for a line on its input, so that all of them start
    // at once. Each one's listen() is held back a second, as on a machine
    // that stalls a launch between its look for a player and its listening:
    // every other launch looks in that time and finds nobody, which only
    // the instance lock keeps from making players of its own.
    std::vector<std::unique_ptr<QProcess>> launches;
    std::map<QProcess *, QString> fileOf;
    for (int i = 0; i < GetParam().launches; ++i) {
        const QString file = media.filePath(QStringLiteral("crowd-%1.mkv").arg(i));
        launches.push_back(Start(
            QStringLiteral("/bin/sh"),
            QStringList{QStringLiteral("-c"), QStringLiteral("read x; exec strace \"$@\""),
                        QStringLiteral("sh")} +
                Traced({QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-e"),
                        QStringLiteral("trace=listen"), QStringLiteral("-e"),
                        QStringLiteral("inject=listen:delay_enter=1000000")},
                       {file})));
        fileOf[launches.back().get()] = file;
    }
    for (const auto &p : launches)
        p->write("go\n");
    const auto running = [&] {
        std::vector<QProcess *> left;
        for (const auto &p : launches)
            if (p->state() != QProcess::NotRunning)
                left.push_back(p.get());
        return left;
    };
    // With a player there every launch ends; without one, all but one.
    const size_t stays = GetParam().running ? 0 : 1;
    ASSERT_TRUE(WaitFor([&] { return running().size() <= stays; }, std::chrono::seconds(120)));
    ASSERT_EQ(running().size(), stays);
    QProcess *player = first ? first.get() : running().front();
    QStringList expected;
    for (const auto &p : launches) {
        if (p.get() == player)
            continue;
        expected.append(fileOf[p.get()]);
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << logs[p.get()].constData();
        EXPECT_EQ(p->exitCode(), 0) << logs[p.get()].constData();
        EXPECT_TRUE(HandedOver(p.get()).isEmpty());
    }
    ASSERT_TRUE(WaitFor([&] { return HandedOver(player).size() >= expected.size(); }));
    QStringList received = HandedOver(player);
    received.sort();
    expected.sort();
    EXPECT_EQ(received, expected);
    if (first)
        Quit(player);
    else
        QuitTraced(player);
}

INSTANTIATE_TEST_SUITE_P(Launches, ProgramCrowd,
                         testing::Values(CrowdCase{"ThirtyAtARunningPlayer", true, 30},
                                         CrowdCase{"TenAtNone", false, 10}),
                         [](const testing::TestParamInfo<CrowdCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(Program, AStormOfHandOversEndsEveryLaunchWithZeroAndPlaysTheLastRequest) {
    const QString red = Q(apptest::SolidClip("program-red.mkv", 0xffff0000, 6));
    auto first = Start(program, {red});
    ASSERT_TRUE(WaitLog(first.get(), Playing(red)));
    apptest::WindowPinger pinger(static_cast<pid_t>(first->processId()));
    apptest::EventLoopWatch watch(static_cast<pid_t>(first->processId()));
    // A window on the same display with nothing to do: what it waits is the
    // display's and the machine's share of any stall.
    QTemporaryDir idleRuntime;
    auto idle = Start(program, {}, [&](QProcessEnvironment &env) {
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), idleRuntime.path());
    });
    apptest::WindowPinger idlePinger(static_cast<pid_t>(idle->processId()));
    ASSERT_TRUE(WaitFor([&] { return pinger.Answered() > 0 && idlePinger.Answered() > 0; }));
    const long long residentBefore = ResidentKiB(first->processId());
    // Real files, each of which the player could start.
    QTemporaryDir media;
    constexpr int cLaunches = 40;
    std::vector<std::unique_ptr<QProcess>> launches;
    for (int i = 0; i < cLaunches; ++i) {
        const QString file = media.filePath(QStringLiteral("storm-%1.mkv").arg(i));
        ASSERT_TRUE(QFile::copy(red, file));
        launches.push_back(Start(QStringLiteral("/bin/sh"),
                                 {QStringLiteral("-c"), QStringLiteral("read x; exec \"$@\""),
                                  QStringLiteral("sh"), program, file}));
    }
    for (const auto &p : launches)
        p->write("go\n");
    for (const auto &p : launches) {
        ASSERT_TRUE(WaitExit(p.get()));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0) << logs[p.get()].constData();
    }
    ASSERT_TRUE(WaitFor([&] { return HandedOver(first.get()).size() >= cLaunches; }));
    const QString last = HandedOver(first.get()).last();
    EXPECT_TRUE(WaitLog(first.get(), Playing(last)));
    // Whatever the requests left queued has run by the time the window has
    // answered a good many more pings.
    const int answered = pinger.Answered();
    EXPECT_TRUE(WaitFor([&] { return pinger.Answered() >= answered + 20; }));
    // Nothing started after it.
    const QByteArray &log = logs[first.get()];
    EXPECT_EQ(log.lastIndexOf("Setting URI to"), log.lastIndexOf(Playing(last).toUtf8()));
    // On a machine this busy every window's pings wait hundreds of
    // milliseconds for the X server and for processors. The bound is on the
    // window thread's own stretches away from its events: the processor time
    // it used and the time it waited on its own things, without its waits for
    // a processor or for the display's answers.
    constexpr auto cLongestOwnStall = std::chrono::milliseconds(100);
    EXPECT_GT(watch.Looks(), 100) << "the window's thread could not be watched";
    EXPECT_LT(watch.LongestOwn(), cLongestOwnStall);
    // The memory of the starts that were dropped and of those that ran goes.
    EXPECT_LT(ResidentKiB(first->processId()) - residentBefore, 128 * 1024);
    RecordProperty("player_longest_stall_ms", static_cast<int>(pinger.Longest().count()));
    RecordProperty("player_longest_away_ms", static_cast<int>(watch.LongestAway().count()));
    RecordProperty("player_longest_own_stall_ms", static_cast<int>(watch.LongestOwn().count()));
    RecordProperty("idle_window_longest_stall_ms", static_cast<int>(idlePinger.Longest().count()));
    RecordProperty("player_resident_growth_kib",
                   static_cast<int>(ResidentKiB(first->processId()) - residentBefore));
    Quit(idle.get());
    Quit(first.get());
}

TEST_F(Program, ALaunchAtAStoppedPlayerFailsWithItsMessageAndOpensNoWindow) {
    const QString red = Q(apptest::SolidClip("program-red.mkv", 0xffff0000, 6));
    auto first = Start(program, {red});
    ASSERT_TRUE(WaitLog(first.get(), Playing(red)));
    const auto pid = static_cast<pid_t>(first->processId());
    kill(pid, SIGSTOP);
    QTemporaryDir media;
    const QString late = media.filePath(QStringLiteral("late.mkv"));
    auto second = Start(program, {late});
    const bool ended = WaitExit(second.get());
    kill(pid, SIGCONT);
    ASSERT_TRUE(ended);
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_NE(second->exitCode(), 0);
    EXPECT_TRUE(logs[second.get()].contains("Vireo: the running player did not answer in time"))
        << logs[second.get()].constData();
    EXPECT_FALSE(logs[second.get()].contains("Setting URI"));
    // Woken, the player serves the next launch, and not the one that gave up.
    const QString next = media.filePath(QStringLiteral("next.mkv"));
    auto third = Start(program, {next});
    ASSERT_TRUE(WaitExit(third.get()));
    EXPECT_EQ(third->exitCode(), 0);
    ASSERT_TRUE(WaitFor([&] { return !HandedOver(first.get()).isEmpty(); }));
    EXPECT_EQ(HandedOver(first.get()), QStringList{next});
    Quit(first.get());
}

TEST_F(Program, ThreeHundredFilesAreAllHandedOverInTheirOrder) {
    const QString red = Q(apptest::SolidClip("program-red.mkv", 0xffff0000, 6));
    auto first = Start(program, {red});
    ASSERT_TRUE(WaitLog(first.get(), Playing(red)));
    QTemporaryDir media;
    QStringList files;
    for (int i = 0; i < 300; ++i)
        files.append(media.filePath(QStringLiteral("many-%1.mkv").arg(i)));
    auto second = Start(program, files);
    ASSERT_TRUE(WaitExit(second.get()));
    EXPECT_EQ(second->exitCode(), 0) << logs[second.get()].constData();
    ASSERT_TRUE(WaitFor([&] { return HandedOver(first.get()).size() >= files.size(); }));
    EXPECT_EQ(HandedOver(first.get()), files);
    Quit(first.get());
}

TEST_F(Program, ALaunchWaitingForTheLockEndsOnAQuitSignalOrSaysWhyAfterItsTimeOut) {
    // Another launch deciding, for as long as this test likes.
    const QString lockPath = runtime.filePath(QStringLiteral("vireo-instance.lock"));
    const int lock =
        open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    const QString clip = Q(apptest::SolidClip("program-green.mkv", 0xff00ff00, 6));

    auto quitting = Start(program, {clip});
    ASSERT_TRUE(WaitFor([&] { return Opened(quitting.get(), lockPath); }));
    kill(static_cast<pid_t>(quitting->processId()), SIGTERM);
    ASSERT_TRUE(WaitExit(quitting.get()));
    EXPECT_EQ(quitting->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(quitting->exitCode(), 0);

    auto waiting = Start(program, {clip});
    ASSERT_TRUE(WaitExit(waiting.get()));
    EXPECT_EQ(waiting->exitStatus(), QProcess::NormalExit);
    EXPECT_NE(waiting->exitCode(), 0);
    EXPECT_TRUE(logs[waiting.get()].contains(
        "Vireo: another launch of the player holds the instance lock"));
    for (QProcess *p : {quitting.get(), waiting.get()})
        EXPECT_FALSE(logs[p].contains("Setting URI"));
    close(lock);
}

TEST_F(Program, AFileWithoutAKnownExtensionPlaysWhenTheSystemAsksForIt) {
    // Named on the command line and handed over: both are the system's
    // open requests, which take any file.
    QTemporaryDir media;
    const QString bare = media.filePath(QStringLiteral("clip"));
    const QString other = media.filePath(QStringLiteral("clip.video"));
    ASSERT_TRUE(QFile::copy(Q(apptest::SolidClip("program-red.mkv", 0xffff0000, 6)), bare));
    ASSERT_TRUE(QFile::copy(Q(apptest::SolidClip("program-blue.mkv", 0xff0000ff, 6)), other));
    auto first = Start(program, {bare});
    ASSERT_TRUE(WaitLog(first.get(), Playing(bare)));
    auto second = Start(program, {other});
    ASSERT_TRUE(WaitExit(second.get()));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(WaitLog(first.get(), Playing(other)));
    Quit(first.get());
}

// ---- a runtime folder that cannot hold the socket ------------------------------

enum class TRuntime { TooLong, ReadOnlyMount };
struct RuntimeCase {
    const char *name;
    TRuntime kind;
};
class ProgramRuntimeFolder : public Program, public testing::WithParamInterface<RuntimeCase> {
protected:
    // A launch of `file` with the runtime folder of the case and a temporary
    // folder of the test's own.
    std::unique_ptr<QProcess> Launch(const QString &file) {
        const auto edit = [this](QProcessEnvironment &env) {
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
            env.insert(QStringLiteral("TMPDIR"), temp.path());
        };
        if (GetParam().kind != TRuntime::ReadOnlyMount)
            return Start(program, {file}, edit);
        // Root writes into any folder whose mode forbids it; a read-only
        // mount of its own stops it.
        return Start(QStringLiteral("unshare"),
                     {QStringLiteral("-m"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                      QStringLiteral("mount --bind -o ro \"$XDG_RUNTIME_DIR\" "
                                     "\"$XDG_RUNTIME_DIR\" && exec \"$@\""),
                      QStringLiteral("sh"), program, file},
                     edit);
    }
    QTemporaryDir temp;
    QString folder;
};

TEST_P(ProgramRuntimeFolder, StillLeavesOnePlayer) {
    switch (GetParam().kind) {
    case TRuntime::TooLong:
        // A runtime folder as the session makes it, the user's alone.
        folder = runtime.filePath(QString(100, QLatin1Char('r')));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner));
        break;
    case TRuntime::ReadOnlyMount:
        if (QProcess::execute(QStringLiteral("unshare"),
                              {QStringLiteral("-m"), QStringLiteral("mount"),
                               QStringLiteral("--bind"), QStringLiteral("-o"),
                               QStringLiteral("ro"), runtime.path(), runtime.path()}) != 0)
            GTEST_SKIP() << "no mount namespace of its own can be made here";
        folder = runtime.path();
        break;
    }
    const QString red = Q(apptest::SolidClip("program-red.mkv", 0xffff0000, 6));
    const QString blue = Q(apptest::SolidClip("program-blue.mkv", 0xff0000ff, 6));
    auto first = Launch(red);
    ASSERT_TRUE(WaitLog(first.get(), Playing(red))) << logs[first.get()].right(2000).constData();
    auto second = Launch(blue);
    // A second player would play the file itself.
    ASSERT_TRUE(WaitFor([&] {
        return second->state() == QProcess::NotRunning ||
               logs[second.get()].contains(Playing(blue).toUtf8());
    }, std::chrono::seconds(60)));
    ASSERT_TRUE(WaitExit(second.get())) << "a second player started";
    EXPECT_EQ(second->exitCode(), 0) << logs[second.get()].constData();
    EXPECT_TRUE(WaitLog(first.get(), Playing(blue)));
    for (QProcess *p : {first.get(), second.get()})
        EXPECT_FALSE(logs[p].contains("Vireo:")) << logs[p].constData();
    Quit(first.get());
}

INSTANTIATE_TEST_SUITE_P(
    Folders, ProgramRuntimeFolder,
    testing::Values(RuntimeCase{"TooLongForASocket", TRuntime::TooLong},
                    RuntimeCase{"ReadOnlyMount", TRuntime::ReadOnlyMount}),
    [](const testing::TestParamInfo<RuntimeCase> &info) { return std::string(info.param.name); });

TEST_F(Program, WhereNoFolderCanHoldTheSocketEachLaunchSaysWhyAndPlays) {
    QTemporaryDir temp;
    // Something else where the private folder would go.
    QFile squatter(temp.filePath(QStringLiteral("vireo-%1").arg(geteuid())));
    ASSERT_TRUE(squatter.open(QIODevice::WriteOnly));
    const QString file = runtime.filePath(QStringLiteral("file"));
    QFile notAFolder(file);
    ASSERT_TRUE(notAFolder.open(QIODevice::WriteOnly));
    const auto edit = [&](QProcessEnvironment &env) {
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), file);
        env.insert(QStringLiteral("TMPDIR"), temp.path());
    };
    const QString red = Q(apptest::SolidClip("program-red.mkv", 0xffff0000, 6));
    const QString blue = Q(apptest::SolidClip("program-blue.mkv", 0xff0000ff, 6));
    auto first = Start(program, {red}, edit);
    auto second = Start(program, {blue}, edit);
    EXPECT_TRUE(WaitLog(first.get(), Playing(red)));
    EXPECT_TRUE(WaitLog(second.get(), Playing(blue)));
    for (QProcess *p : {first.get(), second.get()})
        EXPECT_TRUE(logs[p].contains("Vireo: one player cannot be kept, so this launch plays on "
                                     "its own: " +
                                     QFile::encodeName(file) + " is not a folder"))
            << logs[p].constData();
    Quit(second.get());
    Quit(first.get());
}

// ---- start-up that cannot hang ---------------------------------------------------

enum class TOdd { Fifo, DevZero, TwoMegabytes };
struct OddFileCase {
    const char *name;
    TOdd kind;
};
class ProgramSettingsFile : public Program, public testing::WithParamInterface<OddFileCase> {};

TEST_P(ProgramSettingsFile, CountsAsUnreadableAndTheWindowStillComes) {
    const QString file = config.filePath(QStringLiteral("Vireo/VireoEnv.ini"));
    QDir().mkpath(QFileInfo(file).path());
    QByteArray content;
    switch (GetParam().kind) {
    case TOdd::Fifo:
        ASSERT_EQ(mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        break;
    case TOdd::DevZero:
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), file));
        break;
    case TOdd::TwoMegabytes: {
        content = "[UserInfo]\nUserGuid={00000000-0000-0000-0000-000000000001}\n" +
                  QByteArray(2 << 20, ';') + '\n';
        QFile big(file);
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        big.write(content);
        break;
    }
    }
    const QString clip = Q(apptest::SolidClip("program-green.mkv", 0xff00ff00, 6));
    auto p = Start(program, {clip});
    EXPECT_TRUE(WaitLog(p.get(), Playing(clip))) << logs[p.get()].right(2000).constData();
    Quit(p.get());
    // Never written over.
    const QFileInfo after(file);
    switch (GetParam().kind) {
    case TOdd::Fifo: {
        struct stat info {};
        ASSERT_EQ(lstat(QFile::encodeName(file).constData(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
        break;
    }
    case TOdd::DevZero:
        EXPECT_EQ(after.symLinkTarget(), QStringLiteral("/dev/zero"));
        break;
    case TOdd::TwoMegabytes: {
        QFile big(file);
        ASSERT_TRUE(big.open(QIODevice::ReadOnly));
        EXPECT_TRUE(big.readAll() == content);
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ProgramSettingsFile,
    testing::Values(OddFileCase{"Fifo", TOdd::Fifo},
                    OddFileCase{"LinkToDevZero", TOdd::DevZero},
                    OddFileCase{"OfTwoMegabytes", TOdd::TwoMegabytes}),
    [](const testing::TestParamInfo<OddFileCase> &info) { return std::string(info.param.name); });

TEST_F(Program, SettingsAreWrittenOnlyIntoARealConfigurationFolder) {
    const QString clip = Q(apptest::SolidClip("program-green.mkv", 0xff00ff00, 6));
    QTemporaryDir home;
    QTemporaryDir work;
    const struct {
        const char *name;
        std::function<void(QProcessEnvironment &)> edit;
        QString settings; // where they go, none when empty
    } cases[] = {
        {"no home, no XDG_CONFIG_HOME",
         [](QProcessEnvironment &env) {
             env.remove(QStringLiteral("HOME"));
             env.remove(QStringLiteral("XDG_CONFIG_HOME"));
         },
         QString()},
        {"a relative XDG_CONFIG_HOME",
         [&](QProcessEnvironment &env) {
             env.insert(QStringLiteral("HOME"), home.path());
             env.insert(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("relative-config"));
         },
         home.filePath(QStringLiteral(".config/Vireo/VireoEnv.ini"))},
    };
    workingDirectory = work.path();
    QTemporaryDir traces;
    for (const auto &c : cases) {
        // Every file the player and its libraries make or open for writing,
        // anywhere, as the system saw it.
        const QString trace = traces.filePath(QString::fromUtf8(c.name).replace(' ', '-'));
        auto p = Start(QStringLiteral("strace"),
                       // Programs it starts (a bus daemon) are not followed.
                       Traced({QStringLiteral("-f"), QStringLiteral("-b"),
                               QStringLiteral("execve"), QStringLiteral("-o"), trace,
                               QStringLiteral("-e"), QStringLiteral("status=successful"),
                               QStringLiteral("-e"),
                               QStringLiteral("trace=open,openat,creat,mkdir,mkdirat,rename,"
                                              "renameat,renameat2,link,linkat,symlink,"
                                              "symlinkat")},
                              {clip}),
                       c.edit);
        EXPECT_TRUE(WaitLog(p.get(), Playing(clip))) << c.name;
        // The quit comes once the clip has played to its end: under the tracer
        // on a loaded machine, stopping a playback under way can outlast the
        // quit watchdog, whose exit writes nothing.
        EXPECT_TRUE(WaitFor(
            [&] {
                const QByteArray &log = logs[p.get()];
                const qsizetype at = log.indexOf(Playing(clip).toUtf8());
                return at >= 0 && log.indexOf("Setting state to STOP", at) >= 0;
            },
            std::chrono::seconds(60)))
            << c.name;
        QuitTraced(p.get());
        if (!c.settings.isEmpty())
            EXPECT_TRUE(QFileInfo(c.settings).isFile()) << c.name;
        EXPECT_TRUE(QDir(work.path()).isEmpty()) << c.name;
        const QString settingsFolder =
            c.settings.isEmpty() ? QString() : QFileInfo(c.settings).path();
        EXPECT_EQ(WritesOutside(trace, {settingsFolder, runtime.path()}), QStringList()) << c.name;
    }
}

struct BusCase {
    const char *name;
    apptest::HalfAnsweringBus::TListen listen;
    apptest::HalfAnsweringBus::TAnswers answers;
    int authenticationDelayMs;
    bool afterADeadEntry;
};
class ProgramSilentBus : public Program, public testing::WithParamInterface<BusCase> {};

// The bus library waits 25 s for each unanswered step of a bus: the window
// comes well before one such wait, and SIGTERM still ends the player the
// orderly way (code 0) rather than by its watchdog, within the same bound.
TEST_P(ProgramSilentBus, HoldsNeitherTheWindowNorTheQuit) {
    apptest::HalfAnsweringBus bus(GetParam().listen, GetParam().answers,
                                  GetParam().authenticationDelayMs);
    ASSERT_FALSE(bus.address().isEmpty());
    const QByteArray address = apptest::AddressOf(bus, GetParam().afterADeadEntry);
    const QString clip = Q(apptest::SolidClip("program-green.mkv", 0xff00ff00, 6));
    QElapsedTimer clock;
    clock.start();
    auto p = Start(program, {clip}, [&](QProcessEnvironment &env) {
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address));
    });
    // The file is handed to the engine once the window shows.
    EXPECT_TRUE(WaitLog(p.get(), Playing(clip))) << logs[p.get()].right(2000).constData();
    EXPECT_LT(clock.elapsed(), 12000);
    EXPECT_GE(bus.connections(), 1);
    clock.restart();
    Quit(p.get());
    EXPECT_LT(clock.elapsed(), 5000);
}

using TListen = apptest::HalfAnsweringBus::TListen;
using TAnswers = apptest::HalfAnsweringBus::TAnswers;
INSTANTIATE_TEST_SUITE_P(
    Buses, ProgramSilentBus,
    testing::Values(BusCase{"NeverAnswers", TListen::UnixPath, TAnswers::Nothing, 0, false},
                    BusCase{"NeverAnswersHello", TListen::UnixPath, TAnswers::Authentication, 0,
                            false},
                    BusCase{"AuthenticatesLateThenNeverAnswers", TListen::Abstract,
                            TAnswers::Authentication, 1800, false},
                    BusCase{"SilentOverTcp", TListen::Tcp, TAnswers::Nothing, 0, false},
                    BusCase{"SilentAfterADeadEntry", TListen::Tcp, TAnswers::Authentication, 0,
                            true}),
    [](const testing::TestParamInfo<BusCase> &info) { return std::string(info.param.name); });

TEST_F(Program, InstallsIntoAPrefixAndTheInstalledProgramPlays) {
    QTemporaryDir prefix;
    ASSERT_EQ(apptest::InstallBuildInto(prefix.path()), QString());
    const QString root = prefix.path();
    for (const char *file : {"/lib/vireo/Vireo", "/lib/vireo/Frameworks/Qvnkit.framework/Qvnkit",
                             "/share/applications/vireo.desktop",
                             "/share/icons/hicolor/scalable/apps/vireo.svg"})
        EXPECT_TRUE(QFileInfo(root + QLatin1String(file)).isFile()) << file;
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/lib/vireo/Languages")).isDir());
    EXPECT_EQ(QFileInfo(root + QStringLiteral("/bin/vireo")).symLinkTarget(),
              QFileInfo(root + QStringLiteral("/lib/vireo/Vireo")).canonicalFilePath());
    // What was installed is listed, so that removing by the list leaves nothing.
    QFile manifest(QStringLiteral(VIREO_BUILD_DIR "/install_manifest.txt"));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    const QStringList listed = QString::fromUtf8(manifest.readAll()).split(QLatin1Char('\n'));
    for (const char *file : {"/bin/vireo", "/lib/vireo/Vireo", "/share/applications/vireo.desktop"})
        EXPECT_TRUE(listed.contains(root + QLatin1String(file))) << file;

    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"),
                   {root + QStringLiteral("/share/applications/vireo.desktop")});
    ASSERT_TRUE(validate.waitForFinished(30000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().constData();

    const QString clip = Q(apptest::SolidClip("program-installed.mkv", 0xffffff00, 6));
    auto p = Start(root + QStringLiteral("/bin/vireo"), {clip});
    EXPECT_TRUE(WaitLog(p.get(), Playing(clip))) << logs[p.get()].right(2000).constData();
    kill(static_cast<pid_t>(p->processId()), SIGTERM);
    ASSERT_TRUE(WaitExit(p.get()));
    EXPECT_EQ(p->exitCode(), 0);
}

// ---- names that are not files --------------------------------------------

struct OddNameCase {
    const char *name;
    // Makes the odd name in `dir`; returns its path.
    QString (*make)(const QString &dir);
    bool handedOver; // else on the first launch's command line
};
void PrintTo(const OddNameCase &c, std::ostream *os) { *os << c.name; }
class ProgramOddName : public Program, public testing::WithParamInterface<OddNameCase> {};

// A pipe nobody writes into would hold whoever opens it for ever, and a
// device never ends: the player never opens either, answers the next launch,
// plays its file and still ends on SIGTERM.
TEST_P(ProgramOddName, IsNotOpenedAndTheNextFilePlays) {
    QTemporaryDir dir;
    const QString odd = GetParam().make(dir.path());
    ASSERT_FALSE(odd.isEmpty());
    const QString clip = Q(apptest::SolidClip("program-odd.mkv", 0xff00ffff, 6));
    auto first = Start(program, GetParam().handedOver ? QStringList() : QStringList{odd});
    ASSERT_TRUE(WaitLog(first.get(), QStringLiteral("Entering main loop")));
    if (GetParam().handedOver)
        EXPECT_TRUE(HandOver({odd}));
    EXPECT_TRUE(HandOver({clip}));
    EXPECT_TRUE(WaitLog(first.get(), Playing(clip))) << logs[first.get()].right(2000).constData();
    EXPECT_FALSE(logs[first.get()].contains(Playing(odd).toUtf8()));
    kill(static_cast<pid_t>(first->processId()), SIGTERM);
    ASSERT_TRUE(WaitExit(first.get()));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
}

QString MakeFifo(const QString &dir) {
    const QString path = dir + QStringLiteral("/pipe.mkv");
    return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0 ? path : QString();
}
QString DevZero(const QString &) { return QStringLiteral("/dev/zero"); }
QString MakeFolder(const QString &dir) {
    const QString path = dir + QStringLiteral("/folder.mkv");
    return QDir().mkpath(path) ? path : QString();
}

INSTANTIATE_TEST_SUITE_P(
    Names, ProgramOddName,
    testing::Values(OddNameCase{"FifoOnTheCommandLine", MakeFifo, false},
                    OddNameCase{"FifoHandedOver", MakeFifo, true},
                    OddNameCase{"DevZeroOnTheCommandLine", DevZero, false},
                    OddNameCase{"DevZeroHandedOver", DevZero, true},
                    OddNameCase{"FolderOnTheCommandLine", MakeFolder, false},
                    OddNameCase{"FolderHandedOver", MakeFolder, true}),
    [](const testing::TestParamInfo<OddNameCase> &info) { return std::string(info.param.name); });

// ---- a name that changes under the player ------------------------------------

// A name that turns from a regular file into a pipe and back while it is
// handed over again and again: whatever the name is when the player opens
// it, nothing waits on the pipe, the next good file starts and SIGTERM ends
// the player the orderly way.
TEST_F(Program, ANameSwappedBetweenAFileAndAPipeHoldsNothingUp) {
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("swapped.mkv"));
    const QByteArray nameBytes = QFile::encodeName(name);
    const QByteArray fileBytes = QFile::encodeName(dir.filePath(QStringLiteral("file.tmp")));
    const QByteArray pipeBytes = QFile::encodeName(dir.filePath(QStringLiteral("pipe.tmp")));
    // Linked from beside the name: a rename never crosses file systems.
    const QString clip = dir.filePath(QStringLiteral("clip.mkv"));
    ASSERT_TRUE(QFile::copy(Q(apptest::SolidClip("program-swap.mkv", 0xff0000ff, 6)), clip));
    auto p = Start(program, {});
    ASSERT_TRUE(WaitLog(p.get(), QStringLiteral("Entering main loop")));
    std::atomic<bool> swapping{true};
    std::atomic<int> swaps{0};
    // Each turn renames a fresh file or pipe over the name: the name never
    // names nothing.
    std::thread swapper([&] {
        while (swapping) {
            const bool pipe = swaps % 2 == 1;
            const bool made = pipe ? mkfifo(pipeBytes.constData(), 0600) == 0
                                   : link(QFile::encodeName(clip).constData(),
                                          fileBytes.constData()) == 0;
            if (made && rename((pipe ? pipeBytes : fileBytes).constData(), nameBytes.constData()) == 0)
                ++swaps;
        }
    });
    for (int i = 0; i < 60; ++i)
        if (!HandOver({name}))
            break;
    swapping = false;
    swapper.join();
    EXPECT_GE(swaps, 60);
    // A request is answered as soon as it is read, and logged once the
    // window's thread takes it.
    EXPECT_TRUE(WaitFor([&] { return HandedOver(p.get()).count(name) == 60; }))
        << HandedOver(p.get()).count(name);
    const QString good = Q(apptest::SolidClip("program-after-swap.mkv", 0xff00ff00, 6));
    EXPECT_TRUE(HandOver({good}));
    EXPECT_TRUE(WaitLog(p.get(), Playing(good))) << logs[p.get()].right(2000).constData();
    EXPECT_TRUE(WaitFor([&] { return Opened(p.get(), good); }));
    QElapsedTimer clock;
    clock.start();
    Quit(p.get());
    EXPECT_LT(clock.elapsed(), 5000);
}

// A quit signal ends the player within 5 s even when its user-interface
// thread never comes back to run the orderly quit (stopped here as a
// debugger stops one thread), and the settings are then left as they were.
TEST_F(Program, AQuitSignalEndsAPlayerWhoseWindowThreadIsStuck) {
    const QString clip = Q(apptest::SolidClip("program-stuck.mkv", 0xffff00ff, 6));
    auto p = Start(program, {clip});
    ASSERT_TRUE(WaitLog(p.get(), Playing(clip))) << logs[p.get()].right(2000).constData();
    const QString settings = Settings();
    const auto pid = static_cast<pid_t>(p->processId());
    // The user-interface thread is the process's first: only it stops.
    ASSERT_EQ(ptrace(PTRACE_SEIZE, pid, nullptr, nullptr), 0) << strerror(errno);
    ASSERT_EQ(ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr), 0) << strerror(errno);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, __WALL), pid);
    ASSERT_TRUE(WIFSTOPPED(status));
    // Readable once the process has ended, before it is reaped: the time
    // measured is the player's own, not the time this test takes to notice.
    const int end = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    ASSERT_GE(end, 0) << strerror(errno);
    const auto signalled = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    pollfd ended{end, POLLIN, 0};
    const int ready = poll(&ended, 1, 60000);
    const auto took = std::chrono::steady_clock::now() - signalled;
    close(end);
    ASSERT_EQ(ready, 1);
    ASSERT_TRUE(WaitExit(p.get()));
    // Nothing but the watchdog ends this player, and it exits at 5 s. What
    // follows is the kernel's: it ends each of the forty-odd threads and
    // frees the memory, which a busy machine was seen to stretch by 4 s. A
    // player without the watchdog never ends, and the wait above fails.
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 128 + SIGTERM);
    EXPECT_EQ(Settings(), settings);
}

} // namespace
