// The program started on files whose names are not UTF-8, as archives made
// on other systems unpack them: the name's bytes reach the engine, the file
// plays, and the window shows the name as well as it can be decoded.
#include "PlayerFixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using apptest::Q;
using testsupport::WaitFor;

namespace {

// The titles of the top-level windows of process `pid`.
QStringList WindowTitlesOf(qint64 pid) {
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const Atom nameAtom = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    QStringList titles;
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            Atom type;
            int format;
            unsigned long items, after;
            unsigned char *data = nullptr;
            if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type,
                                   &format, &items, &after, &data) == Success &&
                data && items == 1 && *reinterpret_cast<unsigned long *>(data) == unsigned(pid)) {
                XFree(data);
                data = nullptr;
                if (XGetWindowProperty(display, children[i], nameAtom, 0, 1024, False, utf8, &type,
                                       &format, &items, &after, &data) == Success && data)
                    titles.append(QString::fromUtf8(reinterpret_cast<char *>(data),
                                                    static_cast<qsizetype>(items)));
            }
            if (data)
                XFree(data);
        }
        XFree(children);
    }
    XCloseDisplay(display);
    return titles;
}

// The title of the first top-level window of process `pid` that has one, or
// an empty text.
QString WindowTitleOf(qint64 pid) {
    for (const QString &title : WindowTitlesOf(pid))
        if (!title.isEmpty())
            return title;
    return QString();
}

// The program started on the file name `path` (bytes), through a shell, as a
// user's would be: the argument list of QProcess would have to be text. Its
// error output goes to `log`.
void StartOn(QProcess &p, const QByteArray &path, QByteArray &log) {
    QObject::connect(&p, &QProcess::readyReadStandardError, &p,
                     [&] { log += p.readAllStandardError(); });
    // Every byte as its octal escape.
    QString escaped;
    for (const char c : path)
        escaped += QStringLiteral("\\0%1").arg(static_cast<unsigned char>(c), 3, 8, QLatin1Char('0'));
    p.start(QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$(printf '%b' \"$1\")\""),
             QStringLiteral(VIREO_PROGRAM_FILE), escaped});
}

void Quit(QProcess &p) {
    kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(WaitFor([&] { return p.state() == QProcess::NotRunning; }, std::chrono::seconds(60)));
    EXPECT_EQ(p.exitCode(), 0);
}

// Process `pid` holds the file `path` (bytes) open.
bool HoldsOpen(qint64 pid, const QByteArray &path) {
    const QByteArray folder = QStringLiteral("/proc/%1/fd/").arg(pid).toLatin1();
    for (int fd = 0; fd < 1024; ++fd) {
        char target[PATH_MAX];
        const ssize_t n = readlink(folder + QByteArray::number(fd), target, sizeof target);
        if (n > 0 && QByteArray(target, n) == path)
            return true;
    }
    return false;
}

struct NameCase {
    const char *name;
    QByteArray fileName; // bytes, not UTF-8
    QByteArray uriName;  // as the engine's URI carries it
    QString title;
};
class ProgramFileName : public testing::TestWithParam<NameCase> {};

