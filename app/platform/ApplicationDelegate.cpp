#include "ApplicationDelegate.h"

#include "Application.h"
#include "InstanceChannel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <utility>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// What a second launch handed over, for diagnosis:
// QT_LOGGING_RULES="vireo.instance.debug=true".
Q_LOGGING_CATEGORY(lcInstance, "vireo.instance", QtWarningMsg)

TApplicationDelegate *GDelegate = nullptr;

// How long a request waits for a later one to take its place: the requests of
// launches made together come within it of each other. A stream of requests
// that never pauses still has its newest opened within the longest wait.
constexpr int cOpenSettleMs = 50;
constexpr int cOpenLongestWaitMs = 500;

// The signal handler's end of a socket pair; the event loop reads the other.
int GSignalFds[2] = {-1, -1};

volatile sig_atomic_t GQuitSignalled = 0;

// A quit asked by signal ends the process within this time even when the
// user-interface thread is stuck and never runs the orderly quit; the
// settings are then left as they were.
constexpr unsigned cQuitWatchdogSeconds = 5;

void OnQuitWatchdog(int) { _exit(128 + (GQuitSignalled > 0 ? GQuitSignalled : SIGALRM)); }

constexpr int cQuitLockWaitMs = 200;

void OnQuitSignal(int signal) {
    const int saved = errno;
    if (GQuitSignalled == 0)
        alarm(cQuitWatchdogSeconds);
    GQuitSignalled = signal;
    const char number = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = write(GSignalFds[0], &number, 1);
    errno = saved;
}

} // namespace

TApplicationDelegate::TApplicationDelegate(TOpenFileEvent onOpenFile,
                                           std::function<void()> onWillTerminate)
    : FOnOpenFile(std::move(onOpenFile)), FOnWillTerminate(std::move(onWillTerminate)) {
    // Whatever ends the event loop still passes the will-terminate step.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &TApplicationDelegate::WillTerminate);
}

TApplicationDelegate::~TApplicationDelegate() {
    if (GDelegate == this)
        GDelegate = nullptr;
}

bool TApplicationDelegate::OpenFiles(const QStringList &paths) {
    if (!FOnOpenFile)
        return false;
    try {
        FOnOpenFile(paths);
        return true;
    } catch (...) {
        if (auto *app = dynamic_cast<TVireoApplication *>(QCoreApplication::instance()))
            if (app->OnException) {
                try {
                    app->OnException(this, std::current_exception());
                } catch (...) {
                }
            }
        return false;
    }
}

void TApplicationDelegate::DeliverOpenFiles(const QStringList &arguments) {
    QStringList paths;
    for (const QString &argument : arguments)
        paths.append(QFileInfo(argument).absoluteFilePath());
    QueueOpenFiles(paths);
}

void TApplicationDelegate::QueueOpenFiles(const QStringList &paths) {
    if (!paths.isEmpty())
        FPendingOpen = paths;
    if (FPendingOpen.isEmpty() && !FRaisePending)
        return;
    if (!FOpenTimer) {
        FOpenTimer = new QTimer(this);
        FOpenTimer->setSingleShot(true);
        connect(FOpenTimer, &QTimer::timeout, this, &TApplicationDelegate::OpenPending);
    }
    if (!FOpenTimer->isActive())
        FFirstPending.start();
    FOpenTimer->start(std::clamp(cOpenLongestWaitMs - static_cast<int>(FFirstPending.elapsed()), 0,
                                 cOpenSettleMs));
}

TApplicationDelegate::TTerminateReply TApplicationDelegate::ShouldTerminate() {
    return TerminateNow;
}

void TApplicationDelegate::WillTerminate() {
    if (FWillTerminateCount++ > 0)
        return;
    FTerminating = true;
    HoldLaunchesBack(cQuitLockWaitMs);
    // No second launch is taken while the windows go.
    delete FInstanceServer;
    FInstanceServer = nullptr;
    if (FOnWillTerminate)
        FOnWillTerminate();
}

// A launch from the quit on waits for the launches' lock and starts once this
// player has gone, rather than finding nobody listening and playing beside
// it. A launch that holds the lock is handing over to this player, which
// takes nothing more once it quits: the wait for it stays short.
void TApplicationDelegate::HoldLaunchesBack(int waitMs) {
    if (!FQuitLockHeld && !FInstancePath.isEmpty())
        FQuitLockHeld = FQuitLock.Acquire(FInstancePath, waitMs, {}) == TInstanceLock::Held;
}

