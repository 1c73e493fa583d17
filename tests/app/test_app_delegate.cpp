// The application delegate in the test process: open-file requests, the
// second-launch channel and every quit path, with the real main window and
// engine under a real X server.
#include "ApplicationDelegate.h"
#include "FileNames.h"
#include "InstanceChannel.h"
#include "PlayerFixture.h"
#include "uZOLTVars.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <future>
#include <thread>

using apptest::Q;
using testsupport::WaitFor;

namespace {

// ---- the request format ------------------------------------------------------

QByteArray Payload(const QByteArray &request) { return request.mid(4); }

TEST(InstanceRequest, RoundTripsAbsolutePaths) {
    const QStringList paths = {QStringLiteral("/media/a clip.mkv"), QStringLiteral("/미디어/b.mp4"),
                               QStringLiteral("/x/line\nbreak.ts")};
    const QByteArray request = platform::EncodeOpenRequest(paths);
    ASSERT_FALSE(request.isEmpty());
    EXPECT_EQ(qFromBigEndian<quint32>(request.constData()),
              static_cast<quint32>(request.size() - 4));
    EXPECT_EQ(platform::DecodeOpenRequest(Payload(request)), paths);
    EXPECT_EQ(platform::DecodeOpenRequest(Payload(platform::EncodeOpenRequest({}))), QStringList());
}

TEST(InstanceRequest, RefusesWhatIsNotAWellFormedRequestOfAbsolutePaths) {
    const QByteArray marker("VIREO-OPEN/1\0", 13);
    const struct {
        const char *name;
        QByteArray payload;
    } bad[] = {
        {"no marker", QByteArray("/a.mkv\0", 7)},
        {"other marker", QByteArray("VIREO-OPEN/2\0/a.mkv\0", 20)},
        {"relative path", marker + QByteArray("a.mkv\0", 6)},
        {"empty path", marker + QByteArray("\0", 1)},
        {"no final NUL", marker + "/a.mkv"},
        {"path too long", marker + "/" + QByteArray(platform::cMaxPathBytes, 'a') + '\0'},
        {"too many paths", marker + QByteArray("/a\0", 3).repeated(platform::cMaxRequestPaths + 1)},
        {"too long", marker + "/" + QByteArray(platform::cMaxRequestBytes, 'a') + '\0'},
        {"empty", QByteArray()},
    };
    for (const auto &c : bad)
        EXPECT_FALSE(platform::DecodeOpenRequest(c.payload).has_value()) << c.name;
    // A name that is not UTF-8 is a name the file system may hold: its bytes
    // come through as they were sent.
    const QByteArray latin1("/caf\xe9.mkv", 9);
    const auto decoded = platform::DecodeOpenRequest(
        Payload(platform::EncodeOpenRequest({platform::PathFromBytes(latin1)})));
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->size(), 1);
    EXPECT_EQ(platform::PathToBytes(decoded->front()), latin1);
    EXPECT_TRUE(platform::EncodeOpenRequest({QStringLiteral("relative.mkv")}).isEmpty());
    EXPECT_TRUE(platform::EncodeOpenRequest({QString()}).isEmpty());
}

// ---- the channel ---------------------------------------------------------------

class InstanceChannel : public testing::Test {
protected:
    // Runs `send` on a thread of its own while this thread serves events.
    template <class Send>
    auto OffThread(Send send) {
        auto result = std::async(std::launch::async, send);
        EXPECT_TRUE(WaitFor([&] {
            return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        }));
        return result.get();
    }
    // Writes raw bytes and reports whether the server answered before closing.
    bool SendRaw(const QByteArray &bytes) {
        return OffThread([&] {
            QLocalSocket socket;
            socket.connectToServer(path);
            if (!socket.waitForConnected(5000))
                return false;
            socket.write(bytes);
            socket.waitForBytesWritten(5000);
            while (socket.state() == QLocalSocket::ConnectedState && !socket.bytesAvailable())
                if (!socket.waitForReadyRead(5000))
                    break;
            return socket.bytesAvailable() > 0;
        });
    }

    QTemporaryDir runtime;
    QString path = runtime.path() + QStringLiteral("/vireo-instance");
    QList<QStringList> requests;
    platform::TInstanceServer server{[this](const QStringList &paths) { requests.append(paths); }};
};

