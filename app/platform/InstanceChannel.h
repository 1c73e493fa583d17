// The channel through which a second launch hands its files to the running
// instance: a local socket in the user's runtime folder, user-only access, or
// in a private folder of the user's under the temporary folder when the
// runtime folder cannot hold it.
//
// A request is a 4-byte big-endian length and that many bytes: the marker
// "VIREO-OPEN/1", a NUL, then each absolute path in UTF-8 followed by a NUL.
// The running instance answers a well-formed request with one byte, "K",
// and acts on it only when that answer could be written: a launch that gave
// up waiting has told its user so.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QThread;

namespace platform {

inline constexpr int cMaxRequestBytes = 256 * 1024;
inline constexpr int cMaxRequestPaths = 256;
inline constexpr int cMaxPathBytes = 4096;

// The request for `paths`; empty when they do not fit a request (a relative
// or empty path, too many or too long).
QByteArray EncodeOpenRequest(const QStringList &paths);
// The paths of a request payload (after the length), or nothing when the
// payload is not a well-formed request.
std::optional<QStringList> DecodeOpenRequest(const QByteArray &payload);

// The launches' lock: a file beside the socket, locked with flock while a
// launch decides whether it serves or hands over, so that two launches never
// both find nobody and both serve.
class TInstanceLock {
public:
    enum TResult { Held, Unavailable, TimedOut, Interrupted };

    // Waits up to `timeoutMs` for the lock of `serverPath`, and gives up early
    // when `interrupted` turns true. Unavailable: no lock file can be made.
    TResult Acquire(const QString &serverPath, int timeoutMs,
                    const std::function<bool()> &interrupted);
    void Release();
    ~TInstanceLock() { Release(); }

private:
    int FFd = -1;
};

enum class THandOver {
    // Nobody serves the socket: the launch serves.
    NoInstance,
    // Every request was answered.
    Delivered,
    // An instance took the connection but did not answer in time.
    NoAnswer,
};

// Sends `paths` to the instance listening at `serverPath`, in as many
// requests as they need (no paths: one empty request, which brings the
// window to the front). Once the first connection shows an instance there,
// `decided` is released: the rest needs no lock.
THandOver HandOverToRunningInstance(const QString &serverPath, const QStringList &paths,
                                    int timeoutMs = 5000, TInstanceLock *decided = nullptr);
// `paths` cut into requests that each fit; a path no request can carry (not
// absolute, too long) is left out, since no file can have it.
QList<QByteArray> EncodeOpenRequests(const QStringList &paths);

// The running instance's end: takes well-formed requests from the same user
// and drops everything else. Connections are read and answered on a thread of
// its own, so that a launch has its answer however busy the thread that owns
// the server is; the requests then reach `onRequest` on the owner's thread, in
// the order they were answered.
class TInstanceServer : public QObject {
public:
    using RequestHandler = std::function<void(const QStringList &paths)>;

    TInstanceServer(RequestHandler onRequest, QObject *parent = nullptr);
    ~TInstanceServer() override;

    // Listens at `serverPath`, taking over a socket that nobody serves any
    // more; false when another instance serves it or it cannot be made.
    bool Listen(const QString &serverPath);
    // Stops listening at once: connections not answered yet are closed
    // without an answer, and requests answered but not yet handed on are
    // dropped.
    void Close();

private:
    void Deliver(quint64 generation, const QStringList &paths);
    RequestHandler FOnRequest;
    QThread *FThread = nullptr;
    // Requests of an earlier listening are not handed on after Close.
    quint64 FGeneration = 0;
};

} // namespace platform
