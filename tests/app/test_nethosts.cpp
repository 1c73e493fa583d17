// The hosts of the maker's servers as settings, the version page's reading,
// the usage log's query values and the window's worker threads.
#include "AppTestSupport.h"
#include "WorkerThreads.h"
#include "uNetHosts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

// Accepted text is returned unchanged, and anything else gives an empty string. A port of 0 or
// above 65535, a scheme, a path, user info, a bracketed address, a leading hyphen, a trailing dot
// and a trailing newline are all refused.
TEST(NetHosts, OnlyPlainHostsWithAnOptionalPortCount) {
    const struct {
        const char *text;
        bool kept;
    } cases[] = {
        {"updates.example.org", true},
        {"127.0.0.1:8080", true},
        {"localhost", true},
        {"a-b.c:1", true},
        {"host:65535", true},
        {"", false},
        {"host:0", false},
        {"host:65536", false},
        {"http://host", false},
        {"host/path", false},
        {"host name", false},
        {"user@host", false},
        {"-host", false},
        {"host.", false},
        {"host:80:81", false},
        {"[::1]:80", false},
        {"host\n", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CheckedHost(QString::fromLatin1(c.text)),
                  c.kept ? QString::fromLatin1(c.text) : QString())
            << c.text;
}

// The key matches without regard to case, but no space may stand before the '='. The value is kept
// verbatim up to the line end, including a leading space. Lines may end in CRLF, LF or a bare CR,
// and only the first matching line counts.
TEST(NetHosts, VersionPageTakesTheFirstVersionLine) {
    const struct {
        const char *page;
        const char *version;
    } cases[] = {
        {"Version=1.2.4\r\n", "1.2.4"},
        {"Title=x\nversion=2.0.0\nVersion=9.9.9\n", "2.0.0"},
        {"VERSION=1.3.0\rOther=1", "1.3.0"},
        {"Version =1.2.4\n", ""},
        {"Version= 1.2.4\n", " 1.2.4"},
        {"Release=1.2.4\n", ""},
        {"", ""},
        {"Version=1.2.3.4", "1.2.3.4"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PageVersion(QByteArray(c.page)), QString::fromLatin1(c.version)) << c.page;
}

// Braces, hyphens, dots and letters pass unchanged. Space, '#', '&', '=', '%', '+' and control
// characters become uppercase %XX, and non-ASCII text is encoded as its UTF-8 bytes.
TEST(NetHosts, QueryValuesKeepTheStandardFormsAndEncodeWhatBreaksAQuery) {
    const struct {
        QString value;
        const char *sent;
    } cases[] = {
        {QStringLiteral("{0F8FAD5B-D9CB-469F-A165-70867728950E}"),
         "{0F8FAD5B-D9CB-469F-A165-70867728950E}"},
        {QStringLiteral("1.0.1"), "1.0.1"},
        {QStringLiteral("a b#c&d=e%f+g"), "a%20b%23c%26d%3De%25f%2Bg"},
        {QStringLiteral("x\r\ny\t"), "x%0D%0Ay%09"},
        {QStringLiteral("한"), "%ED%95%9C"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QueryValue(c.value), QByteArray(c.sent)) << c.sent;
}

TEST(WorkerThreads, AbortWakesSleepersAndJoinsEveryWorker) {
    platform::TWorkerThreads workers;
    std::atomic<int> finished{0};
    for (int i = 0; i < 3; ++i)
        workers.Start([&](const std::atomic<bool> &abort) {
            // Waits far longer than the test runs unless aborted.
            if (workers.SleepOrAbort(600000) && abort.load())
                ++finished;
        });
    // Waits until all three workers have started, so the abort has three sleepers to wake rather
    // than racing their start.
    while (workers.Running() != 3)
        std::this_thread::yield();
    workers.AbortAndJoin();
    // A worker counts only if SleepOrAbort returned true and the abort flag was set, so 3 shows
    // that every sleeper was woken by the abort.
    EXPECT_EQ(finished.load(), 3);
    EXPECT_EQ(workers.Running(), 0);
    // Nothing starts once aborted.
    bool ran = false;
    // After AbortAndJoin, Start runs nothing, so the flag must stay false.
    workers.Start([&](const std::atomic<bool> &) { ran = true; });
    workers.AbortAndJoin();
    EXPECT_FALSE(ran);
}
