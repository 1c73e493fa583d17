/*
 * Implements the player's test helpers: X11 probes for a running window manager, throwaway bundle
 * folders and settings files, Unix sockets that never answer, installing the build, and rerunning
 * the current test as the user nobody. Most helpers stand alone. WriteSettings relies on
 * XDG_CONFIG_HOME having been set by the test main, and RanAsAnOrdinaryUser needs a test to be
 * running. QvnkitLog registers a GStreamer log function for its own lifetime and appends Qvnkit
 * category messages under its mutex, so lines and find may be called from the test thread while
 * the engine logs from others.
 */
#include "AppTestSupport.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QProcess>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <ostream>

// After Qt: Xlib's macros clash with it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// Returning 0 makes Xlib ignore errors such as BadWindow from a check window that no longer
// exists, instead of the default handler ending the process.
int IgnoreXErrors(Display *, XErrorEvent *) { return 0; }

// The window a _NET_SUPPORTING_WM_CHECK property names, or None.
Window CheckWindow(Display *display, Window on, Atom check) {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char *data = nullptr;
    Window named = None;
    // Asks for one item of type WINDOW; Xlib returns format-32 data as longs, which is why reading
    // it as a Window fits. A missing property, another type or an empty value leaves None.
    if (XGetWindowProperty(display, on, check, 0, 1, False, XA_WINDOW, &type, &format, &items,
                           &after, &data) == Success &&
        items == 1 && data)
        named = *reinterpret_cast<Window *>(data);
    // Xlib may hand back data even when the checks above fail, so it is freed on its own test.
    if (data)
        XFree(data);
    return named;
}

} // namespace

void PrintTo(const QString &text, std::ostream *os) {
    *os << testing::PrintToString(text.toStdString());
}

namespace apptest {

// A manager that has gone leaves the root's property behind, naming a window
// that is gone.
bool WindowManagerRunning() {
    // Installed before any query so that reading a property on a stale window cannot end the test
    // process.
    XSetErrorHandler(IgnoreXErrors);
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    bool running = false;
    // With only_if_exists set, an atom no client ever interned gives None, meaning no manager
    // announced itself, and the atom is not created.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check != None) {
        const Window named = CheckWindow(display, DefaultRootWindow(display), check);
        // Root names window W, and W must name itself. A leftover root property naming a destroyed
        // window reads None on the second call (the error is ignored), so running stays false.
        running = named != None && CheckWindow(display, named, check) == named;
    }
    XCloseDisplay(display);
    return running;
}

QString LibraryPathIn(const QString &folder) {
    return folder + QStringLiteral("Frameworks/Qvnkit.framework/Qvnkit");
}

QString MakeBundleFolder(bool withLibrary) {
    // Lives until the test process ends.
    static std::vector<std::unique_ptr<QTemporaryDir>> folders;
    folders.push_back(std::make_unique<QTemporaryDir>());
    const QString folder = folders.back()->path() + QLatin1Char('/');
    if (withLibrary) {
        const QString target = LibraryPathIn(folder);
        QDir().mkpath(QFileInfo(target).path());
        if (!QFile::copy(QStringLiteral(QVNKIT_LIBRARY_FILE), target))
            qFatal("cannot copy the engine library into %s", qPrintable(target));
    }
    return folder;
}

sockaddr_un UnixAddress(const QString &path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // At most sizeof-1 bytes are copied, so the zeroed last byte stays as the terminator. A path
    // longer than Linux's 108-byte sun_path is cut to its first 107 bytes.
    strncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path - 1);
    return address;
}

int SilentListener(const QString &path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = UnixAddress(path);
    // Any failing step closes the socket and gives -1; bind fails when a file already exists at
    // the path. A backlog of 64 lets that many connections wait unaccepted.
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        listen(fd, 64) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

void WriteSettings(const QString &text) {
    const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Vireo");
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/VireoEnv.ini"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0)
        qFatal("cannot write the settings file in %s", qPrintable(folder));
}

QString InstallBuildInto(const QString &prefix) {
    QProcess install;
    install.start(QStringLiteral("cmake"), {QStringLiteral("--install"),
                                            QStringLiteral(VIREO_BUILD_DIR),
                                            QStringLiteral("--prefix"), prefix});
    if (!install.waitForFinished(120000))
        return QStringLiteral("the installer did not finish");
    if (install.exitStatus() != QProcess::NormalExit || install.exitCode() != 0)
        return QStringLiteral("the installer failed: ") +
               QString::fromLocal8Bit(install.readAllStandardError());
    return QString();
}

QProcessEnvironment ProgramEnvironment(const QString &configFolder, const QString &runtimeFolder) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configFolder);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    env.insert(QStringLiteral("GST_DEBUG"), QStringLiteral("Qvnkit:5"));
    env.insert(QStringLiteral("GST_DEBUG_NO_COLOR"), QStringLiteral("1"));
    return env;
}

