// The engine thread, the engine's start and shutdown, and the handlers of the
// engine's bus messages.
#include "uPlayerMain.h"

#include "ProgressBar.h"
#include "UIThread.h"
#include "uMediaInfoWorker.h"
#include "uMediaPaths.h"
#include "uQVNHeader.h"
#include "uZOLTVars.h"

#include <gst/gst.h>

#include <QCoreApplication>
#include <QTimer>

#include <pthread.h>

#include <chrono>

namespace qh = uQVNHeader;

namespace {

const char *const cOSDFont = "NanumGothic bold, 20";

} // namespace

// ---- engine thread ---------------------------------------------------------

TFrmVireoMain::TQVNStartParams TFrmVireoMain::QVNStartParams() const {
    TQVNStartParams params;
    params.volume = pbVolume->value() / 100.0;
    params.subtitleFont = (FSubFontName + QStringLiteral(", ") + QString::number(FSubFontSize)).toUtf8();
    return params;
}

void TFrmVireoMain::QVNStartEngineThread() {
    std::promise<TQVNStartParams> params;
    params.set_value(QVNStartParams());
    QVNLaunchEngineThread(params.get_future().share());
}

void TFrmVireoMain::QVNLaunchEngineThread(std::shared_future<TQVNStartParams> params) {
    // The engine thread gets its start values from this thread, so it never
    // reads widgets or settings that this thread may be changing.
    const QString frameworks = FApplicationPath + QLatin1String(qh::cQVNFrameworksDir);
    {
        std::lock_guard lock(FQVNStartLock);
        FQVNStopRequest = false;
    }
    FQVNThreadDone.store(false, std::memory_order_release);
    FQVNLoopEnding = false;
    ++FQVNStartCount;
    FQVNInitThread = std::thread([this, frameworks, params = std::move(params)] {
        pthread_setname_np(pthread_self(), "QVNEngine");
        QVNInitStart(frameworks, params);
        FQVNThreadDone.store(true, std::memory_order_release);
        platform::WakeWaiters();
    });
}

bool TFrmVireoMain::QVNStopRequested() {
    std::lock_guard lock(FQVNStartLock);
    return FQVNStopRequest;
}

void TFrmVireoMain::QVNInitStart(const QString &frameworks,
                                 const std::shared_future<TQVNStartParams> &startParams) {
    if (!qh::QVNLibraryload(frameworks))
        return;
    try {
        PQVNHandle h = nullptr;
        {
            // A shutdown that came first finds no handle and this start gives
            // up; one that comes later finds the handle and ends its loop.
            std::lock_guard lock(FQVNStartLock);
            // An engine whose loop cannot be ended is never started: the
            // shutdown could not finish it.
            if (FQVNStopRequest || !qh::qvn_init || !qh::qvn_quit_main_loop)
                return;
            h = qh::qvn_init();
            FPQVNHandle.store(h, std::memory_order_release);
        }
        if (qh::QVNCall(qh::qvn_version, h)) {
            std::lock_guard lock(FQVNVersionLock);
            FQVNVersion = QString::asprintf("%u.%u.%u", h->stVersion.nMajor, h->stVersion.nMicro,
                                            h->stVersion.nMinor);
        }
        qh::QVNCall(qh::qvn_set_callback, h, static_cast<void *>(this), &QVNErrorCallback,
                    &QVNEOSCallback, &QVNStateChangedCallback, &QVNDurationCallback,
                    &QVNBufferingCallback, &QVNClockLostCallback, qvn_timer_cb(nullptr),
                    &QVNDelayedSeekCallback);
        // At the window's first start these come once its settings are read.
        const TQVNStartParams params = startParams.get();
        qh::QVNCall(qh::qvn_init_volume, h, params.volume);
        qh::QVNCall(qh::qvn_open, h);
        qh::QVNCall(qh::qvn_set_subtitle_font, h, params.subtitleFont.constData());
        qh::QVNCall(qh::qvn_set_subtitle_encodings, h, cSubtitleFallbackCharset);
        qh::QVNCall(qh::qvn_set_osd_init, h, 0xFFFFE400u, QVN_OSD_HALIGN_LEFT,
                    QVN_OSD_VALIGN_TOP, 0xFF000000u, 1, 1);
        qh::QVNCall(qh::qvn_set_osd_font, h, cOSDFont);

        if (!QVNStopRequested()) {
            platform::Synchronize([this] {
                pnlMainCtrl->setUpdatesEnabled(false);
                try {
                    pnlMainCtrl->setEnabled(true);
                    pnlMainCtrl->update(0, 0, pnlMainCtrl->width(), pnlMainCtrl->height());
                } catch (...) {
                    pnlMainCtrl->setUpdatesEnabled(true);
                    throw;
                }
                pnlMainCtrl->setUpdatesEnabled(true);
            });
        }
        {
            std::lock_guard lock(FQVNStartLock);
            if (!FQVNStopRequest) {
                GIsQVNReady.store(true, std::memory_order_release);
                // A start asked for before the engine was ready runs now; it
                // is dropped with the window if that goes first.
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        // A restarted engine gets what the menus show.
                        if (FQVNStartCount > 1)
                            QVNApplyWindowStates();
                        QVNRunPendingStart();
                    },
                    Qt::QueuedConnection);
            }
        }
        // Always entered once the handle exists: a quit requested before the
        // loop runs is consumed here and the loop returns at once.
        qh::QVNCall(qh::qvn_main_loop, h);
    } catch (...) {
    }
}

