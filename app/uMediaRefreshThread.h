// The refresh thread of one playback and its refresh step.
#pragma once

#include <cstdint>
#include <memory>
#include <thread>

class TFrmVireoMain;

// Refreshes the position display of one playback: every 100 ms it has the
// engine asked for the position on the engine's command thread, hands the
// answer to the user-interface thread as the refresh step, and waits until
// the step has run or a stop is requested. The engine's answers wait for a
// start or stop under way, which the window must not.
class TMediaRefreshThread {
public:
    // User-interface thread, with the window's engine commands made.
    explicit TMediaRefreshThread(TFrmVireoMain *aMainForm);
    // Asks the thread to stop and waits for it; it never waits on the
    // user-interface thread or the engine, so this returns at once.
    ~TMediaRefreshThread();
    TMediaRefreshThread(const TMediaRefreshThread &) = delete;
    TMediaRefreshThread &operator=(const TMediaRefreshThread &) = delete;

    void Terminate();
    // What the engine answered for one step; -1 where it did not. `streams`:
    // the engine's stream record was read again for the track menus.
    struct TSample {
        int64_t duration = -1;
        int64_t position = -1;
        bool streams = false;
    };
    // The step itself, on the user-interface thread.
    static void RefreshUI(TFrmVireoMain *form, const TSample &sample);

private:
    struct TState;
    void Execute();
    // On the engine's command thread.
    static TSample Sample(TFrmVireoMain *form, TState &state);
    static bool Terminated(TState &state);
    std::shared_ptr<TState> FState;
    TFrmVireoMain *FMainForm;
    std::thread FThread;
};
