/*
 * Queues usage requests under FLock and sends them on at most one worker at a time, whose loop
 * drains the queue in order.
 */
#include "uUsageLog.h"

#include "HttpClient.h"
#include "uNetHosts.h"

void TUsageLog::Add(const QString &logServer, int32_t mode, const QString &version,
                    const QString &guid) {
    if (logServer.isEmpty())
        return;
    const QByteArray url = "http://" + logServer.toLatin1() + "/zolt?mode=" +
                           QByteArray::number(mode) + "&device=1&ver=" + QueryValue(version) +
                           "&guid=" + QueryValue(guid);
    {
        std::lock_guard lock(FLock);
        FLastRequest = url;
        FQueue.push_back(url);
        // A worker that is already draining takes this request too, because it checks for an empty
        // queue under the same lock.
        if (FSending)
            return;
        FSending = true;
    }
    FWorkers.Start([this](const std::atomic<bool> &abort) { SendQueue(abort); });
}

void TUsageLog::SendQueue(const std::atomic<bool> &abort) {
    for (;;) {
        QByteArray next;
        {
            std::lock_guard lock(FLock);
            if (FQueue.empty() || abort.load()) {
                // Clearing FSending inside the lock lets the next Add start a fresh worker rather
                // than leave its request unsent.
                FQueue.clear();
                FSending = false;
                return;
            }
            next = FQueue.front();
            FQueue.pop_front();
        }
        // The answer does not matter.
        platform::HttpGet(next, &abort);
    }
}

QByteArray TUsageLog::LastRequest() const {
    std::lock_guard lock(FLock);
    return FLastRequest;
}