bool RanAsAnOrdinaryUser(std::string &failure) {
    failure.clear();
    // Not root: returns false at once, so the caller runs the test body itself.
    if (geteuid() != 0)
        return false;
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QString::fromUtf8(test->test_suite_name()) + QLatin1Char('.') +
                         QString::fromUtf8(test->name());
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
    env.insert(QStringLiteral("HOME"), QStringLiteral("/nonexistent"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    // The launcher's marker belongs to this run, and the ordinary user may not
    // write it: the test framework would crash trying.
    env.remove(QStringLiteral("TEST_PREMATURE_EXIT_FILE"));
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    // setpriv switches to uid and gid 65534 and drops supplementary groups, then runs this same
    // test binary, found through /proc/self/exe, filtered to the current test alone.
    run.start(QStringLiteral("setpriv"),
              {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
               QStringLiteral("--clear-groups"), QStringLiteral("--"),
               QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
               QStringLiteral("--gtest_filter=") + name});
    const bool finished = run.waitForFinished(120000);
    const QByteArray output = run.readAll();
    // A run that skipped or found no test did not check anything.
    if (!finished || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0 ||
        !output.contains("[  PASSED  ] 1 test"))
        failure = "as nobody: " + output.toStdString();
    // True even when the run failed; the caller tells a pass from a failure by whether `failure`
    // is empty.
    return true;
}

QMessageBox *ShownAlert() {
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String("TimedAlert") && window->isVisible())
            return qobject_cast<QMessageBox *>(window);
    return nullptr;
}

int EngineThreadCount() { return ThreadCount("QVNEngine"); }

int ThreadCount(const char *name) {
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    // Each entry under /proc/self/task is one thread. Its comm holds the name plus a newline,
    // which trimmed removes; Linux cuts comm to 15 characters, so a longer name never matches.
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            ++count;
    }
    return count;
}

QvnkitLog::QvnkitLog() {
    // The instance pointer is the user data, so record receives it as self, and the destructor
    // removes exactly this function by that pointer.
    gst_debug_add_log_function(reinterpret_cast<GstLogFunction>(&QvnkitLog::record), this,
                               nullptr);
}

QvnkitLog::~QvnkitLog() { gst_debug_remove_log_function_by_data(this); }

void QvnkitLog::record(void *category, int, const char *, const char *, int, void *,
                       void *message, void *self) {
    auto *cat = static_cast<GstDebugCategory *>(category);
    // Messages of every other category are dropped; g_strcmp0 accepts a null name.
    if (g_strcmp0(gst_debug_category_get_name(cat), "Qvnkit") != 0)
        return;
    auto *log = static_cast<QvnkitLog *>(self);
    const char *text = gst_debug_message_get(static_cast<GstDebugMessage *>(message));
    // record runs on whichever thread logs, so it takes the same lock as lines and find.
    std::lock_guard lock(log->m_);
    log->lines_.emplace_back(text ? text : "");
}

std::vector<std::string> QvnkitLog::lines() const {
    std::lock_guard lock(m_);
    // Returns a copy, so callers read it without holding the lock.
    return lines_;
}

int QvnkitLog::find(const std::string &text, int from) const {
    std::lock_guard lock(m_);
    // A from at or past the end gives -1. A negative from turns into a huge size_t and also gives
    // -1.
    for (size_t i = static_cast<size_t>(from); i < lines_.size(); ++i)
        if (lines_[i].find(text) != std::string::npos)
            return static_cast<int>(i);
    return -1;
}

void UseLocaleVariable(const char *variable, const char *value) {
    // Clearing all four first means a variable left in the test's environment cannot override the
    // one being set, since LANGUAGE and LC_ALL take precedence over LANG.
    for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
        unsetenv(name);
    setenv(variable, value, 1);
}

} // namespace apptest
