#pragma once
// The media-information report of a started file, made on a thread of its own
// so that describing the file never delays its first picture.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class TMediaInfoWorker {
public:
    // Called on the worker's thread with the request's number and the report.
    using TDone = std::function<void(uint64_t request, const QStringList &lines)>;

    explicit TMediaInfoWorker(TDone done);
    // Waits for a report under way (the discovery's own time-out bounds it).
    ~TMediaInfoWorker();
    TMediaInfoWorker(const TMediaInfoWorker &) = delete;
    TMediaInfoWorker &operator=(const TMediaInfoWorker &) = delete;

    // Asks for the report of `uri`, replacing one not yet begun; returns the
    // request's number (increasing).
    uint64_t Request(const QByteArray &uri, const QString &path);
    // Drops a request not yet begun and waits for one under way: afterwards no
    // entry point of the engine library is in use, so it may be unloaded.
    void Quiesce();

private:
    void Execute();

    struct TRequest {
        uint64_t number;
        QByteArray uri;
        QString path;
    };

    TDone FDone;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::optional<TRequest> FPending;
    uint64_t FNext = 0;
    bool FTerminated = false;
    // Held while a report runs.
    std::mutex FRunning;
    std::thread FThread;
};
