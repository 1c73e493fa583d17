// Seeking: relative steps of 5 and 30 seconds from the menus and the keys, and
// a click on the seek bar.
#include "uPlayerMain.h"

#include "ProgressBar.h"
#include "uQVNHeader.h"
#include "uZOLTUtils.h"
#include "uZOLTVars.h"

#include <QAction>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cmath>

namespace qh = uQVNHeader;

void TFrmVireoMain::QVNSeekTo(PQVNHandle h, int64_t position) {
    if (qh::QVNCall(qh::qvn_seek, h, position) != QVN_SEEK_THROTTLED)
        return;
    // The engine only kept the target. One timer per window seeks there once
    // the window is over; later throttled seeks just move the target, so the
    // last one wins.
    if (FDelayedSeekTimer->isActive())
        return;
    const auto last = std::atomic_ref<uint64_t>(h->llLast_Seek_Time).load(std::memory_order_acquire);
    // The engine stamps its seeks on the monotonic clock.
    const auto now = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
            .count());
    const int64_t left = static_cast<int64_t>(last + QVN_SEEK_THROTTLE_NS - now);
    // Rounded up, and a little more: a seek a hair early would be throttled again.
    FDelayedSeekTimer->start(static_cast<int>(std::max<int64_t>(0, left / 1'000'000) + 2));
}

bool TFrmVireoMain::DelayedSeekPending() const { return FDelayedSeekTimer->isActive(); }

void TFrmVireoMain::QVNMediaSeek(uint8_t seekType) {
    if (!FIsMediaPlay)
        return;
    static const struct {
        int64_t stepMs;
        bool forward;
    } steps[] = {{5000, false}, {30000, false}, {5000, true}, {30000, true}};
    if (seekType >= std::size(steps))
        return;
    const auto &step = steps[seekType];

    CSLock();
    try {
        PQVNHandle h = ReadyQVNHandle();
        // Until the first duration is known the bar is not scaled yet: the
        // step counts from the position last queried, and a forward step has
        // no end to stop at.
        const bool knownEnd = FMediaDuration >= 1000;
        const int64_t base = knownEnd ? static_cast<int64_t>(std::nearbyint(pbDur->value()))
                                      : static_cast<int64_t>(FCurrDuration / 1000000);
        int64_t target = (step.forward ? base + step.stepMs : base - step.stepMs) * 1000000;
        if (!step.forward && target <= 0)
            target = 0;
        if (step.forward && knownEnd && target >= static_cast<int64_t>(FMediaDuration))
            target = static_cast<int64_t>(FMediaDuration) - 1000;
        if (h) {
            QVNSeekTo(h, target);
            qh::QVNCall(qh::qvn_set_rate, h, FMediaRate);
        }
        try {
            const int seconds = static_cast<int>(step.stepMs / 1000);
            QString message = FormatMessageText(step.forward ? GOSDMsgSeekForward : GOSDMsgSeekBack,
                                                seconds);
            if (isFullScreen())
                message += QLatin1Char('[') + MediaTimeText(static_cast<double>(target)) +
                           QLatin1Char(']');
            QVNOSDMsgShow(message);
        } catch (...) {
            // The seek stands without its message.
        }
    } catch (...) {
        CSUnlock();
        throw;
    }
    CSUnlock();
}

void TFrmVireoMain::OnMediaSeekMenuItem(QObject *sender) {
    if (auto *item = qobject_cast<QAction *>(sender))
        QVNMediaSeek(static_cast<uint8_t>(item->data().toInt() & 0xFF));
}

void TFrmVireoMain::pbDurMouseDown(Qt::MouseButton button, QPointF) {
    if (button == Qt::LeftButton)
        FSeekBarMouseDown = true;
}

void TFrmVireoMain::pbDurMouseMove(QPointF) {}

void TFrmVireoMain::pbDurMouseUp(Qt::MouseButton, QPointF pos) {
    if (FSeekBarMouseDown && FIsMediaPlay) {
        const float width = static_cast<float>(pbDur->width());
        if (width == 0.0f)
            return;
        pbDur->setValue(static_cast<float>(pbDur->maximum()) * (static_cast<float>(pos.x()) / width));
        if (PQVNHandle h = ReadyQVNHandle()) {
            QVNSeekTo(h, static_cast<int64_t>(std::nearbyint(pbDur->value() * 1000000.0)));
            qh::QVNCall(qh::qvn_set_rate, h, FMediaRate);
        }
    }
    FSeekBarMouseDown = false;
}