TEST_F(InstanceChannel, TakesWellFormedRequestsAndDropsEverythingElse) {
    ASSERT_TRUE(server.Listen(path));
    // The socket is the user's alone.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                               QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions());

    const QStringList first = {QStringLiteral("/tmp/one.mkv"), QStringLiteral("/tmp/two.mkv")};
    EXPECT_EQ(OffThread([&] { return platform::HandOverToRunningInstance(path, first); }),
              platform::THandOver::Delivered);
    ASSERT_TRUE(WaitFor([&] { return requests.size() == 1; }));
    EXPECT_EQ(requests.at(0), first);

    QByteArray tooLong(4, '\0');
    qToBigEndian<quint32>(platform::cMaxRequestBytes + 1, tooLong.data());
    QByteArray relative = platform::EncodeOpenRequest({QStringLiteral("/r.mkv")});
    relative.replace("/r.mkv", "r.mkvx");
    const QByteArray trailing = platform::EncodeOpenRequest({QStringLiteral("/t.mkv")}) + "extra";
    for (const QByteArray &bytes : {tooLong, relative, trailing, QByteArray("garbage")})
        EXPECT_FALSE(SendRaw(bytes));
    // A peer that sends half a request and stays is dropped after a while.
    EXPECT_FALSE(SendRaw(platform::EncodeOpenRequest({QStringLiteral("/half.mkv")}).left(10)));

    const QStringList last = {QStringLiteral("/tmp/three.mkv")};
    EXPECT_EQ(OffThread([&] { return platform::HandOverToRunningInstance(path, last); }),
              platform::THandOver::Delivered);
    ASSERT_TRUE(WaitFor([&] { return requests.size() == 2; }));
    EXPECT_EQ(requests.at(1), last);
}

TEST_F(InstanceChannel, ASecondServerDefersToTheRunningOneAndAStaleSocketIsTakenOver) {
    ASSERT_TRUE(server.Listen(path));
    platform::TInstanceServer second{[](const QStringList &) {}};
    EXPECT_FALSE(OffThread([&] { return second.Listen(path); }));
    server.Close();
    // A socket file that nobody serves, as a crashed instance leaves it.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = apptest::UnixAddress(path);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    close(fd);
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(second.Listen(path));
    EXPECT_EQ(OffThread([&] { return platform::HandOverToRunningInstance(path, {}); }),
              platform::THandOver::Delivered);
    EXPECT_EQ(platform::HandOverToRunningInstance(QString(), {}), platform::THandOver::NoInstance);
    second.Close();
    EXPECT_EQ(platform::HandOverToRunningInstance(path, {}), platform::THandOver::NoInstance);
    // Something else in the socket's place serves nobody either.
    QFile other(path);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    EXPECT_EQ(platform::HandOverToRunningInstance(path, {}), platform::THandOver::NoInstance);
}

TEST(InstanceRequest, ManyFilesAreCutIntoRequestsThatEachFitAndKeepTheirOrder) {
    QStringList paths;
    for (int i = 0; i < 2 * platform::cMaxRequestPaths + 10; ++i)
        paths.append(QStringLiteral("/media/clip-%1.mkv").arg(i));
    // Long names fill a request by its bytes before its count.
    for (int i = 0; i < 100; ++i)
        paths.append(QLatin1Char('/') +
                     QString(platform::cMaxPathBytes - 1, QLatin1Char('a' + i % 26)));
    const QList<QByteArray> requests = platform::EncodeOpenRequests(paths);
    ASSERT_GE(requests.size(), 4);
    QStringList decoded;
    for (const QByteArray &request : requests) {
        const std::optional<QStringList> part = platform::DecodeOpenRequest(Payload(request));
        ASSERT_TRUE(part.has_value());
        decoded += *part;
    }
    EXPECT_EQ(decoded, paths);
    EXPECT_EQ(platform::EncodeOpenRequests({}).size(), 1);
}

// A raw client in this thread: the server answers from this thread's loop.
class RawClient {
public:
    explicit RawClient(const QString &path) {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = apptest::UnixAddress(path);
        connected = connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }
    ~RawClient() { close(fd); }
    bool Send(const QByteArray &bytes) const {
        return write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    }
    // The server closed its end (or answered): something to read, EOF included.
    bool Closed() const {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }
    int fd = -1;
    bool connected = false;
};

