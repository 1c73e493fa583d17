/*
 * Implements a listener that accepts bus clients and answers, at most, the authentication
 * handshake. The constructor opens a Unix path, abstract Unix or loopback TCP listener, builds the
 * matching bus address and starts Serve on a thread; on any failure the address is left empty and
 * no thread runs. Serve polls the stop pipe, the listener and every client in one loop, buffering
 * each client's lines until BEGIN. The destructor writes to the pipe to end the loop, joins,
 * closes descriptors and removes the socket file.
 */
#include "HalfAnsweringBus.h"

#include <QDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

namespace apptest {

namespace {

using TClock = std::chrono::steady_clock;

// Per connection: the accept time the delay is measured from, bytes received but not yet handled
// as lines, and whether BEGIN has been seen.
struct TClient {
    int fd;
    TClock::time_point accepted;
    QByteArray lines;
    bool begun = false;
};

// The caller passes length because it differs: the whole structure for a path, or exactly the
// prefix plus name for an abstract name, where any extra bytes would become part of the name.
// Returns the listening descriptor, or -1 after closing it on failure.
int ListenUnix(const QByteArray &name, socklen_t length) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&address), length) == 0 &&
        listen(fd, 16) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

// A random 64-bit value in hexadecimal keeps names from clashing between buses; the generator is
// seeded once per process.
QByteArray FreshName() {
    static std::mt19937_64 random{std::random_device{}()};
    return "vireo-test-bus-" + QByteArray::number(static_cast<qulonglong>(random()), 16);
}

} // namespace

HalfAnsweringBus::HalfAnsweringBus(TListen listen, TAnswers answers, int authenticationDelayMs)
    : FAnswers(answers), FDelayMs(authenticationDelayMs) {
    const QByteArray name = FreshName();
    switch (listen) {
    case TListen::UnixPath: {
        const QByteArray path = QDir::tempPath().toUtf8() + '/' + name;
        FListener = ListenUnix(path, sizeof(sockaddr_un));
        FAddress = "unix:path=" + path;
        break;
    }
    case TListen::Abstract:
        // The leading zero byte selects the abstract namespace; the length counts it and the name
        // bytes, with no terminator.
        FListener = ListenUnix('\0' + name, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) +
                                                                  1 + name.size()));
        FAddress = "unix:abstract=" + name;
        break;
    case TListen::Tcp: {
        FListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Binding to port 0 in the zeroed address lets the system choose a free port; getsockname
        // then reads it back for the address string.
        socklen_t length = sizeof address;
        if (FListener >= 0 &&
            (bind(FListener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
             ::listen(FListener, 16) != 0 ||
             getsockname(FListener, reinterpret_cast<sockaddr *>(&address), &length) != 0)) {
            close(FListener);
            FListener = -1;
        }
        FAddress = "tcp:host=127.0.0.1,port=" + QByteArray::number(ntohs(address.sin_port));
        break;
    }
    }
    // Serve needs both the listener and the stop pipe; without either, no thread starts and the
    // empty address tells callers that listening failed.
    if (FListener < 0 || pipe2(FStop, O_CLOEXEC) != 0) {
        FAddress.clear();
        return;
    }
    FThread = std::thread([this] { Serve(); });
}

HalfAnsweringBus::~HalfAnsweringBus() {
    if (FThread.joinable()) {
        // A byte on the pipe makes the next poll return with fds[0] set, ending Serve on that pass
        // instead of after the 50 ms timeout.
        [[maybe_unused]] const ssize_t n = write(FStop[1], "x", 1);
        FThread.join();
    }
    // Descriptors are closed only after the join, so Serve never polls a closed one.
    for (int fd : {FListener, FStop[0], FStop[1]})
        if (fd >= 0)
            close(fd);
    // Only the path form leaves a file behind; mid(10) drops the "unix:path=" prefix.
    if (FAddress.startsWith("unix:path="))
        unlink(FAddress.mid(10).constData());
}

void HalfAnsweringBus::Serve() {
    std::vector<TClient> clients;
    for (;;) {
        // The list is rebuilt each pass so that entry i + 2 matches clients[i]: the first two
        // entries are the stop pipe and the listener.
        std::vector<pollfd> fds{{FStop[0], POLLIN, 0}, {FListener, POLLIN, 0}};
        for (const TClient &c : clients)
            fds.push_back({c.fd, POLLIN, 0});
        // The timeout wakes the loop even without input, which the delay needs: lines held back
        // are answered on a later pass.
        poll(fds.data(), fds.size(), 50);
        if (fds[0].revents)
            break;
        if (fds[1].revents & POLLIN) {
            const int fd = accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                clients.push_back({fd, TClock::now(), {}});
                ++FConnections;
            }
        }
        for (size_t i = 0; i < clients.size(); ++i) {
            TClient &c = clients[i];
            if (fds[i + 2].revents & (POLLIN | POLLHUP)) {
                char chunk[4096];
                const ssize_t n = recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
                // Zero bytes means the peer closed; the client is marked -1 and removed by
                // erase_if after the loop, keeping indexes stable while iterating.
                if (n == 0) {
                    close(c.fd);
                    c.fd = -1;
                    continue;
                }
                // Messages after BEGIN are read and never answered.
                if (n > 0 && !c.begun)
                    c.lines.append(chunk, n);
            }
            if (FAnswers == TAnswers::Nothing || c.begun)
                continue;
            // The authentication's lines, each answered as a bus does.
            const auto delay = std::chrono::milliseconds(FDelayMs);
            qsizetype end;
            // Handles every complete buffered line, but only once the delay since accept has
            // passed. Example: with a 2000 ms delay, an AUTH line received at 100 ms is answered
            // on the first pass after 2000 ms.
            while (!c.begun && (end = c.lines.indexOf("\r\n")) >= 0 &&
                   TClock::now() - c.accepted >= delay) {
                const QByteArray line = c.lines.left(end);
                c.lines.remove(0, end + 2);
                // One reply per line: OK for any AUTH line, AGREE_UNIX_FD for descriptor
                // negotiation, ERROR otherwise; BEGIN gets none and ends answers on that
                // connection.
                QByteArray reply = "ERROR\r\n";
                if (line.contains("AUTH "))
                    reply = "OK 0123456789abcdef0123456789abcdef\r\n";
                else if (line == "NEGOTIATE_UNIX_FD")
                    reply = "AGREE_UNIX_FD\r\n";
                else if (line == "BEGIN")
                    c.begun = true;
                if (!c.begun)
                    send(c.fd, reply.constData(), static_cast<size_t>(reply.size()),
                         MSG_NOSIGNAL);
            }
        }
        std::erase_if(clients, [](const TClient &c) { return c.fd < 0; });
    }
    // Clients still connected when stopping are closed here.
    for (const TClient &c : clients)
        close(c.fd);
}

// With afterADeadEntry, the refused entry comes first in the semicolon-separated list, so a client
// trying entries in order must get past a refusal to reach this bus.
QByteArray AddressOf(const HalfAnsweringBus &bus, bool afterADeadEntry) {
    return afterADeadEntry ? DeadBusAddress() + ';' + bus.address() : bus.address();
}

QByteArray DeadBusAddress() {
    return "unix:path=" + QDir::tempPath().toUtf8() + '/' + FreshName();
}

} // namespace apptest
