// A real HTTP server on 127.0.0.1 for the player's network tests: every
// connection is read up to the end of its request head and handed to the
// test's handler on a thread of its own, so requests may overlap.
#pragma once

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace apptest {

class TestHttpServer {
public:
    // Answers one request: `fd` is the connection, closed after the handler.
    using Handler = std::function<void(int fd, const std::string &requestLine)>;

    explicit TestHttpServer(Handler handler);
    // Stops listening, lets stalling handlers go and waits for every thread.
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer &) = delete;
    TestHttpServer &operator=(const TestHttpServer &) = delete;

    // "127.0.0.1:<port>"
    QByteArray HostPort() const;
    std::vector<std::string> RequestLines() const;
    // True once the server is being destroyed; handlers that stall poll it.
    bool Stopping() const { return FStopping.load(); }

    // Writes a whole answer with a Content-Length.
    static void Reply(int fd, int status, const std::string &body,
                      const std::string &extraHeaders = std::string());
    // Holds the connection without answering until the server stops.
    void Stall() const;

private:
    void Serve(int fd);
    Handler FHandler;
    int FListen = -1;
    uint16_t FPort = 0;
    std::atomic<bool> FStopping{false};
    mutable std::mutex FLock;
    std::vector<std::string> FLines;
    std::vector<std::thread> FThreads;
    std::thread FAccept;
};

// The maker's version page naming a newer version (99.0.0), the usage log
// refused; and the settings that point the player's three servers at `server`.
TestHttpServer::Handler NewerVersionPages();
void PointTheServersAt(const TestHttpServer &server);

} // namespace apptest
