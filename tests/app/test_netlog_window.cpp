// The update check and the usage log of a real window against a real HTTP
// server on 127.0.0.1: what is asked, when a notice comes, and that nothing
// is sent without a host or keeps the player from quitting.
#include "PlayerFixture.h"
#include "TestHttpServer.h"
#include "uZOLTUtils.h"
#include "uZOLTVars.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/socket.h>

#include <chrono>
#include <cstdlib>

using apptest::Q;
using apptest::TestHttpServer;
using testsupport::WaitFor;

namespace {

const std::string kPageLine = "GET /QOR/Download/ZOLT/ZOLTVer_Mac.htm HTTP/1.1";

class NetLog : public apptest::PlayerTest {
protected:
    // Settings naming `server` for the version page, the usage log and the
    // home page, with `guid` as the installation's.
    static void UseServer(const TestHttpServer &server, const QString &guid = QString()) {
        const QString host = QString::fromLatin1(server.HostPort());
        QString text = QStringLiteral("[Network]\nDownloadServer=%1\nLogServer=%1\nHomePage=%1\n")
                           .arg(host);
        // Without a guid no [UserInfo] section is written, and the tests read the window's own
        // value back through UserGUIDStr.
        if (!guid.isEmpty())
            text += QStringLiteral("[UserInfo]\nUserGuid=") + guid + QLatin1Char('\n');
        apptest::WriteSettings(text);
    }
    // Lines the server saw that start with `prefix`.
    static std::vector<std::string> Lines(const TestHttpServer &server, const std::string &prefix) {
        std::vector<std::string> found;
        for (const std::string &line : server.RequestLines())
            if (line.rfind(prefix, 0) == 0)
                found.push_back(line);
        return found;
    }
    // Returns the alert currently shown, or nullptr when none is up.
    static QMessageBox *Notice() { return apptest::ShownAlert(); }
};

// A stand-in desktop opener on PATH that records what it is asked to open.
class Opener {
public:
    // Writes an executable xdg-open into the temporary folder and puts that folder first on PATH,
    // so a lookup by name finds it before any installed opener.
    Opener() {
        QFile script(dir.filePath(QStringLiteral("xdg-open")));
        script.open(QIODevice::WriteOnly);
        // QString::arg replaces only numbered markers, so printf's '%s' stays as it is and only %1
        // becomes the path of the record file; each call appends its first argument as one line.
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n")
                         .arg(dir.filePath(QStringLiteral("opened")))
                         .toUtf8());
        // Without the owner's execute bit a PATH lookup would skip the script.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                              QFileDevice::ExeOwner);
        setenv("PATH", (dir.path() + QLatin1Char(':') + qEnvironmentVariable("PATH")).toUtf8(), 1);
    }
    // Empty when nothing was opened, since the record file then does not exist; several opens come
    // back joined by line breaks.
    QString Opened() const {
        QFile file(dir.filePath(QStringLiteral("opened")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed()
                                              : QString();
    }

private:
    // The folder and the script go when the Opener is destroyed.
    QTemporaryDir dir;
};

} // namespace

TEST_F(NetLog, AsksForTheVersionPageAndLogsTheShowAndEveryStartInOrder) {
    // Log requests get 404 and everything else gets the version page, so a failing log must not
    // stop the later log requests.
    TestHttpServer server([](int fd, const std::string &line) {
        TestHttpServer::Reply(fd, line.find("/zolt?") != std::string::npos ? 404 : 200,
                              "Version=0.0.1\r\n");
    });
    UseServer(server);
    TFrmVireoMain &w = Open();
    const QString red = Q(apptest::SolidClip("red-2s.mkv", 0xffff0000, 2));
    const QString green = Q(apptest::SolidClip("green-20s.mkv", 0xff00ff00, 20));
    w.SelectOpenFile(red);
    w.SelectOpenFile(green);
    w.SelectOpenFile(red);
    // Red was chosen last, so it is what ends up playing.
    ASSERT_TRUE(WaitPlays(red));
    // One mode=1 request for the show plus one mode=2 for each of the three starts makes four.
    ASSERT_TRUE(WaitFor([&] { return Lines(server, "GET /zolt?").size() == 4; }));

    // Three starts still bring a single version-page request.
    EXPECT_EQ(Lines(server, "GET /QOR/"), std::vector<std::string>{kPageLine});
    // The parameters follow mode in this fixed order; the guid is the window's own, because
    // UseServer got none.
    const std::string query = "&device=1&ver=" + w.CurrVersion().toStdString() +
                              "&guid=" + w.UserGUIDStr().toStdString() + " HTTP/1.1";
    EXPECT_EQ(Lines(server, "GET /zolt?"),
              (std::vector<std::string>{"GET /zolt?mode=1" + query, "GET /zolt?mode=2" + query,
                                        "GET /zolt?mode=2" + query, "GET /zolt?mode=2" + query}));
    // An older version on the page brings no notice and the window stays.
    ASSERT_TRUE(WaitFor([&] { return w.WorkerCount() == 0; }));
    EXPECT_EQ(Notice(), nullptr);
    EXPECT_TRUE(w.isVisible());
}

TEST_F(NetLog, NoNoticeWithoutANewerVersionOnAGoodAnswer) {
    const struct {
        const char *name;
        int status;
        std::string body;
        const char *headers;
    } cases[] = {
        {"not found", 404, "Version=9.0.0\r\n", ""},
        {"redirect", 302, "Version=9.0.0\r\n", "Location: /elsewhere\r\n"},
        {"no version line", 200, "Release=9.0.0\r\n", ""},
        {"blank before the equals sign", 200, "Version =9.0.0\r\n", ""},
        {"same version", 200, "Version=" + GetAppVersionStr().toStdString() + "\r\n", ""},
        {"huge page", 200, std::string(200 * 1024, 'v'), ""},
    };
    for (const auto &c : cases) {
        // Each case gets its own server and window; the handler holds c by reference, which lives
        // for the whole loop body.
        TestHttpServer server([&](int fd, const std::string &line) {
            // Log requests always succeed, so only the version page's answer differs between
            // cases.
            TestHttpServer::Reply(fd, line.find("/zolt?") != std::string::npos ? 200 : c.status,
                                  c.body, c.headers);
        });
        UseServer(server);
        TFrmVireoMain &w = Open();
        ASSERT_TRUE(WaitFor([&] { return !Lines(server, "GET /QOR/").empty(); })) << c.name;
        ASSERT_TRUE(WaitFor([&] { return w.WorkerCount() == 0; })) << c.name;
        QTest::qWait(1500); // longer than the closing delay after a notice
        EXPECT_EQ(Notice(), nullptr) << c.name;
        EXPECT_TRUE(w.isVisible()) << c.name;
        // Asked once only, whatever the answer was.
        EXPECT_EQ(Lines(server, "GET /QOR/").size(), 1u) << c.name;
        // Closes this case's window so the next Open starts from new settings.
        TearDown();
    }
}

TEST_F(NetLog, ARefusedConnectionShowsNothing) {
    std::unique_ptr<TestHttpServer> gone =
        std::make_unique<TestHttpServer>([](int, const std::string &) {});
    UseServer(*gone);
    gone.reset();
    TFrmVireoMain &w = Open();
    ASSERT_TRUE(WaitFor([&] { return w.WorkerCount() == 0; }));
    QTest::qWait(1500);
    EXPECT_EQ(Notice(), nullptr);
    EXPECT_TRUE(w.isVisible());
}

struct NewerPage {
    const char *name;
    std::string body;
};
class NetLogNewer : public NetLog, public testing::WithParamInterface<NewerPage> {};

TEST_P(NetLogNewer, BringsTheNoticeAndTheWindowClosesASecondLater) {
    Opener opener;
    TestHttpServer server([](int fd, const std::string &) {
        // No capture is needed: GetParam is static in the parameter interface. Log requests get
        // the same body as the page.
        TestHttpServer::Reply(fd, 200, GetParam().body);
    });
    UseServer(server);
    const QString clip = Q(apptest::SolidClip("red-20s.mkv", 0xffff0000, 20));
    // The notice runs a loop of its own, which may begin while the window
    // is still starting: the test acts from inside it.
    QString title;
    // opened and answered step the poll through two stages, first opening the clip while the
    // notice waits, then clicking once; answered keeps a later tick from clicking again.
    bool opened = false, answered = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QMessageBox *notice = Notice();
        // w stays null until Open returns, and SelectOpenFile needs the engine ready.
        if (!notice || answered || !w || !w->ReadyQVNHandle())
            return;
        if (!opened) {
            // The window still answers while the notice waits.
            opened = true;
            w->SelectOpenFile(clip);
        } else if (Plays(clip) && notice->defaultButton()) {
            title = notice->windowTitle();
            answered = true;
            notice->defaultButton()->click();
        }
    });
    // A QTimer fires in whatever event loop runs on this thread, the notice's own loop included.
    poll.start(50);
    Open(false);
    EXPECT_TRUE(WaitFor([&] { return answered && !w->isVisible(); }));
    EXPECT_EQ(title, GMessageUpdateTitle);
    EXPECT_EQ(opener.Opened(), QStringLiteral("http://") + QString::fromLatin1(server.HostPort()) +
                                   QStringLiteral("/"));
}

