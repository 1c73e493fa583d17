// The engine's host: the engine library loaded from the bundle, the engine
// thread that sets the engine up and then runs its main loop, the handle and
// whether the engine is ready, and the thread its starts and stops run on.
// The main window owns one and is its only user.
#pragma once

#include "qvnkit.h"
#include "uEngineCommands.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

class TEngineHost {
public:
    // The values the engine is set up with, taken on the user-interface thread.
    struct TStartParams {
        double volume = 1.0;
        QByteArray subtitleFont;
    };
    struct THooks {
        // Engine thread, with the new handle: hands the engine its callbacks.
        std::function<void(PQVNHandle)> connect;
        // Engine thread, once the engine is set up, unless a shutdown came.
        std::function<void()> setUp;
        // Queued to the user-interface thread once the engine is ready.
        std::function<void()> ready;
    };

    explicit TEngineHost(THooks hooks);
    TEngineHost(const TEngineHost &) = delete;
    TEngineHost &operator=(const TEngineHost &) = delete;

    // Starts an engine thread that loads the library from `frameworks` and
    // sets an engine up with `params` once they are given.
    void Launch(const QString &frameworks, std::shared_future<TStartParams> params);
    // Ends the engine: the commands drained, playback stopped when `playing`
    // (then `stopped` runs), the main loop ended and the engine thread
    // finished, the handle closed; `beforeUnload` runs just before the
    // library is released. `meanwhile` runs on this thread while the engine
    // thread takes its playback down.
    void Shutdown(bool playing, const std::function<void()> &stopped,
                  const std::function<void()> &beforeUnload,
                  const std::function<void()> &meanwhile = {});

    PQVNHandle Handle() const { return FHandle.load(std::memory_order_acquire); }
    // The handle, only once the engine is ready.
    PQVNHandle ReadyHandle() const;
    QString Version() const;
    int StartCount() const { return FStartCount; }
    // Made at first use, on the user-interface thread.
    TEngineCommands &Commands();
    bool HasCommands() const { return FCommands != nullptr; }

    // One restart per failing engine: true for the first error only.
    bool TakeRestart() { return !FRestartPending.exchange(true, std::memory_order_acq_rel); }
    void RestartDone() { FRestartPending.store(false, std::memory_order_release); }

private:
    void Run(const QString &frameworks, const std::shared_future<TStartParams> &params);
    bool StopRequested();

    THooks FHooks;
    std::atomic<PQVNHandle> FHandle{nullptr};
    mutable std::mutex FVersionLock;
    QString FVersion;
    std::thread FThread;
    // Orders the engine thread's publication of the handle against a
    // shutdown's stop request.
    std::mutex FStartLock;
    bool FStopRequest = false;
    std::atomic<bool> FThreadDone{true};
    std::atomic<bool> FRestartPending{false};
    int FStartCount = 0;
    std::unique_ptr<TEngineCommands> FCommands;
};
