// A Wayland desktop session as many users have one: the weston compositor,
// its output a window on the test's X server, with XWayland for X11
// programs.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

namespace apptest {

class WestonSession {
public:
    WestonSession();
    ~WestonSession();
    WestonSession(const WestonSession &) = delete;
    WestonSession &operator=(const WestonSession &) = delete;

    // Starts the compositor and waits until XWayland listens; false (with
    // the compositor's log in `log()`) when it does not.
    bool Start();
    QString log() const;
    // The session's environment, as its desktop hands it to a program:
    // WAYLAND_DISPLAY, the XWayland DISPLAY, XDG_SESSION_TYPE=wayland and
    // its runtime folder; no toolkit platform forced.
    QProcessEnvironment Environment() const;
    // XWayland's display name (":N").
    QString XDisplay() const { return xDisplay_; }
    // Where the compositor's output lies on the test's X server.
    QRect Output() const { return QRect(0, 0, 1600, 1000); }

private:
    QTemporaryDir runtime_;
    QProcess weston_;
    QString socket_;
    QString xDisplay_;
};

} // namespace apptest