TEST_F(InstanceChannel, AHeaderBeyondTheBoundIsDroppedAtOnceNotByTheTimeOut) {
    ASSERT_TRUE(server.Listen(path));
    // Half a request first: only the request time-out ends it.
    RawClient half(path);
    ASSERT_TRUE(half.connected);
    ASSERT_TRUE(half.Send(platform::EncodeOpenRequest({QStringLiteral("/half.mkv")}).left(10)));
    RawClient beyond(path);
    ASSERT_TRUE(beyond.connected);
    QByteArray header(4, '\0');
    qToBigEndian<quint32>(platform::cMaxRequestBytes + 1, header.data());
    ASSERT_TRUE(beyond.Send(header));
    ASSERT_TRUE(WaitFor([&] { return beyond.Closed() || half.Closed(); }));
    // The later connection went first: it was not waited for.
    EXPECT_TRUE(beyond.Closed());
    EXPECT_FALSE(half.Closed());
    char byte = 0;
    EXPECT_EQ(recv(beyond.fd, &byte, 1, MSG_DONTWAIT), 0); // closed without an answer
    EXPECT_TRUE(WaitFor([&] { return half.Closed(); }));
    EXPECT_TRUE(requests.isEmpty());
}

TEST_F(InstanceChannel, AnotherUsersWellFormedRequestGetsNoAnswer) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to send as another user";
    ASSERT_TRUE(server.Listen(path));
    // Open to everyone, so that only the server's own check stands between.
    ASSERT_EQ(chmod(QFile::encodeName(runtime.path()).constData(), 0777), 0);
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0777), 0);
    const QByteArray request = platform::EncodeOpenRequest({QStringLiteral("/tmp/other.mkv")});
    const sockaddr_un address = apptest::UnixAddress(path);
    const auto sendAs = [&](uid_t uid) {
        const pid_t child = fork();
        if (child == 0) {
            // Only async-signal-safe calls here: the parent has threads.
            if (setgid(uid) != 0 || setuid(uid) != 0)
                _exit(3);
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
                _exit(4);
            const auto size = static_cast<size_t>(request.size());
            // A server that refuses the peer may close before the request is
            // written: a write then fails (without the signal, which would
            // end the child) and that is no answer either.
            if (send(fd, request.constData(), size, MSG_NOSIGNAL) != request.size())
                _exit(2);
            char answer = 0;
            // 1: answered; 2: closed without an answer.
            _exit(read(fd, &answer, 1) == 1 ? 1 : 2);
        }
        int status = -1;
        EXPECT_TRUE(WaitFor([&] { return waitpid(child, &status, WNOHANG) == child; }));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(sendAs(65534), 2);
    EXPECT_TRUE(requests.isEmpty());
    // The same request from the same user is taken.
    EXPECT_EQ(sendAs(0), 1);
    EXPECT_TRUE(WaitFor([&] { return requests.size() == 1; }));
}

// ---- open-file requests --------------------------------------------------------

class DelegateOpenFile : public apptest::PlayerTest {};

TEST_F(DelegateOpenFile, CommandLineFilesAreOnePlayListThatStartsOnceTheEngineIsReady) {
    const QString green = Q(apptest::SolidClip("delegate-green.mkv", 0xff00ff00, 3));
    const QString blue = Q(apptest::SolidClip("delegate-blue.mkv", 0xff0000ff, 3));
    QDir::setCurrent(QFileInfo(green).path());
    QList<QStringList> requests;
    platform::TApplicationDelegate delegate(
        [&](const QStringList &paths) {
            requests.append(paths);
            if (paths.first().endsWith(QStringLiteral("raise.mkv")))
                throw std::runtime_error("open failed");
            w->SelectOpenFiles(paths);
        },
        nullptr);
    Open(false);
    // Delivered after start-up, made absolute, as one request; the engine
    // may not be ready.
    delegate.DeliverOpenFiles({QFileInfo(green).fileName(), blue});
    EXPECT_TRUE(WaitPlays(green));
    EXPECT_EQ(requests, QList<QStringList>{QStringList({green, blue})});
    EXPECT_EQ(w->PlayFileList(), QStringList({green, blue}));
    // Next and previous walk that list.
    w->BtnNextPlayClick();
    EXPECT_TRUE(WaitPlays(blue));
    w->BtnPrevPlayClick();
    EXPECT_TRUE(WaitPlays(green));
    EXPECT_FALSE(delegate.OpenFiles({QStringLiteral("/x/raise.mkv")}));
    EXPECT_TRUE(delegate.OpenFiles({blue}));
    EXPECT_EQ(w->PlayFileList(), QStringList{blue});
    platform::TApplicationDelegate none(nullptr, nullptr);
    EXPECT_FALSE(none.OpenFiles({blue}));
}

