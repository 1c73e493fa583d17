#include "InstanceChannel.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>
#include <QtEndian>

#include <sys/socket.h>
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

bool HandOverToRunningInstance(const QString &serverPath, const QStringList &paths,
                               int timeoutMs) {
    if (serverPath.isEmpty())
        return false;
    const QByteArray request = EncodeOpenRequest(paths);
    if (request.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(serverPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(request);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    char answer = 0;
    return socket.getChar(&answer) && answer == cAccepted;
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
            socket->putChar(cAccepted);
            socket->flush();
            socket->disconnectFromServer();
            if (FOnRequest)
                FOnRequest(*paths);
        });
    }
}

} // namespace platform
