#include "InstanceChannel.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>
#include <QtEndian>

#include <QFile>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

const QByteArray cMarker = QByteArrayLiteral("VIREO-OPEN/1");
constexpr char cAccepted = 'K';
// A peer that has not sent its whole request by then is dropped.
constexpr int cRequestTimeoutMs = 5000;

bool SameUser(const QLocalSocket *socket) {
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    const auto fd = static_cast<int>(socket->socketDescriptor());
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == geteuid();
}

} // namespace

QString InstanceServerPath() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return QString();
    return runtime + QStringLiteral("/vireo-instance");
}

QByteArray EncodeOpenRequest(const QStringList &paths) {
    if (paths.size() > cMaxRequestPaths)
        return QByteArray();
    QByteArray payload = cMarker + '\0';
    for (const QString &path : paths) {
        const QByteArray bytes = path.toUtf8();
        if (!path.startsWith(QLatin1Char('/')) || bytes.size() > cMaxPathBytes ||
            bytes.contains('\0'))
            return QByteArray();
        payload += bytes + '\0';
    }
    if (payload.size() > cMaxRequestBytes)
        return QByteArray();
    QByteArray request(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(payload.size()), request.data());
    return request + payload;
}

std::optional<QStringList> DecodeOpenRequest(const QByteArray &payload) {
    if (payload.size() > cMaxRequestBytes || !payload.startsWith(cMarker + '\0') ||
        !payload.endsWith('\0'))
        return std::nullopt;
    QStringList paths;
    qsizetype start = cMarker.size() + 1;
    while (start < payload.size()) {
        const qsizetype end = payload.indexOf('\0', start);
        const QByteArray bytes = payload.mid(start, end - start);
        if (bytes.isEmpty() || bytes.size() > cMaxPathBytes || !bytes.startsWith('/') ||
            paths.size() >= cMaxRequestPaths)
            return std::nullopt;
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        const QString path = utf8.decode(bytes);
        if (utf8.hasError())
            return std::nullopt;
        paths.append(path);
        start = end + 1;
    }
    return paths;
}

TInstanceLock::TResult TInstanceLock::Acquire(const QString &serverPath, int timeoutMs,
                                              const std::function<bool()> &interrupted) {
    Release();
    if (serverPath.isEmpty())
        return Unavailable;
    const QByteArray name = QFile::encodeName(serverPath + QStringLiteral(".lock"));
    FFd = open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (FFd < 0)
        return Unavailable;
    // Polled, not blocking: a quit signal or the time-out ends the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (flock(FFd, LOCK_EX | LOCK_NB) == 0)
            return Held;
        const bool busy = errno == EWOULDBLOCK || errno == EINTR;
        if (!busy) {
            Release();
            return Unavailable;
        }
        if (interrupted && interrupted()) {
            Release();
            return Interrupted;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            Release();
            return TimedOut;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void TInstanceLock::Release() {
    if (FFd < 0)
        return;
    // Closing the only descriptor of the open file lets go of the lock.
    close(FFd);
    FFd = -1;
}

QList<QByteArray> EncodeOpenRequests(const QStringList &paths) {
    QList<QByteArray> requests;
    QStringList chunk;
    qsizetype bytes = cMarker.size() + 1;
    for (const QString &path : paths) {
        const qsizetype size = path.toUtf8().size() + 1;
        if (EncodeOpenRequest({path}).isEmpty())
            continue;
        if (chunk.size() == cMaxRequestPaths || bytes + size > cMaxRequestBytes) {
            requests.append(EncodeOpenRequest(chunk));
            chunk.clear();
            bytes = cMarker.size() + 1;
        }
        chunk.append(path);
        bytes += size;
    }
    if (!chunk.isEmpty() || requests.isEmpty())
        requests.append(EncodeOpenRequest(chunk));
    return requests;
}

THandOver HandOverToRunningInstance(const QString &serverPath, const QStringList &paths,
                                    int timeoutMs, TInstanceLock *decided) {
    if (serverPath.isEmpty())
        return THandOver::NoInstance;
    const QList<QByteArray> requests = EncodeOpenRequests(paths);
    for (qsizetype i = 0; i < requests.size(); ++i) {
        QLocalSocket socket;
        socket.connectToServer(serverPath);
        if (!socket.waitForConnected(timeoutMs)) {
            // No socket, one nobody listens on any more, or one that cannot
            // be used: nobody serves. Only a connection that waited in vain
            // (a player whose queue is full) found one.
            const bool waited = socket.state() == QLocalSocket::ConnectingState ||
                                socket.error() == QLocalSocket::SocketTimeoutError;
            return i == 0 && !waited ? THandOver::NoInstance : THandOver::NoAnswer;
        }
        if (decided)
            decided->Release();
        socket.write(requests.at(i));
        if (!socket.waitForBytesWritten(timeoutMs))
            return THandOver::NoAnswer;
        while (socket.bytesAvailable() < 1)
            if (!socket.waitForReadyRead(timeoutMs))
                return THandOver::NoAnswer;
        char answer = 0;
        if (!socket.getChar(&answer) || answer != cAccepted)
            return THandOver::NoAnswer;
    }
    return THandOver::Delivered;
}

TInstanceServer::TInstanceServer(RequestHandler onRequest, QObject *parent)
    : QObject(parent), FOnRequest(std::move(onRequest)) {}

TInstanceServer::~TInstanceServer() { Close(); }

bool TInstanceServer::Listen(const QString &serverPath) {
    if (serverPath.isEmpty())
        return false;
    Close();
    // Listening with access options renames the new socket over an old one,
    // so first ask whether somebody serves it; a socket left by an instance
    // that is gone answers nobody and is taken over.
    {
        QLocalSocket probe;
        probe.connectToServer(serverPath);
        if (probe.waitForConnected(1000))
            return false;
    }
    QLocalServer::removeServer(serverPath);
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!FServer->listen(serverPath)) {
        Close();
        return false;
    }
    connect(FServer, &QLocalServer::newConnection, this, &TInstanceServer::Accept);
    return true;
}

void TInstanceServer::Close() {
    if (!FServer)
        return;
    const QString path = FServer->fullServerName();
    FServer->close();
    delete FServer;
    FServer = nullptr;
    QLocalServer::removeServer(path);
}

void TInstanceServer::Accept() {
    while (QLocalSocket *socket = FServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const auto drop = [socket] {
            socket->abort();
            socket->deleteLater();
        };
        if (!SameUser(socket)) {
            drop();
            continue;
        }
        QTimer::singleShot(cRequestTimeoutMs, socket, drop);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, drop] {
            // Read no more than one request may hold.
            if (socket->bytesAvailable() < 4)
                return;
            char head[4];
            socket->peek(head, 4);
            const quint32 length = qFromBigEndian<quint32>(head);
            if (length > static_cast<quint32>(cMaxRequestBytes) ||
                socket->bytesAvailable() > 4 + static_cast<qint64>(length)) {
                drop();
                return;
            }
            if (socket->bytesAvailable() < 4 + static_cast<qint64>(length))
                return;
            socket->skip(4);
            const std::optional<QStringList> paths = DecodeOpenRequest(socket->read(length));
            if (!paths) {
                drop();
                return;
            }
            // A launch that gave up waiting has told its user so: what it
            // sent is not acted on. The answer is written straight away so
            // that a peer gone shows as a failed write.
            const auto fd = static_cast<int>(socket->socketDescriptor());
            const bool answered = send(fd, &cAccepted, 1, MSG_NOSIGNAL) == 1;
            socket->disconnectFromServer();
            if (answered && FOnRequest)
                FOnRequest(*paths);
        });
    }
}

} // namespace platform