TEST_F(DelegateOpenFile, LaunchesAreAnsweredWhileTheWindowIsBusyAndOnlyTheLastRequestStarts) {
    const QString clip = Q(apptest::SolidClip("delegate-green.mkv", 0xff00ff00, 3));
    QList<QStringList> opened;
    platform::TApplicationDelegate delegate(
        [&](const QStringList &paths) {
            opened.append(paths);
            w->SelectOpenFiles(paths);
        },
        nullptr);
    Open();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("vireo-instance"));
    ASSERT_TRUE(delegate.ListenForInstances(path));
    // Real files, each of which the window could start.
    QList<QStringList> requests;
    for (int i = 0; i < 40; ++i) {
        const QString file = folder.filePath(QStringLiteral("busy-%1.mkv").arg(i));
        ASSERT_TRUE(QFile::copy(clip, file));
        requests.append({file, clip});
    }
    // This thread, the window's, takes no event until every launch has had
    // its answer.
    for (const QStringList &request : requests)
        EXPECT_EQ(std::async(std::launch::async,
                             [&] { return platform::HandOverToRunningInstance(path, request, 10000); })
                      .get(),
                  platform::THandOver::Delivered);
    EXPECT_TRUE(opened.isEmpty());
    // Then the requests reach the window, and only the last one starts.
    EXPECT_TRUE(WaitPlays(requests.last().first()));
    EXPECT_EQ(opened, QList<QStringList>{requests.last()});
    EXPECT_EQ(w->PlayFileList(), requests.last());
}

// ---- quit paths ----------------------------------------------------------------

enum class TQuit { Close, CtrlQ, Term, Int, Hup, SessionQuit };
struct QuitCase {
    const char *name;
    TQuit how;
};
class QuitPath : public testing::TestWithParam<QuitCase> {};

TEST_P(QuitPath, TearsTheWindowDownOnceAndEndsTheLoopWithZero) {
    const QString folder = apptest::MakeBundleFolder(true);
    auto *window = new TFrmVireoMain(folder);
    const QString envPath = window->EnvFilePath();
    int teardowns = 0;
    bool shownAtTeardown = false;
    platform::TApplicationDelegate *delegate = platform::InstallApplicationDelegate(
        [&](const QStringList &paths) { window->SelectOpenFiles(paths); },
        [&] {
            ++teardowns;
            shownAtTeardown = window->isVisible();
            delete window;
            window = nullptr;
        });
    delegate->WatchMainWindow(window);
    delegate->InstallSignalHandlers();
    window->show();
    ASSERT_TRUE(WaitFor([&] { return window->ReadyQVNHandle() != nullptr; }));
    window->move(210, 120);
    QFile::remove(envPath);

    QTimer::singleShot(0, [&] {
        switch (GetParam().how) {
        case TQuit::Close:
            window->close();
            break;
        case TQuit::CtrlQ:
            QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
            break;
        case TQuit::Term:
            raise(SIGTERM);
            break;
        case TQuit::Int:
            raise(SIGINT);
            break;
        case TQuit::Hup:
            raise(SIGHUP);
            break;
        case TQuit::SessionQuit:
            // What the session manager's end of session sends.
            QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit));
            break;
        }
        // A second request while quitting changes nothing.
        QTimer::singleShot(0, [] { raise(SIGTERM); });
    });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    delegate->WillTerminate();
    delegate->RequestTerminate();
    EXPECT_EQ(teardowns, 1);
    // Every way closes the window, and so stops its playback, before the
    // tear-down.
    EXPECT_FALSE(shownAtTeardown);
    EXPECT_EQ(window, nullptr);
    EXPECT_FALSE(GIsQVNReady.load());
    EXPECT_EQ(apptest::EngineThreadCount(), 0);
    QFile settings(envPath);
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("XPos=210\nYPos=120\n"));
    delete delegate;
}

INSTANTIATE_TEST_SUITE_P(
    Requests, QuitPath,
    testing::Values(QuitCase{"Close", TQuit::Close}, QuitCase{"CtrlQ", TQuit::CtrlQ},
                    QuitCase{"SIGTERM", TQuit::Term}, QuitCase{"SIGINT", TQuit::Int},
                    QuitCase{"SIGHUP", TQuit::Hup}, QuitCase{"SessionManager", TQuit::SessionQuit}),
    [](const testing::TestParamInfo<QuitCase> &info) { return std::string(info.param.name); });

} // namespace