TEST_P(ProgramFileName, ReachesTheEngineAsItsBytesPlaysAndIsShownDecoded) {
    const QString clip = Q(apptest::SolidClip("file-name.mkv", 0xff204080, 30));
    QTemporaryDir config, runtime, media;
    const QByteArray folder = QFile::encodeName(media.path());
    const QByteArray path = folder + '/' + GetParam().fileName;
    ASSERT_EQ(link(QFile::encodeName(clip).constData(), path.constData()), 0);
    // The temporary folder cannot name it to remove it.
    const std::unique_ptr<const char, int (*)(const char *)> removal(path.constData(), unlink);

    QProcess p;
    p.setProcessEnvironment(apptest::ProgramEnvironment(config.path(), runtime.path()));
    QByteArray log;
    StartOn(p, path, log);
    ASSERT_TRUE(p.waitForStarted(10000));
    const QByteArray uri = "Setting URI to file:///" + folder + '/' + GetParam().uriName + '\n';
    EXPECT_TRUE(WaitFor([&] { return log.contains(uri); }, std::chrono::seconds(60)))
        << log.right(3000).constData();
    // Playing: the file is open in the engine, and stays so.
    EXPECT_TRUE(WaitFor([&] { return HoldsOpen(p.processId(), path); }, std::chrono::seconds(60)));

    // The toolkit adds the program's name after the title.
    EXPECT_TRUE(WaitFor([&] { return WindowTitleOf(p.processId()).startsWith(GetParam().title); }))
        << WindowTitleOf(p.processId()).toStdString();
    EXPECT_EQ(log.count("Creating pipeline"), 1) << "the engine failed and was started again";
    Quit(p);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ProgramFileName,
    testing::Values(NameCase{"Latin1", "caf\xe9.mkv", "caf%E9.mkv", QStringLiteral("caf\u00e9.mkv")},
                    // "한글 영화" in CP949, as Korean archives carry it.
                    NameCase{"CP949", "\xc7\xd1\xb1\xdb \xbf\xb5\xc8\xad.mkv",
                             "%C7%D1%B1%DB %BF%B5%C8%AD.mkv",
                             QStringLiteral("\ud55c\uae00 \uc601\ud654.mkv")}),
    [](const testing::TestParamInfo<NameCase> &info) { return std::string(info.param.name); });

// ---- names that cannot be played ----------------------------------------------

struct UnplayableCase {
    const char *name;
    QByteArray fileName; // bytes, in the case's folder
    // How the name is made there: 'n' nothing, 'd' a folder, 'r' a file
    // nobody may read.
    char make;
    const char *reason;
};
class ProgramUnplayableName : public testing::TestWithParam<UnplayableCase> {};

TEST_P(ProgramUnplayableName, IsShownAsAnErrorAndNeverReachesTheEngine) {
    if (GetParam().make == 'r' && geteuid() == 0)
        GTEST_SKIP() << "the superuser reads any file";
    QTemporaryDir config, runtime, media;
    const QByteArray path = QFile::encodeName(media.path()) + '/' + GetParam().fileName;
    if (GetParam().make == 'd')
        ASSERT_EQ(mkdir(path.constData(), 0755), 0);
    if (GetParam().make == 'r') {
        const int fd = open(path.constData(), O_CREAT | O_WRONLY, 0000);
        ASSERT_GE(fd, 0);
        close(fd);
    }

    QProcess p;
    p.setProcessEnvironment(apptest::ProgramEnvironment(config.path(), runtime.path()));
    QByteArray log;
    StartOn(p, path, log);
    ASSERT_TRUE(p.waitForStarted(10000));
    // On screen: the alert over the window, and in the error output the name
    // as its bytes and why.
    // The toolkit adds the program's name after the title.
    const auto alertShown = [&] {
        const QStringList titles = WindowTitlesOf(p.processId());
        return std::any_of(titles.begin(), titles.end(), [](const QString &title) {
            return title.startsWith(QStringLiteral("Cannot open"));
        });
    };
    EXPECT_TRUE(WaitFor(alertShown, std::chrono::seconds(60)))
        << WindowTitlesOf(p.processId()).join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(log.contains("Vireo: cannot open " + path + ": " + GetParam().reason))
        << log.right(3000).constData();
    EXPECT_FALSE(log.contains("Setting URI")) << log.right(3000).constData();
    Quit(p);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ProgramUnplayableName,
    testing::Values(UnplayableCase{"Missing", "missing.mkv", 'n', "No such file or directory"},
                    UnplayableCase{"MissingLatin1", "caf\xe9-gone.mkv", 'n',
                                   "No such file or directory"},
                    UnplayableCase{"Folder", "folder.mkv", 'd', "Is a directory"},
                    UnplayableCase{"NotReadable", "locked.mkv", 'r', "Permission denied"}),
    [](const testing::TestParamInfo<UnplayableCase> &info) { return std::string(info.param.name); });

} // namespace
