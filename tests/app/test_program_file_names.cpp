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

#include <csignal>
#include <memory>
#include <climits>
#include <unistd.h>

using apptest::Q;
using testsupport::WaitFor;

namespace {

// The title of the top-level window of process `pid` that has one, or an
// empty text.
QString WindowTitleOf(qint64 pid) {
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return QString();
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const Atom nameAtom = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    QString title;
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && title.isEmpty(); ++i) {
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
                    title = QString::fromUtf8(reinterpret_cast<char *>(data),
                                              static_cast<qsizetype>(items));
            }
            if (data)
                XFree(data);
        }
        XFree(children);
    }
    XCloseDisplay(display);
    return title;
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
    QObject::connect(&p, &QProcess::readyReadStandardError, &p,
                     [&] { log += p.readAllStandardError(); });
    // The name goes through a shell, as a user's would: the argument list of
    // QProcess would have to be text. Every byte as its octal escape.
    QString escaped;
    for (const char c : path)
        escaped += QStringLiteral("\\0%1").arg(static_cast<unsigned char>(c), 3, 8, QLatin1Char('0'));
    p.start(QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$(printf '%b' \"$1\")\""),
             QStringLiteral(VIREO_PROGRAM_FILE), escaped});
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
    kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(WaitFor([&] { return p.state() == QProcess::NotRunning; }, std::chrono::seconds(60)));
    EXPECT_EQ(p.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ProgramFileName,
    testing::Values(NameCase{"Latin1", "caf\xe9.mkv", "caf%E9.mkv", QStringLiteral("caf\u00e9.mkv")},
                    // "한글 영화" in CP949, as Korean archives carry it.
                    NameCase{"CP949", "\xc7\xd1\xb1\xdb \xbf\xb5\xc8\xad.mkv",
                             "%C7%D1%B1%DB %BF%B5%C8%AD.mkv",
                             QStringLiteral("\ud55c\uae00 \uc601\ud654.mkv")}),
    [](const testing::TestParamInfo<NameCase> &info) { return std::string(info.param.name); });

} // namespace
