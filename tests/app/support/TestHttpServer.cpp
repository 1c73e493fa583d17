/*
 * Serves HTTP on a loopback port chosen by the system: one thread accepts connections and starts a
 * thread for each, which reads the request head, records its first line and hands the connection
 * to the handler. FLock guards both the thread list and the recorded lines. Setting FStopping ends
 * the accept loop within one poll timeout and releases handlers waiting in Stall.
 */
#include "TestHttpServer.h"

#include "AppTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace apptest {

TestHttpServer::TestHttpServer(Handler handler) : FHandler(std::move(handler)) {
    FListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 in the zeroed address lets the system pick a free port, read back by getsockname; any
    // failure throws rather than leaving a half-built server.
    if (FListen < 0 || bind(FListen, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        listen(FListen, 64) != 0 ||
        getsockname(FListen, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    FPort = ntohs(address.sin_port);
    FAccept = std::thread([this] {
        for (;;) {
            pollfd p{FListen, POLLIN, 0};
            // The 50 ms timeout lets the loop see FStopping, which is checked only when poll
            // reports nothing.
            if (poll(&p, 1, 50) <= 0) {
                if (FStopping.load())
                    return;
                continue;
            }
            const int fd = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::lock_guard lock(FLock);
            // Threads are stored under the lock so the destructor can take the whole list at once
            // after the accept thread has ended.
            FThreads.emplace_back([this, fd] { Serve(fd); });
        }
    });
}

// The accept thread is joined before the list is swapped out, so no thread is added afterwards;
// handler threads are joined last, and any in Stall return because FStopping is already set.
TestHttpServer::~TestHttpServer() {
    FStopping.store(true);
    FAccept.join();
    close(FListen);
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(FLock);
        threads.swap(FThreads);
    }
    for (std::thread &t : threads)
        t.join();
}

QByteArray TestHttpServer::HostPort() const {
    return QByteArray("127.0.0.1:") + QByteArray::number(FPort);
}

std::vector<std::string> TestHttpServer::RequestLines() const {
    std::lock_guard lock(FLock);
    return FLines;
}

void TestHttpServer::Serve(int fd) {
    std::string head;
    char buffer[4096];
    // Reads until the blank line that ends the head, up to about 64 KiB, and stops after 5 seconds
    // without data or at end of stream; whatever was read is used either way.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0)
            break;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        head.append(buffer, static_cast<size_t>(n));
    }
    // Without a CRLF the whole buffer becomes the line; an empty line is still recorded, but the
    // handler is not called.
    const std::string line = head.substr(0, head.find("\r\n"));
    {
        std::lock_guard lock(FLock);
        FLines.push_back(line);
    }
    if (!line.empty())
        FHandler(fd, line);
    close(fd);
}

void TestHttpServer::Reply(int fd, int status, const std::string &body,
                           const std::string &extraHeaders) {
    // Content-Length is the body's byte count, and Connection: close tells the client nothing
    // follows this answer; each header in extraHeaders needs its own trailing CRLF.
    const std::string answer = "HTTP/1.1 " + std::to_string(status) +
                               " Answer\r\nContent-Length: " + std::to_string(body.size()) +
                               "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
    size_t sent = 0;
    // send may take only part of the buffer, so it loops; an error or closed peer ends the reply
    // without notice.
    while (sent < answer.size()) {
        const ssize_t n = send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

// Keeps a handler busy, holding its connection open unanswered, until the server is being
// destroyed.
void TestHttpServer::Stall() const {
    while (!FStopping.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Requests whose line contains /zolt? get 404; all others get 200 with a Version body.
TestHttpServer::Handler NewerVersionPages() {
    return [](int fd, const std::string &line) {
        TestHttpServer::Reply(fd, line.find("/zolt?") != std::string::npos ? 404 : 200,
                              "Version=99.0.0\r\n");
    };
}

// Writes the same host:port for all three server settings, so each of those requests reaches this
// server.
void PointTheServersAt(const TestHttpServer &server) {
    WriteSettings(QStringLiteral("[Network]\nDownloadServer=%1\nLogServer=%1\nHomePage=%1\n")
                      .arg(QString::fromLatin1(server.HostPort())));
}

} // namespace apptest
