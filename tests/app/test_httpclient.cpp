// The player's HTTP client against a real server on 127.0.0.1: what it sends,
// which answers it takes, and that nothing keeps it waiting for ever.
#include "HttpClient.h"
#include "TestHttpServer.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <QList>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <thread>

using apptest::TestHttpServer;
using namespace std::chrono_literals;

namespace {

QByteArray Url(const TestHttpServer &server, const char *path) {
    return "http://" + server.HostPort() + path;
}

// Sends an answer head without a length, then body bytes until the peer goes.
void Endless(const TestHttpServer &server, int fd) {
    const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    const std::string chunk(4096, 'x');
    while (!server.Stopping() && send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
    }
}

// HttpGet with a deadline of its own: a transfer that does not end by itself
// within `deadline` is recorded as a failure and aborted, so a client that
// would read or wait for ever fails here in seconds instead of hanging the
// test until the test runner gives up on it.
platform::THttpResult GetWithin(const QByteArray &url, std::chrono::seconds deadline,
                                size_t maxBody = 64 * 1024) {
    std::atomic<bool> cut{false};
    std::atomic<bool> done{false};
    platform::THttpResult r;
    std::thread worker([&] {
        r = platform::HttpGet(url, &cut, maxBody);
        done = true;
    });
    EXPECT_TRUE(testsupport::WaitFor([&] { return done.load(); }, deadline, testsupport::Sleep))
        << url.constData() << " still going after " << deadline.count() << " s";
    cut = true;
    worker.join();
    return r;
}

} // namespace

TEST(HttpClient, SendsThePathAndQueryAsTheyStandAndTakesA2xxBody) {
    TestHttpServer server([](int fd, const std::string &) {
        TestHttpServer::Reply(fd, 200, "Version=1.2.4\r\n");
    });
    const platform::THttpResult page =
        platform::HttpGet(Url(server, "/QOR/Download/ZOLT/ZOLTVer_Mac.htm"));
    EXPECT_TRUE(page.ok);
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, QByteArray("Version=1.2.4\r\n"));
    const platform::THttpResult log = platform::HttpGet(
        Url(server, "/zolt?mode=1&device=1&ver=1.0.1&guid={0F8FAD5B-D9CB-469F-A165-70867728950E}"));
    EXPECT_TRUE(log.ok);
    EXPECT_EQ(server.RequestLines(),
              (std::vector<std::string>{
                  "GET /QOR/Download/ZOLT/ZOLTVer_Mac.htm HTTP/1.1",
                  "GET /zolt?mode=1&device=1&ver=1.0.1&guid={0F8FAD5B-D9CB-469F-A165-70867728950E} "
                  "HTTP/1.1"}));
}

TEST(HttpClient, TakesNoBodyFromOtherAnswers) {
    const struct {
        const char *name;
        int status;
        const char *headers;
    } cases[] = {
        {"not found", 404, ""},
        {"server error", 500, ""},
        {"redirect", 302, "Location: /elsewhere\r\n"},
    };
    for (const auto &c : cases) {
        TestHttpServer server([&](int fd, const std::string &) {
            TestHttpServer::Reply(fd, c.status, "Version=9.9.9\r\n", c.headers);
        });
        const platform::THttpResult r = platform::HttpGet(Url(server, "/page"));
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_TRUE(r.body.isEmpty()) << c.name;
        // A redirect is not followed.
        EXPECT_EQ(server.RequestLines().size(), 1u) << c.name;
    }
}

TEST(HttpClient, ARefusedConnectionFails) {
    int port;
    {
        TestHttpServer gone([](int, const std::string &) {});
        port = gone.HostPort().split(':').last().toInt();
    }
    const platform::THttpResult r =
        platform::HttpGet("http://127.0.0.1:" + QByteArray::number(port) + "/page");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 0);
}

TEST(HttpClient, AnEndlessOrHugeBodyIsCutAtTheBound) {
    TestHttpServer endless([&](int fd, const std::string &) { Endless(endless, fd); });
    platform::THttpResult r = GetWithin(Url(endless, "/page"), 60s);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.body.isEmpty());

    TestHttpServer huge([](int fd, const std::string &) {
        TestHttpServer::Reply(fd, 200, std::string(100 * 1024, 'v'));
    });
    r = platform::HttpGet(Url(huge, "/page"), nullptr, 64 * 1024);
    EXPECT_FALSE(r.ok);
    r = platform::HttpGet(Url(huge, "/page"), nullptr, 200 * 1024);
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.cut);
    EXPECT_EQ(r.body.size(), 100 * 1024);
    // Or its head is kept, an endless body's too.
    for (TestHttpServer *server : {&huge, &endless}) {
        r = platform::HttpGet(Url(*server, "/page"), nullptr, 64 * 1024,
                              platform::TLongBody::KeepHead);
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(r.cut);
        EXPECT_EQ(r.body.size(), 64 * 1024);
    }
}

TEST(HttpClient, AStalledServerIsGivenUpAfterItsReadTimeOut) {
    TestHttpServer stalled([&](int, const std::string &) { stalled.Stall(); });
    const platform::THttpResult r = GetWithin(Url(stalled, "/page"), 60s);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 0);
}

TEST(HttpClient, AnAbortEndsAStalledTransfer) {
    TestHttpServer stalled([&](int, const std::string &) { stalled.Stall(); });
    std::atomic<bool> abort{false};
    std::atomic<bool> done{false};
    platform::THttpResult r;
    std::thread worker([&] {
        r = platform::HttpGet(Url(stalled, "/page"), &abort);
        done = true;
    });
    while (stalled.RequestLines().empty())
        std::this_thread::yield();
    abort = true;
    worker.join();
    EXPECT_TRUE(done);
    EXPECT_FALSE(r.ok);
    // An abort that comes first sends nothing.
    EXPECT_FALSE(platform::HttpGet(Url(stalled, "/page"), &abort).ok);
    EXPECT_EQ(stalled.RequestLines().size(), 1u);
}
