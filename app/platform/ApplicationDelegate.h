// The application delegate: the one place the system's requests reach the
// player. Open-file requests are the files named on the command line and the
// files a second launch hands over; quit requests are the main window's
// close (the quit command included), SIGTERM, SIGINT, SIGHUP and the session
// manager. Every quit passes the should-terminate step and then the
// will-terminate step, which tears the windows down exactly once.
#pragma once

#include "InstanceChannel.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QTimer;

namespace platform {

class TInstanceServer;

// Receives the files of one open request, in their order: they make the play
// list, and the first plays.
using TOpenFileEvent = std::function<void(const QStringList &paths)>;

class TApplicationDelegate : public QObject {
public:
    enum TTerminateReply { TerminateCancel = 0, TerminateNow = 1, TerminateLater = 2 };

    // `onWillTerminate` tears the application's windows down.
    TApplicationDelegate(TOpenFileEvent onOpenFile, std::function<void()> onWillTerminate);
    ~TApplicationDelegate() override;

    // One open-file request: true when the callback ran to its end. What the
    // callback raises goes to the application's exception handler.
    bool OpenFiles(const QStringList &paths);
    // Files named on the command line, made absolute: one request, once the
    // event loop runs.
    void DeliverOpenFiles(const QStringList &arguments);

    // Always answers TerminateNow: a quit is never refused or postponed.
    TTerminateReply ShouldTerminate();
    // Tears down once; later calls do nothing.
    void WillTerminate();
    // A quit request of the system: should-terminate, then the event loop
    // ends with status 0 and the will-terminate step runs.
    void RequestTerminate();
    bool Terminating() const { return FTerminating; }
    int WillTerminateCount() const { return FWillTerminateCount; }

    // The window whose close is a quit request, and which a second launch
    // brings to the front.
    void WatchMainWindow(QWidget *window);
    // SIGTERM, SIGINT and SIGHUP become quit requests, those that came since
    // InstallQuitSignalHandlers included.
    void InstallSignalHandlers();
    // Serves second launches at `serverPath`; false when that is not possible.
    bool ListenForInstances(const QString &serverPath);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void OnSignal();
    void HoldLaunchesBack(int waitMs);
    void OnInstanceRequest(const QStringList &paths);
    void QueueOpenFiles(const QStringList &paths);
    void OpenPending();
    // The quit is decided: later launches are not served.
    void BeginTerminate();

    TOpenFileEvent FOnOpenFile;
    std::function<void()> FOnWillTerminate;
    QPointer<QWidget> FMainWindow;
    TInstanceServer *FInstanceServer = nullptr;
    // The newest request not opened yet. Requests come faster than files
    // start, and only the last one would stay playing: one that comes while
    // another waits takes its place, so that only the one that plays starts.
    QStringList FPendingOpen;
    // A launch asked for the window to come to the front.
    bool FRaisePending = false;
    QTimer *FOpenTimer = nullptr;
    // Since the oldest request still waiting.
    QElapsedTimer FFirstPending;
    QString FInstancePath;
    // The launches' lock, held from the quit request until the delegate goes
    // at the program's end.
    TInstanceLock FQuitLock;
    bool FQuitLockHeld = false;
    bool FTerminating = false;
    int FWillTerminateCount = 0;
};

// Catches SIGTERM, SIGINT and SIGHUP from the very start of the program;
// they wait for the delegate's InstallSignalHandlers. The first one also
// arms a watchdog (SIGALRM) that ends the process with 128 + the signal's
// number, without the orderly quit, when it has not ended within 5 s.
// Safe to call again.
void InstallQuitSignalHandlers();
// A quit signal came since InstallQuitSignalHandlers.
bool QuitSignalReceived();

// Installs the one delegate of the application; a second call is a
// programming error.
TApplicationDelegate *InstallApplicationDelegate(TOpenFileEvent onOpenFile,
                                                 std::function<void()> onWillTerminate);
// The installed delegate, null before InstallApplicationDelegate.
TApplicationDelegate *ApplicationDelegate();

} // namespace platform