// A page longer than the bound counts by its first 64 KB.
INSTANTIATE_TEST_SUITE_P(
    Pages, NetLogNewer,
    testing::Values(NewerPage{"Short", "Title=x\r\nversion=99.0.0\r\n"},
                    NewerPage{"LongerThan64KB", "Title=x\r\nVersion=99.0.0\r\n" +
                                                    std::string(100 * 1024, 'v') + "\r\n"}),
    [](const testing::TestParamInfo<NewerPage> &info) { return std::string(info.param.name); });

TEST_F(NetLog, NothingIsSentWithoutHosts) {
    TestHttpServer server([](int fd, const std::string &) { TestHttpServer::Reply(fd, 200, ""); });
    // An empty download host and a full URL as the log host: both are refused, so no worker
    // starts.
    apptest::WriteSettings(QStringLiteral("[Network]\nDownloadServer=\nLogServer=http://%1/\n")
                               .arg(QString::fromLatin1(server.HostPort())));
    TFrmVireoMain &w = Open();
    const QString clip = Q(apptest::SolidClip("red-2s.mkv", 0xffff0000, 2));
    w.SelectOpenFile(clip);
    ASSERT_TRUE(WaitPlays(clip));
    EXPECT_EQ(w.WorkerCount(), 0);
    EXPECT_TRUE(w.NetHosts().downloadServer.isEmpty());
    EXPECT_TRUE(w.NetHosts().logServer.isEmpty()); // a URL is no host
    QTest::qWait(300);
    EXPECT_TRUE(server.RequestLines().empty());
}

