#include "SessionBus.h"

#include <QByteArray>
#include <QList>
#include <QSysInfo>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

using TClock = std::chrono::steady_clock;

enum class TVerdict { Answers, Silent, Dead, Unknown };

int MsLeft(TClock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on `fd` until the deadline; false when it ran out.
bool WaitFor(int fd, short events, TClock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int left = MsLeft(deadline);
        const int n = poll(&p, 1, left);
        if (n > 0)
            return true;
        if (n == 0 || (errno != EINTR) || left == 0)
            return false;
    }
}

QByteArray ValueOf(const QByteArray &entry, const char *key) {
    const QByteArray prefix = QByteArray(key) + '=';
    const qsizetype colon = entry.indexOf(':');
    for (const QByteArray &pair : entry.mid(colon + 1).split(','))
        if (pair.startsWith(prefix))
            return QByteArray::fromPercentEncoding(pair.mid(prefix.size()));
    return QByteArray();
}

// A connected socket, or -1 with the verdict on the entry: Dead when it
// refuses at once (the toolkit then tries the next entry), Silent when the
// connection neither completes nor fails in time.
int ConnectTo(const sockaddr *address, socklen_t length, int family,
              TClock::time_point deadline, TVerdict &verdict) {
    verdict = TVerdict::Dead;
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, address, length) == 0)
        return fd;
    if (errno == EAGAIN) {
        // A full queue of waiting connections: the bus takes none.
        verdict = TVerdict::Silent;
    } else if (errno == EINPROGRESS) {
        if (WaitFor(fd, POLLOUT, deadline)) {
            int error = 0;
            socklen_t size = sizeof error;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
                return fd;
        } else {
            verdict = TVerdict::Silent;
        }
    }
    close(fd);
    return -1;
}

int ConnectUnix(const QByteArray &entry, TClock::time_point deadline, TVerdict &verdict) {
    QByteArray name = ValueOf(entry, "path");
    if (name.isEmpty()) {
        const QByteArray abstract = ValueOf(entry, "abstract");
        if (!abstract.isEmpty())
            name = '\0' + abstract;
    }
    sockaddr_un address{};
    if (name.isEmpty() || static_cast<size_t>(name.size()) >= sizeof address.sun_path) {
        verdict = TVerdict::Unknown;
        return -1;
    }
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() +
                                               (name.startsWith('\0') ? 0 : 1));
    return ConnectTo(reinterpret_cast<const sockaddr *>(&address), length, AF_UNIX, deadline,
                     verdict);
}

// Each address of the host in turn, as the toolkit's bus library tries them.
int ConnectTcp(const QByteArray &entry, TClock::time_point deadline, TVerdict &verdict) {
    const QByteArray host = ValueOf(entry, "host");
    const QByteArray port = ValueOf(entry, "port");
    const QByteArray family = ValueOf(entry, "family");
    addrinfo hints{};
    hints.ai_family = family == "ipv4" ? AF_INET : family == "ipv6" ? AF_INET6 : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    verdict = TVerdict::Dead;
    if (port.isEmpty() || getaddrinfo(host.isEmpty() ? "localhost" : host.constData(),
                                      port.constData(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    for (addrinfo *a = found; a && fd < 0 && verdict == TVerdict::Dead; a = a->ai_next)
        fd = ConnectTo(a->ai_addr, a->ai_addrlen, a->ai_family, deadline, verdict);
    freeaddrinfo(found);
    return fd;
}

bool SendAll(int fd, const QByteArray &bytes, TClock::time_point deadline) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        if (!WaitFor(fd, POLLOUT, deadline))
            return false;
        const ssize_t n = send(fd, bytes.constData() + sent,
                               static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        sent += n > 0 ? n : 0;
    }
    return true;
}

// Appends what the peer sent; false when nothing came before the deadline
// or the connection ended.
bool Receive(int fd, QByteArray &into, TClock::time_point deadline) {
    for (;;) {
        if (!WaitFor(fd, POLLIN, deadline))
            return false;
        char chunk[4096];
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            into.append(chunk, n);
            return true;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR))
            return false;
    }
}

void Pad(QByteArray &message, int alignment) {
    while (message.size() % alignment)
        message.append('\0');
}

void AppendU32(QByteArray &message, uint32_t value) {
    message.append(reinterpret_cast<const char *>(&value), sizeof value);
}

