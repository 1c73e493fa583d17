// Helpers for the player's tests.
#pragma once

#include "WaitFor.h"

#include <QProcessEnvironment>
#include <QString>

#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <string>
#include <vector>

// GoogleTest prints a QString in a failure as its quoted, escaped UTF-8 text
// (alone or inside a list or a pair), not as the bytes of the object.
void PrintTo(const QString &text, std::ostream *os);
class QMessageBox;

namespace apptest {

// How long a window may take to be mapped or activated: a busy machine with a
// window manager takes well over the toolkit's default of 5 s now and then.
inline constexpr int kWindowWaitMs = 30000;

// The timed alert on screen (it blocks no window, so it is not the active
// modal widget), or null.
QMessageBox *ShownAlert();

// A fresh folder laid out like the bundle's executable folder (ending in
// "/"); with `withLibrary` it holds a copy of the built engine library at
// Frameworks/Qvnkit.framework/Qvnkit.
QString MakeBundleFolder(bool withLibrary);
// The library file inside such a folder.
QString LibraryPathIn(const QString &folder);

// Writes the player's settings file (in the test's own configuration folder)
// with `text` as UTF-8.
void WriteSettings(const QString &text);

// Sets one locale variable ("LANG", "LC_ALL", "LANGUAGE", ...) to `value`
// with the others that name the user's language cleared, as a user's session
// would have it; the system locale reads them when first asked for.
void UseLocaleVariable(const char *variable, const char *value);

// The address of a Unix socket at `path`.
sockaddr_un UnixAddress(const QString &path);
// A Unix socket listening at `path` that never accepts and never says a
// word: connections wait in its queue. -1 when it cannot be made.
int SilentListener(const QString &path);
// Installs the build into `prefix` as `cmake --install` does; the
// installer's error output, or an empty text once it succeeded.
QString InstallBuildInto(const QString &prefix);

// For a test that checks what binds an ordinary user only: run as root, the
// test runs itself again in a fresh process as the user "nobody" (on the
// offscreen platform, which needs no display), and the result is that run's.
// True when it did so (the caller then returns); `failure` receives that
// run's output when it did not pass.
bool RanAsAnOrdinaryUser(std::string &failure);

// The environment the real program is started with by a test: its own
// configuration and runtime folders, and the engine's call log on standard
// error without colours.
QProcessEnvironment ProgramEnvironment(const QString &configFolder, const QString &runtimeFolder);

// True once a window manager runs on the display: the root names its check
// window and that window names itself.
bool WindowManagerRunning();

// Threads of this process named as the player's engine thread.
int EngineThreadCount();
// Threads of this process with the given name.
int ThreadCount(const char *name);

// Records the lines of the engine's "Qvnkit" log category while alive.
class QvnkitLog {
public:
    QvnkitLog();
    ~QvnkitLog();
    std::vector<std::string> lines() const;
    // Index of the first line containing `text` at or after `from`, or -1.
    int find(const std::string &text, int from = 0) const;

private:
    static void record(void *category, int level, const char *file, const char *function,
                       int line, void *object, void *message, void *self);
    mutable std::mutex m_;
    std::vector<std::string> lines_;
};

} // namespace apptest
