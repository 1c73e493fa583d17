/*
 * Runs MediaInfoReport on one background thread. Request stores only the newest request under
 * FLock and wakes the thread. The thread takes the request, holds FRunning while the report is
 * built, then hands the result to FDone with neither lock held. Quiesce drops an unstarted request
 * and waits out a running one. The destructor ends the loop and joins the thread.
 */
#include "uMediaInfoWorker.h"

#include "uMediaInfoReport.h"

#include <pthread.h>

TMediaInfoWorker::TMediaInfoWorker(TDone done) : FDone(std::move(done)) {
    FThread = std::thread([this] { Execute(); });
}

TMediaInfoWorker::~TMediaInfoWorker() {
    {
        std::lock_guard lock(FLock);
        FTerminated = true;
        FPending.reset();
    }
    FChanged.notify_all();
    FThread.join();
}

uint64_t TMediaInfoWorker::Request(const QByteArray &uri, const QString &path) {
    uint64_t number;
    {
        std::lock_guard lock(FLock);
        number = ++FNext;
        FPending = TRequest{number, uri, path};
    }
    FChanged.notify_all();
    return number;
}

void TMediaInfoWorker::Quiesce() {
    {
        std::lock_guard lock(FLock);
        FPending.reset();
    }
    // This lock is acquired only once a running report has released FRunning, and it is released
    // again at once.
    std::lock_guard running(FRunning);
}

void TMediaInfoWorker::Execute() {
    pthread_setname_np(pthread_self(), "QVNMediaInfo");
    for (;;) {
        std::unique_lock running(FRunning, std::defer_lock);
        TRequest request;
        {
            std::unique_lock lock(FLock);
            FChanged.wait(lock, [this] { return FTerminated || FPending; });
            if (FTerminated)
                return;
            // Taken while the request is still held, so a Quiesce() that
            // drops it either comes first or waits for this report.
            running.lock();
            request = std::move(*FPending);
            FPending.reset();
        }
        QStringList lines;
        MediaInfoReport(request.uri, request.path, lines);
        running.unlock();
        // FDone is called outside both locks, so the callback may call Request. Quiesce can return
        // before FDone has finished.
        FDone(request.number, lines);
    }
}
