#include "SessionBus.h"

#include <QByteArray>
#include <QList>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

// The socket of the first Unix entry of a bus address, as "path" or as an
// abstract name after a NUL; empty when the address has none.
QByteArray UnixSocketOf(const QByteArray &address) {
    for (const QByteArray &entry : address.split(';')) {
        if (!entry.startsWith("unix:"))
            continue;
        for (const QByteArray &pair : entry.mid(5).split(',')) {
            const QByteArray value =
                QByteArray::fromPercentEncoding(pair.mid(pair.indexOf('=') + 1));
            if (pair.startsWith("path="))
                return value;
            if (pair.startsWith("abstract="))
                return '\0' + value;
        }
        return QByteArray();
    }
    return QByteArray();
}

} // namespace

bool SessionBusAnswers(int timeoutMs) {
    const QByteArray socketName = UnixSocketOf(qgetenv("DBUS_SESSION_BUS_ADDRESS"));
    sockaddr_un address{};
    if (socketName.isEmpty() || static_cast<size_t>(socketName.size()) >= sizeof address.sun_path)
        return true;
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, socketName.constData(), static_cast<size_t>(socketName.size()));
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socketName.size() +
                                               (socketName.startsWith('\0') ? 0 : 1));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return true;
    // A refused or missing socket fails at once for everyone: that is no wait.
    bool answers = true;
    const bool connected = connect(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0;
    // A full queue of waiting connections: the bus takes none.
    if (!connected && errno == EAGAIN)
        answers = false;
    if (connected) {
        // The bus speaks first after the client's NUL and its AUTH line: any
        // answer at all (OK, REJECTED) shows that it is alive.
        const QByteArray hello = QByteArray(1, '\0') + "AUTH EXTERNAL " +
                                 QByteArray::number(static_cast<qulonglong>(geteuid())).toHex() +
                                 "\r\n";
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        qsizetype sent = 0;
        answers = false;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0)
                break;
            pollfd p{fd, static_cast<short>(sent < hello.size() ? POLLOUT : POLLIN), 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0)
                continue;
            if (sent < hello.size()) {
                const ssize_t n = send(fd, hello.constData() + sent,
                                       static_cast<size_t>(hello.size() - sent), MSG_NOSIGNAL);
                if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    answers = true; // a broken connection fails at once too
                    break;
                }
                sent += n > 0 ? n : 0;
                continue;
            }
            answers = true;
            break;
        }
    }
    close(fd);
    return answers;
}

void LeaveASilentSessionBus(int timeoutMs) {
    if (!SessionBusAnswers(timeoutMs))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null");
}

} // namespace platform