TEST_F(NetLog, AHostileGuidStillGivesOneRequestWithFourParameters) {
    TestHttpServer server([](int fd, const std::string &) { TestHttpServer::Reply(fd, 404, ""); });
    // Space, ampersand, equals, hash and percent are all escaped, braces are not: "%20" in the
    // guid becomes "%2520", and the injected "&mode=9" stays inside the guid value.
    UseServer(server, QStringLiteral("{x y}&mode=9#frag%20"));
    TFrmVireoMain &w = Open();
    ASSERT_TRUE(WaitFor([&] { return Lines(server, "GET /zolt?").size() == 1; }));
    EXPECT_EQ(Lines(server, "GET /zolt?")[0],
              "GET /zolt?mode=1&device=1&ver=" + w.CurrVersion().toStdString() +
                  "&guid={x%20y}%26mode%3D9%23frag%2520 HTTP/1.1");
}

TEST_F(NetLog, QuittingWhileTheServerStallsEndsTheWorkers) {
    // The lambda refers to stalled by reference, which is valid because the handler runs only once
    // a request arrives.
    TestHttpServer stalled([&](int, const std::string &) { stalled.Stall(); });
    UseServer(stalled);
    TFrmVireoMain &w = Open();
    // The two requests are the version page and the first log line, one worker each.
    ASSERT_TRUE(WaitFor([&] { return stalled.RequestLines().size() == 2; }));
    EXPECT_EQ(w.WorkerCount(), 2);
    // The tear-down aborts both transfers and joins their workers: it neither
    // waits out the 5 s read time-out nor leaves them running.
    const auto started = std::chrono::steady_clock::now();
    this->w->close();
    this->w.reset();
    // Less than the 5 s read time-out, so the transfers were aborted rather than waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}
