#pragma once
// The update check: once per run the version page of the maker's download
// server is read on a worker; a newer version there brings the update notice,
// and the window closes a second after it, whatever the answer.
#include "WorkerThreads.h"
#include "uNetHosts.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

class QObject;

class TUpdateCheck {
public:
    // What the window shows. `notice` runs on the check's worker, may block
    // there and returns the button chosen (0 the default one); `close` runs on
    // the user-interface thread and is dropped when `context` is gone first.
    struct TWindow {
        QObject *context = nullptr;
        std::function<uint32_t(const std::atomic<bool> &abort)> notice;
        std::function<void()> close;
    };

    // Without a download server there is no check and no worker.
    void Start(const TNetHosts &hosts, const QString &currentVersion, TWindow window);
    // The check itself, on its worker.
    void Check(const std::atomic<bool> &abort);
    // On the closing worker: a second after the notice, the window's close.
    void CloseAfterNotice(const std::atomic<bool> &abort);

    // The check's workers still running (the check, the closing).
    int Running() const { return FWorkers.Running(); }
    // A request under way ends within about a second and a notice comes down.
    void Abort() { FWorkers.Abort(); }
    void AbortAndJoin() { FWorkers.AbortAndJoin(); }

private:
    bool NewerVersionOffered(const std::atomic<bool> &abort) const;

    platform::TWorkerThreads FWorkers;
    // Set before the first worker starts and never after.
    TNetHosts FHosts;
    QString FCurrentVersion;
    TWindow FWindow;
};
