#include "InstanceChannel.h"

#include "FileNames.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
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

QByteArray EncodeOpenRequest(const QStringList &paths) {
    if (paths.size() > cMaxRequestPaths)
        return QByteArray();
    QByteArray payload = cMarker + '\0';
    for (const QString &path : paths) {
        const QByteArray bytes = PathToBytes(path);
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
        // A name is the bytes the file system holds, UTF-8 or not.
        paths.append(PathFromBytes(bytes));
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
        const qsizetype size = PathToBytes(path).size() + 1;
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

namespace {

// What became of one request sent over a connection.
enum class TSent { NoServer, Answered, NoAnswer };

// Milliseconds left until `deadline`, at least 0.
int LeftMs(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

// Waits for `events` on `fd` until `deadline`; false on the time-out or an error.
bool Await(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int ready = poll(&p, 1, LeftMs(deadline));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// Plain sockets, no event loop: a launch hands over before it builds anything
// of the user interface.
TSent SendRequest(const QString &serverPath, const QByteArray &request, int timeoutMs,
                  TInstanceLock *decided) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const QByteArray name = QFile::encodeName(serverPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() >= static_cast<qsizetype>(sizeof address.sun_path))
        return TSent::NoServer;
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return TSent::NoServer;
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    // A server whose queue of connections is full keeps the connect waiting,
    // as long as the send time-out allows.
    const timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return errno == EAGAIN || errno == EINPROGRESS || errno == EINTR ? TSent::NoAnswer
                                                                          : TSent::NoServer;
    if (decided)
        decided->Release();
    qsizetype written = 0;
    while (written < request.size()) {
        if (!Await(fd, POLLOUT, deadline))
            return TSent::NoAnswer;
        const ssize_t n = send(fd, request.constData() + written,
                               static_cast<size_t>(request.size() - written),
                               MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return TSent::NoAnswer;
        written += std::max<ssize_t>(n, 0);
    }
    char answer = 0;
    for (;;) {
        if (!Await(fd, POLLIN, deadline))
            return TSent::NoAnswer;
        const ssize_t n = recv(fd, &answer, 1, MSG_DONTWAIT);
        if (n == 1)
            return answer == cAccepted ? TSent::Answered : TSent::NoAnswer;
        if (n == 0 || (errno != EAGAIN && errno != EINTR))
            return TSent::NoAnswer;
    }
}

} // namespace

THandOver HandOverToRunningInstance(const QString &serverPath, const QStringList &paths,
                                    int timeoutMs, TInstanceLock *decided) {
    if (serverPath.isEmpty())
        return THandOver::NoInstance;
    const QList<QByteArray> requests = EncodeOpenRequests(paths);
    for (qsizetype i = 0; i < requests.size(); ++i) {
        switch (SendRequest(serverPath, requests.at(i), timeoutMs, decided)) {
        case TSent::NoServer:
            // No socket, one nobody listens on, or one that cannot
            // be used: nobody serves.
            return i == 0 ? THandOver::NoInstance : THandOver::NoAnswer;
        case TSent::NoAnswer:
            return THandOver::NoAnswer;
        case TSent::Answered:
            break;
        }
    }
    return THandOver::Delivered;
}

// The listening thread's side: the local server and its connections, all
// owned by that thread.
class TInstanceListener : public QObject {
public:
    explicit TInstanceListener(TInstanceServer::RequestHandler onRequest)
        : FOnRequest(std::move(onRequest)) {}
    ~TInstanceListener() override {
        if (!FServer)
            return;
        const QString path = FServer->fullServerName();
        // Connections still waiting go with the server, unanswered.
        delete FServer;
        QLocalServer::removeServer(path);
    }

    bool Listen(const QString &serverPath) {
        QLocalServer::removeServer(serverPath);
        FServer = new QLocalServer(this);
        FServer->setSocketOptions(QLocalServer::UserAccessOption);
        if (!FServer->listen(serverPath)) {
            delete FServer;
            FServer = nullptr;
            return false;
        }
        connect(FServer, &QLocalServer::newConnection, this, &TInstanceListener::Accept);
        return true;
    }

private:
    void Accept();
    TInstanceServer::RequestHandler FOnRequest;
    QLocalServer *FServer = nullptr;
};

void TInstanceListener::Accept() {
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
            if (answered)
                FOnRequest(*paths);
        });
    }
}

namespace {

// Runs a listener for as long as the thread's event loop runs.
class TListenerThread : public QThread {
public:
    TListenerThread(QString serverPath, TInstanceServer::RequestHandler onRequest)
        : FServerPath(std::move(serverPath)), FOnRequest(std::move(onRequest)) {}
    // Waits until the thread listens or has given up; true when it listens.
    bool Started() {
        FReady.acquire();
        return FListening;
    }

protected:
    void run() override {
        TInstanceListener listener(FOnRequest);
        FListening = listener.Listen(FServerPath);
        FReady.release();
        if (FListening)
            exec();
    }

private:
    const QString FServerPath;
    const TInstanceServer::RequestHandler FOnRequest;
    QSemaphore FReady;
    bool FListening = false;
};

} // namespace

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
    const quint64 generation = ++FGeneration;
    auto *thread = new TListenerThread(serverPath, [this, generation](const QStringList &paths) {
        QMetaObject::invokeMethod(
            this, [this, generation, paths] { Deliver(generation, paths); }, Qt::QueuedConnection);
    });
    thread->setObjectName(QStringLiteral("vireo-instance"));
    thread->start();
    if (!thread->Started()) {
        thread->wait();
        delete thread;
        return false;
    }
    FThread = thread;
    return true;
}

void TInstanceServer::Close() {
    if (!FThread)
        return;
    ++FGeneration;
    FThread->quit();
    FThread->wait();
    delete FThread;
    FThread = nullptr;
}

void TInstanceServer::Deliver(quint64 generation, const QStringList &paths) {
    if (generation == FGeneration && FThread && FOnRequest)
        FOnRequest(paths);
}

} // namespace platform
