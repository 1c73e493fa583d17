#include "uEngineHost.h"

#include "UIThread.h"
#include "uMediaPaths.h"
#include "uQVNHeader.h"
#include "uZOLTVars.h"

#include <QCoreApplication>

#include <pthread.h>

namespace qh = uQVNHeader;

namespace {

// The on-screen text: yellow with a black outline and a shadow, at the top
// left of the picture.
const char *const cOSDFont = "NanumGothic bold, 20";
constexpr uint32_t cOSDColor = 0xFFFFE400u;
constexpr uint32_t cOSDOutlineColor = 0xFF000000u;

} // namespace

TEngineHost::TEngineHost(THooks hooks) : FHooks(std::move(hooks)) {}

void TEngineHost::Launch(const QString &frameworks, std::shared_future<TStartParams> params) {
    {
        std::lock_guard lock(FStartLock);
        FStopRequest = false;
    }
    FThreadDone.store(false, std::memory_order_release);
    ++FStartCount;
    FThread = std::thread([this, frameworks, params = std::move(params)] {
        pthread_setname_np(pthread_self(), "QVNEngine");
        Run(frameworks, params);
        FThreadDone.store(true, std::memory_order_release);
        platform::WakeWaiters();
    });
}

bool TEngineHost::StopRequested() {
    std::lock_guard lock(FStartLock);
    return FStopRequest;
}

void TEngineHost::Run(const QString &frameworks, const std::shared_future<TStartParams> &startParams) {
    if (!qh::QVNLibraryload(frameworks))
        return;
    try {
        PQVNHandle h = nullptr;
        {
            // A shutdown that came first finds no handle and this start gives
            // up; one that comes later finds the handle and ends its loop.
            std::lock_guard lock(FStartLock);
            // An engine whose loop cannot be ended is never started: the
            // shutdown could not finish it.
            if (FStopRequest || !qh::qvn_init || !qh::qvn_quit_main_loop)
                return;
            h = qh::qvn_init();
            FHandle.store(h, std::memory_order_release);
        }
        if (qh::QVNCall(qh::qvn_version, h)) {
            std::lock_guard lock(FVersionLock);
            FVersion = QString::asprintf("%u.%u.%u", h->stVersion.nMajor, h->stVersion.nMicro,
                                         h->stVersion.nMinor);
        }
        FHooks.connect(h);
        // At the window's first start these come once its settings are read.
        const TStartParams params = startParams.get();
        qh::QVNCall(qh::qvn_init_volume, h, params.volume);
        qh::QVNCall(qh::qvn_open, h);
        qh::QVNCall(qh::qvn_set_subtitle_font, h, params.subtitleFont.constData());
        qh::QVNCall(qh::qvn_set_subtitle_encodings, h, cSubtitleFallbackCharset);
        qh::QVNCall(qh::qvn_set_osd_init, h, cOSDColor, QVN_OSD_HALIGN_LEFT,
                    QVN_OSD_VALIGN_TOP, cOSDOutlineColor, 1, 1);
        qh::QVNCall(qh::qvn_set_osd_font, h, cOSDFont);

        if (!StopRequested())
            FHooks.setUp();
        {
            std::lock_guard lock(FStartLock);
            if (!FStopRequest) {
                GIsQVNReady.store(true, std::memory_order_release);
                FHooks.ready();
            }
        }
        // Always entered once the handle exists: a quit requested before the
        // loop runs is consumed here and the loop returns at once.
        qh::QVNCall(qh::qvn_main_loop, h);
    } catch (...) {
    }
}

PQVNHandle TEngineHost::ReadyHandle() const {
    if (!GIsQVNReady.load(std::memory_order_acquire))
        return nullptr;
    return FHandle.load(std::memory_order_acquire);
}

QString TEngineHost::Version() const {
    std::lock_guard lock(FVersionLock);
    return FVersion;
}

TEngineCommands &TEngineHost::Commands() {
    if (!FCommands)
        FCommands = std::make_unique<TEngineCommands>();
    return *FCommands;
}

void TEngineHost::Shutdown(bool playing, const std::function<void()> &stopped,
                           const std::function<void()> &beforeUnload,
                           const std::function<void()> &meanwhile) {
    PQVNHandle h;
    {
        std::lock_guard lock(FStartLock);
        GIsQVNReady.store(false, std::memory_order_release);
        FStopRequest = true;
        h = FHandle.load(std::memory_order_acquire);
    }

    // A stop still waiting is carried out here, before the engine goes.
    const bool dropped = FCommands && FCommands->Quiesce();
    if (h && (playing || dropped)) {
        qh::QVNCall(qh::qvn_stop, h);
        if (stopped)
            stopped();
    }

    if (FThread.joinable() && h)
        qh::QVNCall(qh::qvn_quit_main_loop, h);
    if (meanwhile)
        meanwhile();
    if (FThread.joinable()) {
        // The engine thread may be waiting for its one hand-over: keep
        // serving it while waiting for the thread.
        platform::WaitServing([this] { return FThreadDone.load(std::memory_order_acquire); });
        FThread.join();
    }

    if (h) {
        qh::QVNCall(qh::qvn_close, h);
        FHandle.store(nullptr, std::memory_order_release);
    }
    FThread = std::thread();
    if (beforeUnload)
        beforeUnload();
    qh::QVNLibraryFree();
}