// The bus's Hello call, the first message of every client, in this
// machine's byte order.
QByteArray HelloMessage() {
    QByteArray m;
    m.append(QSysInfo::ByteOrder == QSysInfo::LittleEndian ? 'l' : 'B');
    m.append(char(1)); // a method call
    m.append(char(0));
    m.append(char(1)); // protocol version
    AppendU32(m, 0);   // no body
    AppendU32(m, 1);   // serial
    AppendU32(m, 0);   // length of the header fields, below
    const struct {
        char code;
        char type;
        const char *value;
    } fields[] = {{1, 'o', "/org/freedesktop/DBus"},
                  {6, 's', "org.freedesktop.DBus"},
                  {2, 's', "org.freedesktop.DBus"},
                  {3, 's', "Hello"}};
    for (const auto &field : fields) {
        Pad(m, 8);
        m.append(field.code);
        m.append(char(1));
        m.append(field.type);
        m.append('\0');
        Pad(m, 4);
        AppendU32(m, static_cast<uint32_t>(strlen(field.value)));
        m.append(field.value);
        m.append('\0');
    }
    const auto fieldsLength = static_cast<uint32_t>(m.size() - 16);
    memcpy(m.data() + 12, &fieldsLength, sizeof fieldsLength);
    Pad(m, 8);
    return m;
}

uint32_t U32At(const QByteArray &bytes, qsizetype at, bool bigEndian) {
    const auto *b = reinterpret_cast<const uchar *>(bytes.constData() + at);
    return bigEndian ? uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]
                     : uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
}

// True once `bytes` hold a whole reply or error: the bus answered a call.
// Signals before it are passed over.
bool HoldsAReply(QByteArray &bytes) {
    while (bytes.size() >= 16) {
        const bool bigEndian = bytes[0] == 'B';
        const qint64 fields = U32At(bytes, 12, bigEndian);
        const qint64 total = 16 + (fields + 7) / 8 * 8 + U32At(bytes, 4, bigEndian);
        if (bytes[1] == 2 || bytes[1] == 3)
            return true;
        if (bytes.size() < total)
            return false;
        bytes.remove(0, total);
    }
    return false;
}

// What the toolkit's bus library does on a new connection before anything
// else: authenticate, begin, say Hello and wait for the reply.
TVerdict Converse(int fd, TClock::time_point deadline) {
    const QByteArray auth = QByteArray(1, '\0') + "AUTH EXTERNAL " +
                            QByteArray::number(static_cast<qulonglong>(geteuid())).toHex() +
                            "\r\n";
    if (!SendAll(fd, auth, deadline))
        return TVerdict::Silent;
    QByteArray line;
    while (!line.contains("\r\n"))
        if (!Receive(fd, line, deadline))
            return MsLeft(deadline) > 0 ? TVerdict::Answers : TVerdict::Silent;
    // Turned away, the toolkit fails without waiting on this bus.
    if (!line.startsWith("OK "))
        return TVerdict::Answers;
    if (!SendAll(fd, "BEGIN\r\n" + HelloMessage(), deadline))
        return TVerdict::Silent;
    QByteArray messages = line.mid(line.indexOf("\r\n") + 2);
    while (!HoldsAReply(messages))
        if (!Receive(fd, messages, deadline))
            // A bus that hangs up fails the toolkit at once too.
            return MsLeft(deadline) > 0 ? TVerdict::Answers : TVerdict::Silent;
    return TVerdict::Answers;
}

} // namespace

bool BusAnswers(const QByteArray &address, int timeoutMs) {
    const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
    // The entries in order, as the bus library tries them: the first that
    // takes the connection is the bus.
    for (const QByteArray &entry : address.split(';')) {
        if (entry.isEmpty())
            continue;
        TVerdict verdict = TVerdict::Unknown;
        int fd = -1;
        if (entry.startsWith("unix:"))
            fd = ConnectUnix(entry, deadline, verdict);
        else if (entry.startsWith("tcp:"))
            fd = ConnectTcp(entry, deadline, verdict);
        if (fd >= 0) {
            verdict = Converse(fd, deadline);
            close(fd);
        }
        if (verdict == TVerdict::Dead)
            continue;
        // Transports this check cannot judge are left to the bus library.
        return verdict != TVerdict::Silent;
    }
    // No entry takes a connection: everyone fails at once.
    return true;
}

bool SessionBusAnswers(int timeoutMs) {
    return BusAnswers(qgetenv("DBUS_SESSION_BUS_ADDRESS"), timeoutMs);
}

void LeaveASilentSessionBus(int timeoutMs) {
    if (!SessionBusAnswers(timeoutMs))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null");
}

} // namespace platform
