// The usage log: one short request to the maker's log server when the window
// is first shown and each time an item starts. One worker sends the queued
// requests in the order they were made.
#include "uPlayerMain.h"

#include "HttpClient.h"

void TFrmVireoMain::SetBiglogData(int32_t mode) {
    if (FNetHosts.logServer.isEmpty())
        return;
    const QByteArray url = "http://" + FNetHosts.logServer.toLatin1() + "/zolt?mode=" +
                           QByteArray::number(mode) + "&device=1&ver=" +
                           QueryValue(FCurrVersion) + "&guid=" + QueryValue(FUserGUIDStr);
    {
        std::lock_guard lock(FBigLogLock);
        FBigLogDataStr = url;
        FBigLogQueue.push_back(url);
        if (FBigLogSending)
            return;
        FBigLogSending = true;
    }
    FWorkers.Start([this](const std::atomic<bool> &abort) {
        for (;;) {
            QByteArray next;
            {
                std::lock_guard lock(FBigLogLock);
                if (FBigLogQueue.empty() || abort.load()) {
                    FBigLogQueue.clear();
                    FBigLogSending = false;
                    return;
                }
                next = FBigLogQueue.front();
                FBigLogQueue.pop_front();
            }
            // The answer does not matter.
            platform::HttpGet(next, &abort);
        }
    });
}

QByteArray TFrmVireoMain::BigLogDataStr() const {
    std::lock_guard lock(FBigLogLock);
    return FBigLogDataStr;
}
