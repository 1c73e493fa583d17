// What the window asks of the engine's host (uEngineHost.h) and hands it, the
// restart after an engine error, and the handlers of the engine's bus
// messages.
#include "uPlayerMain.h"

#include "ProgressBar.h"
#include "UIThread.h"
#include "uMediaInfoWorker.h"
#include "uQVNHeader.h"
#include "uZOLTVars.h"

#include <gst/gst.h>

#include <QCoreApplication>
#include <QTimer>

#include <chrono>

namespace qh = uQVNHeader;

// ---- engine thread ---------------------------------------------------------

TEngineHost::THooks TFrmVireoMain::QVNHostHooks() {
    TEngineHost::THooks hooks;
    hooks.connect = [this](PQVNHandle h) {
        qh::QVNCall(qh::qvn_set_callback, h, static_cast<void *>(this), &QVNErrorCallback,
                    &QVNEOSCallback, &QVNStateChangedCallback, &QVNDurationCallback,
                    &QVNBufferingCallback, &QVNClockLostCallback, qvn_timer_cb(nullptr),
                    &QVNDelayedSeekCallback);
    };
    hooks.setUp = [this] {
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
    };
    // A start asked for before the engine was ready runs now; it is dropped
    // with the window if that goes first.
    hooks.ready = [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                // A restarted engine gets what the menus show.
                if (FEngine.StartCount() > 1)
                    QVNApplyWindowStates();
                QVNRunPendingStart();
            },
            Qt::QueuedConnection);
    };
    return hooks;
}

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
    FEngine.Launch(FApplicationPath + QLatin1String(qh::cQVNFrameworksDir), std::move(params));
}

PQVNHandle TFrmVireoMain::ReadyQVNHandle() const { return FEngine.ReadyHandle(); }

QString TFrmVireoMain::QVNVersion() const { return FEngine.Version(); }

TEngineCommands &TFrmVireoMain::EngineCommands() { return FEngine.Commands(); }

void TFrmVireoMain::QVNFinally(const std::function<void()> &meanwhile) {
    // The refresh asks the engine through its commands: it ends first.
    FMediaRefreshThread.reset();
    FEngine.Shutdown(
        FIsMediaPlay,
        // Lets the stopped state reach the screen; skipped during the
        // tear-down, where no command may run any more.
        [this] {
            if (!FDestroying)
                QCoreApplication::processEvents();
        },
        // A report under way still calls into the library.
        [this] {
            if (FMediaInfoWorker)
                FMediaInfoWorker->Quiesce();
        },
        meanwhile);
}

void TFrmVireoMain::QVNRestartAfterError() {
    if (FDestroying)
        return;
    QVNMediaStop();
    QVNFinally();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Errors of the engine just shut down cannot arrive.
    FEngine.RestartDone();
    QVNStartEngineThread();
}

// ---- engine handlers (engine thread) ----------------------------------------

void QVNErrorCallback(void *, void *, void *user_data) {
    auto *wnd = static_cast<TFrmVireoMain *>(user_data);
    if (!wnd || !wnd->FEngine.TakeRestart())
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
