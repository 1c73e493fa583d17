// The refresh thread of a playback and the position display it drives: the
// time labels, the seek bar and the duration the engine's seeks stop at.
#include "uPlayerMain.h"

#include "ProgressBar.h"
#include "uEngineCommands.h"
#include "uQVNHeader.h"
#include "uZOLTUtils.h"
#include "uZOLTVars.h"

#include <QLabel>
#include <QPointer>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>

namespace qh = uQVNHeader;

QString MediaTimeText(double nanoseconds) {
    constexpr double cMSecsPerDay = 86400000.0;
    const double days = nanoseconds / 1000000000.0 / 86400.0;
    // Rounded to the millisecond (ties to even) before the cut to seconds;
    // hours are those of a day.
    const double rounded = std::fabs(std::nearbyint(days * cMSecsPerDay));
    const auto msecs = static_cast<int64_t>(std::fmod(rounded, cMSecsPerDay));
    const int hours = static_cast<int>(msecs / 3600000);
    const int minutes = static_cast<int>(msecs / 60000 % 60);
    const int seconds = static_cast<int>(msecs % 60000 / 1000);
    return QString::asprintf("%.2d:%.2d:%.2d", hours, minutes, seconds);
}

// What the thread and the steps it hands over share; a step that runs after
// the thread has gone still finds it. The duration and the settling of the
// track names are the engine command thread's own.
struct TMediaRefreshThread::TState {
    std::mutex lock;
    std::condition_variable changed;
    bool terminated = false;
    uint64_t stepsDone = 0;
    TEngineCommands *commands = nullptr;
    int64_t duration = 0;
    bool settled = false;
};

TMediaRefreshThread::TMediaRefreshThread(TFrmVireoMain *aMainForm)
    : FState(std::make_shared<TState>()), FMainForm(aMainForm) {
    FState->commands = &aMainForm->EngineCommands();
    FThread = std::thread([this] { Execute(); });
}

TMediaRefreshThread::~TMediaRefreshThread() {
    Terminate();
    if (FThread.joinable())
        FThread.join();
}

void TMediaRefreshThread::Terminate() {
    {
        std::lock_guard lock(FState->lock);
        FState->terminated = true;
    }
    FState->changed.notify_all();
}

bool TMediaRefreshThread::Terminated(TState &state) {
    std::lock_guard lock(state.lock);
    return state.terminated;
}

void TMediaRefreshThread::Execute() {
    pthread_setname_np(pthread_self(), "QVNRefresh");
    const std::shared_ptr<TState> state = FState;
    const QPointer<TFrmVireoMain> form(FMainForm);
    TFrmVireoMain *const window = FMainForm;
    std::unique_lock lock(state->lock);
    while (!state->terminated) {
        const uint64_t step = state->stepsDone + 1;
        lock.unlock();
        // Skipped once the playback has stopped; the engine commands are
        // drained before the engine and the window go.
        state->commands->Run([state, form, window] {
            if (Terminated(*state))
                return;
            const TSample sample = Sample(window, *state);
            // Dropped unrun when the window goes first.
            QMetaObject::invokeMethod(
                window,
                [state, form, sample] {
                    if (form && !Terminated(*state)) {
                        try {
                            RefreshUI(form, sample);
                        } catch (...) {
                        }
                    }
                    {
                        std::lock_guard done(state->lock);
                        ++state->stepsDone;
                    }
                    state->changed.notify_all();
                },
                Qt::QueuedConnection);
        });
        lock.lock();
        state->changed.wait(lock, [&] { return state->terminated || state->stepsDone >= step; });
        state->changed.wait_for(lock, std::chrono::milliseconds(100),
                                [&] { return state->terminated; });
    }
}

TMediaRefreshThread::TSample TMediaRefreshThread::Sample(TFrmVireoMain *form, TState &state) {
    TSample sample;
    PQVNHandle h = form->ReadyQVNHandle();
    if (!h)
        return sample;
    int64_t d = -1;
    // A duration of 0 is no duration: the engine would stop every seek there.
    if (qh::QVNCall(qh::qvn_query_duration, h, &d) && d > 0) {
        sample.duration = d;
        if (d != state.duration) {
            state.duration = d;
            state.settled = false;
            sample.streams = true;
        }
    }
    int64_t p = -1;
    if (qh::QVNCall(qh::qvn_query_position, h, &p) && p >= 0) {
        sample.position = p;
        // Once data has flowed every stream has passed its tags on: the
        // names are complete now.
        if (p > 0 && state.duration > 0 && !state.settled) {
            state.settled = true;
            sample.streams = true;
        }
    }
    if (sample.streams)
        qh::QVNCall(qh::qvn_analyze_streams, h);
    return sample;
}

void TMediaRefreshThread::RefreshUI(TFrmVireoMain *form, const TSample &sample) {
    if (!GIsQVNReady.load(std::memory_order_acquire))
        return;
    PQVNHandle h = form->QVNHandle();
    if (!h || !form->FIsMediaPlay)
        return;

    if (sample.duration > 0) {
        const int64_t d = sample.duration;
        std::atomic_ref<int64_t>(h->llDuration).store(d, std::memory_order_relaxed);
        if (static_cast<uint64_t>(d) != form->FMediaDuration) {
            form->FMediaDuration = static_cast<uint64_t>(d);
            form->pbDur->setMaximum(static_cast<float>(form->FMediaDuration / 1000000.0));
            form->pbDur->setValue(0);
            form->lbDurTime->setText(MediaTimeText(static_cast<double>(form->FMediaDuration)));
            form->QVNRunDeferredMediaInfo();
        }
    }
    if (sample.streams)
        form->QVNBuildStreamMenus();

    CSLock();
    try {
        int64_t p = sample.position;
        if (p >= 0) {
            // The clock runs on while a stream is still to end after the
            // others: what is shown stops at the length.
            if (form->FMediaDuration > 0 && static_cast<uint64_t>(p) > form->FMediaDuration)
                p = static_cast<int64_t>(form->FMediaDuration);
            form->FCurrDuration = static_cast<uint64_t>(p);
            if (p > 0)
                form->QVNRunDeferredMediaInfo(); // a stream without a length
            form->pbDur->setValue(static_cast<float>(p / 1000000.0));
            form->lbCurrTime->setText(MediaTimeText(static_cast<double>(p)));
        }
    } catch (...) {
    }
    CSUnlock();
}
