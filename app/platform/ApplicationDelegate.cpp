#include "ApplicationDelegate.h"

#include "Application.h"
#include "InstanceChannel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// What a second launch handed over, for diagnosis:
// QT_LOGGING_RULES="vireo.instance.debug=true".
Q_LOGGING_CATEGORY(lcInstance, "vireo.instance", QtWarningMsg)

TApplicationDelegate *GDelegate = nullptr;

// The signal handler's end of a socket pair; the event loop reads the other.
int GSignalFds[2] = {-1, -1};

volatile sig_atomic_t GQuitSignalled = 0;

constexpr int cQuitLockWaitMs = 200;

void OnQuitSignal(int signal) {
    const int saved = errno;
    GQuitSignalled = 1;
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

bool TApplicationDelegate::OpenFile(const QString &path) {
    if (!FOnOpenFile)
        return false;
    try {
        FOnOpenFile(path);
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
    if (FPendingOpens.isEmpty() && !paths.isEmpty())
        QMetaObject::invokeMethod(this, &TApplicationDelegate::OpenNextPending,
                                  Qt::QueuedConnection);
    FPendingOpens += paths;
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
    if (!FQuitLockHeld && FInstanceServer)
        FQuitLockHeld = FQuitLock.Acquire(FInstancePath, waitMs, {}) == TInstanceLock::Held;
}

void TApplicationDelegate::RequestTerminate() {
    if (FTerminating)
        return;
    if (ShouldTerminate() != TerminateNow)
        return;
    FTerminating = true;
    HoldLaunchesBack(0);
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
        FTerminating = true;
        HoldLaunchesBack(0);
        QCoreApplication::exit(0);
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
    if (FMainWindow) {
        if (FMainWindow->isMinimized())
            FMainWindow->showNormal();
        FMainWindow->raise();
        FMainWindow->activateWindow();
    }
    QueueOpenFiles(paths);
}

void TApplicationDelegate::OpenNextPending() {
    if (FPendingOpens.isEmpty() || FTerminating)
        return;
    OpenFile(FPendingOpens.takeFirst());
    if (!FPendingOpens.isEmpty())
        QTimer::singleShot(1, this, &TApplicationDelegate::OpenNextPending);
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
