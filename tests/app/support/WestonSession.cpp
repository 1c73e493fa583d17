/*
 * Starts the weston compositor on the test's X server with XWayland, in a runtime folder of its
 * own, and learns the XWayland display from the compositor's log. Start has to succeed first:
 * Environment takes DISPLAY from the display name that Start finds. The destructor stops the
 * compositor in two steps, asking first and then killing.
 */
#include "WestonSession.h"

#include "AppTestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>

namespace apptest {

// The test process's pid in the socket name keeps test processes that run at the same time apart.
WestonSession::WestonSession()
    : socket_(QStringLiteral("vireo-test-%1").arg(QCoreApplication::applicationPid())) {}

WestonSession::~WestonSession() {
    // Never started, or already exited: there is nothing to stop.
    if (weston_.state() == QProcess::NotRunning)
        return;
    weston_.terminate();
    // The compositor gets 20 s to exit after terminate; after that it is killed and waited for up
    // to 10 s more.
    if (!weston_.waitForFinished(20000)) {
        weston_.kill();
        weston_.waitForFinished(10000);
    }
}

bool WestonSession::Start() {
    // The compositor refuses a runtime folder others may read.
    chmod(QFile::encodeName(runtime_.path()).constData(), 0700);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    weston_.setProcessEnvironment(env);
    weston_.setProcessChannelMode(QProcess::MergedChannels);
    // No idle time: an idle compositor blanks its output and stops drawing.
    weston_.start(QStringLiteral("weston"),
                  {QStringLiteral("--backend=x11-backend.so"), QStringLiteral("--xwayland"),
                   QStringLiteral("--socket=") + socket_,
                   QStringLiteral("--width=%1").arg(Output().width()),
                   QStringLiteral("--height=%1").arg(Output().height()),
                   QStringLiteral("--idle-time=0"), QStringLiteral("--no-config"),
                   QStringLiteral("--log=") + runtime_.filePath(QStringLiteral("weston.log"))});
    if (!weston_.waitForStarted(10000))
        return false;
    // The captured name keeps its colon, for example ":1", so it can go into DISPLAY as it is.
    const QRegularExpression listening(QStringLiteral("xserver listening on display (:\\d+)"));
    return testsupport::WaitFor(
        [&] {
            const auto match = listening.match(log());
            if (match.hasMatch())
                xDisplay_ = match.captured(1);
            // A compositor that has exited also ends the wait, so a failed start returns false at
            // once rather than after 60 s; the isEmpty check below turns that case into false.
            return !xDisplay_.isEmpty() || weston_.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(60)) &&
           !xDisplay_.isEmpty();
}

QString WestonSession::log() const {
    QFile file(runtime_.filePath(QStringLiteral("weston.log")));
    // The log file exists only once the compositor has written it; until then this is an empty
    // string.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QProcessEnvironment WestonSession::Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The test's own platform choice is removed so that it does not carry over to the program.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket_);
    // DISPLAY stays empty until Start has found XWayland's display.
    env.insert(QStringLiteral("DISPLAY"), xDisplay_);
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    return env;
}

} // namespace apptest