PQVNHandle TFrmVireoMain::ReadyQVNHandle() const {
    if (!GIsQVNReady.load(std::memory_order_acquire))
        return nullptr;
    return FPQVNHandle.load(std::memory_order_acquire);
}

QString TFrmVireoMain::QVNVersion() const {
    std::lock_guard lock(FQVNVersionLock);
    return FQVNVersion;
}

PQVNHandle TFrmVireoMain::QVNEndMainLoop() {
    PQVNHandle h;
    {
        std::lock_guard lock(FQVNStartLock);
        GIsQVNReady.store(false, std::memory_order_release);
        FQVNStopRequest = true;
        h = FPQVNHandle.load(std::memory_order_acquire);
    }
    // Once told to end, the engine thread takes the player down: nothing may
    // reach it from here any more.
    if (FQVNLoopEnding)
        return h;

    if (h && FIsMediaPlay) {
        qh::QVNCall(qh::qvn_stop, h);
        // Lets the stopped state reach the screen; skipped during the
        // tear-down, where no command may run any more.
        if (!FDestroying)
            QCoreApplication::processEvents();
    }
    if (h && FQVNInitThread.joinable()) {
        qh::QVNCall(qh::qvn_quit_main_loop, h);
        FQVNLoopEnding = true;
    }
    return h;
}

void TFrmVireoMain::QVNFinally() {
    const PQVNHandle h = QVNEndMainLoop();
    if (FQVNInitThread.joinable()) {
        // The engine thread may be waiting for its one hand-over: keep
        // serving it while waiting for the thread.
        platform::WaitServing([this] { return FQVNThreadDone.load(std::memory_order_acquire); });
        FQVNInitThread.join();
    }

    if (h) {
        qh::QVNCall(qh::qvn_close, h);
        FPQVNHandle.store(nullptr, std::memory_order_release);
    }
    FQVNInitThread = std::thread();
    // A report under way still calls into the library.
    if (FMediaInfoWorker)
        FMediaInfoWorker->Quiesce();
    qh::QVNLibraryFree();
}

void TFrmVireoMain::QVNRestartAfterError() {
    if (FDestroying)
        return;
    QVNMediaStop();
    QVNFinally();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Errors of the engine just shut down can no longer arrive.
    FQVNRestartPending.store(false, std::memory_order_release);
    QVNStartEngineThread();
}

// ---- engine handlers (engine thread) ----------------------------------------

void QVNErrorCallback(void *, void *, void *user_data) {
    auto *wnd = static_cast<TFrmVireoMain *>(user_data);
    if (!wnd || wnd->FQVNRestartPending.exchange(true, std::memory_order_acq_rel))
        return;
    // The restart ends the loop that delivered this error, so it runs later on
    // the user-interface thread; it is dropped if the window goes first.
    QMetaObject::invokeMethod(wnd, [wnd] { wnd->QVNRestartAfterError(); }, Qt::QueuedConnection);
}

void QVNEOSCallback(void *, void *, void *user_data) {
    auto *wnd = static_cast<TFrmVireoMain *>(user_data);
    if (!wnd)
        return;
    QMetaObject::invokeMethod(wnd, [wnd] { wnd->QVNMediaStop(); }, Qt::QueuedConnection);
}

void QVNStateChangedCallback(void *, void *message, void *user_data) {
    auto *wnd = static_cast<TFrmVireoMain *>(user_data);
    PQVNHandle h = wnd ? wnd->QVNHandle() : nullptr;
    if (!h || !message)
        return;
    std::atomic_ref<int32_t>(h->eState).store(static_cast<int32_t>(GST_MESSAGE_TYPE(message)),
                                              std::memory_order_relaxed);
}

void QVNDurationCallback(void *, void *, void *user_data) {
    auto *wnd = static_cast<TFrmVireoMain *>(user_data);
    PQVNHandle h = wnd ? wnd->QVNHandle() : nullptr;
    if (!h)
        return;
    std::atomic_ref<int64_t>(h->llDuration).store(-2, std::memory_order_relaxed);
}

void QVNBufferingCallback(void *, void *, void *) {}

void QVNClockLostCallback(void *, void *, void *user_data) {
    auto *wnd = static_cast<TFrmVireoMain *>(user_data);
    PQVNHandle h = wnd ? wnd->QVNHandle() : nullptr;
    if (!h)
        return;
    if (std::atomic_ref<int32_t>(h->eTarget_State).load(std::memory_order_relaxed) >= QVN_STATE_PLAYING) {
        qh::QVNCall(qh::qvn_pause, h);
        qh::QVNCall(qh::qvn_play, h);
    }
}

int32_t QVNDelayedSeekCallback(void *user_data) {
    auto *wnd = static_cast<TFrmVireoMain *>(user_data);
    PQVNHandle h = wnd ? wnd->ReadyQVNHandle() : nullptr;
    if (!h)
        return 1;
    qh::QVNCall(qh::qvn_seek, h,
                std::atomic_ref<int64_t>(h->llDesired_Position).load(std::memory_order_relaxed));
    if (platform::IsUIThread()) {
        QCoreApplication::processEvents();
        // What ran meanwhile may have been an error's restart, which closed
        // the engine this call began with.
        h = wnd->ReadyQVNHandle();
        if (!h)
            return 1;
    }
    qh::QVNCall(qh::qvn_set_rate, h, wnd->FMediaRate);
    return 1;
}
