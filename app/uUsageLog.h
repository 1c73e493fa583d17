#pragma once
// The usage log: one short request to the maker's log server per record. One
// worker at a time sends the queued requests in the order they were made.
#include "WorkerThreads.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <deque>
#include <mutex>

class TUsageLog {
public:
    // Queues the record `mode` (1 shown, 2 an item started) for `logServer`;
    // an empty host sends nothing.
    void Add(const QString &logServer, int32_t mode, const QString &version, const QString &guid);
    // The address of the latest request.
    QByteArray LastRequest() const;

    int Running() const { return FWorkers.Running(); }
    // A send under way ends within about a second; the queue is dropped.
    void Abort() { FWorkers.Abort(); }
    void AbortAndJoin() { FWorkers.AbortAndJoin(); }

private:
    void SendQueue(const std::atomic<bool> &abort);

    platform::TWorkerThreads FWorkers;
    mutable std::mutex FLock;
    std::deque<QByteArray> FQueue;
    bool FSending = false;
    QByteArray FLastRequest;
};