void TApplicationDelegate::RequestTerminate() {
    if (FTerminating)
        return;
    if (ShouldTerminate() != TerminateNow)
        return;
    BeginTerminate();
}

void TApplicationDelegate::BeginTerminate() {
    FTerminating = true;
    // Launches from now on wait at the lock until this player has gone, and
    // one already past it finds nobody listening at once, rather than an
    // answer for files that would never play.
    HoldLaunchesBack(0);
    delete FInstanceServer;
    FInstanceServer = nullptr;
    QCoreApplication::exit(0);
}

void TApplicationDelegate::WatchMainWindow(QWidget *window) {
    if (FMainWindow)
        FMainWindow->removeEventFilter(this);
    FMainWindow = window;
    if (window)
        window->installEventFilter(this);
}

bool TApplicationDelegate::eventFilter(QObject *watched, QEvent *event) {
    if (watched == FMainWindow && event->type() == QEvent::Close && !FTerminating) {
        if (ShouldTerminate() != TerminateNow) {
            event->ignore();
            return true;
        }
        BeginTerminate();
    }
    return QObject::eventFilter(watched, event);
}

void InstallQuitSignalHandlers() {
    if (GSignalFds[0] >= 0)
        return;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, GSignalFds) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = &OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
    struct sigaction watchdog {};
    watchdog.sa_handler = &OnQuitWatchdog;
    sigemptyset(&watchdog.sa_mask);
    sigaction(SIGALRM, &watchdog, nullptr);
}

bool QuitSignalReceived() { return GQuitSignalled != 0; }

void TApplicationDelegate::InstallSignalHandlers() {
    InstallQuitSignalHandlers();
    if (GSignalFds[1] < 0)
        return;
    auto *notifier = new QSocketNotifier(GSignalFds[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TApplicationDelegate::OnSignal);
    // A signal that came before the event loop runs is still a quit request.
    if (QuitSignalReceived())
        QMetaObject::invokeMethod(this, &TApplicationDelegate::OnSignal, Qt::QueuedConnection);
}

void TApplicationDelegate::OnSignal() {
    char numbers[16];
    while (read(GSignalFds[1], numbers, sizeof numbers) > 0) {
    }
    // The quit by signal takes the user's way out: the window closes, which
    // stops the playback while its video view is still there, and the
    // tear-down that follows finds nothing playing.
    if (FMainWindow && !FTerminating)
        FMainWindow->close();
    RequestTerminate();
}

bool TApplicationDelegate::ListenForInstances(const QString &serverPath) {
    FInstancePath = serverPath;
    delete FInstanceServer;
    FInstanceServer = new TInstanceServer(
        [this](const QStringList &paths) { OnInstanceRequest(paths); }, this);
    if (FInstanceServer->Listen(serverPath))
        return true;
    delete FInstanceServer;
    FInstanceServer = nullptr;
    return false;
}

void TApplicationDelegate::OnInstanceRequest(const QStringList &paths) {
    if (FTerminating)
        return;
    for (const QString &path : paths)
        qCDebug(lcInstance).noquote() << "handed over:" << path;
    // The window comes to the front once for a burst of launches: each time
    // costs the display round trips.
    FRaisePending = true;
    QueueOpenFiles(paths);
}

void TApplicationDelegate::OpenPending() {
    if (FTerminating)
        return;
    if (std::exchange(FRaisePending, false) && FMainWindow) {
        if (FMainWindow->isMinimized())
            FMainWindow->showNormal();
        FMainWindow->raise();
        FMainWindow->activateWindow();
    }
    if (!FPendingOpen.isEmpty())
        OpenFiles(std::exchange(FPendingOpen, QStringList()));
}

TApplicationDelegate *InstallApplicationDelegate(TOpenFileEvent onOpenFile,
                                                 std::function<void()> onWillTerminate) {
    Q_ASSERT_X(!GDelegate, "InstallApplicationDelegate", "Assertion failure");
    if (GDelegate)
        return GDelegate;
    GDelegate = new TApplicationDelegate(std::move(onOpenFile), std::move(onWillTerminate));
    return GDelegate;
}

TApplicationDelegate *ApplicationDelegate() { return GDelegate; }

} // namespace platform
