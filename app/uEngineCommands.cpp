#include "uEngineCommands.h"

#include "FileNames.h"
#include "uMediaPaths.h"
#include "uQVNHeader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <utility>

namespace qh = uQVNHeader;

namespace {

// The subtitle URI of a chosen subtitle file, empty when there is none to use.
// Only a readable regular file: reading a pipe or a device could block for
// ever, and one the engine cannot open is no subtitle. One beyond the bounds
// of a real subtitle is refused.
QString SubtitleURI(TZOLTInputMedia kind, const QString &subtitle) {
    if (subtitle.isEmpty())
        return QString();
    const QByteArray name = platform::PathToBytes(subtitle);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode) ||
        ::access(name.constData(), R_OK) != 0 || !SubtitleWithinBounds(subtitle))
        return QString();
    return MediaURI(kind, subtitle);
}

} // namespace

TEngineCommands::TEngineCommands() : FThread([this] { Execute(); }) {}

TEngineCommands::~TEngineCommands() {
    {
        std::lock_guard lock(FLock);
        FTerminated = true;
        FQueue.clear();
    }
    FChanged.notify_all();
    FThread.join();
}

void TEngineCommands::Start(const TStart &start) {
    Queue({true, [start] { RunStart(start); }}, true);
}

void TEngineCommands::Stop(PQVNHandle handle) {
    Queue({false, [handle] { qh::QVNCall(qh::qvn_stop, handle); }}, true);
}

void TEngineCommands::Run(std::function<void()> command) { Queue({false, std::move(command)}, false); }

void TEngineCommands::Queue(TCommand command, bool dropsStarts) {
    {
        std::lock_guard lock(FLock);
        if (dropsStarts)
            std::erase_if(FQueue, [](const TCommand &queued) { return queued.isStart; });
        FQueue.push_back(std::move(command));
    }
    FChanged.notify_all();
}

void TEngineCommands::Drain() {
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [this] { return FQueue.empty() && !FBusy; });
}

bool TEngineCommands::Quiesce() {
    std::unique_lock lock(FLock);
    const bool dropped = !FQueue.empty();
    FQueue.clear();
    FChanged.wait(lock, [this] { return !FBusy; });
    return dropped;
}

void TEngineCommands::Execute() {
    pthread_setname_np(pthread_self(), "QVNCommands");
    std::unique_lock lock(FLock);
    for (;;) {
        FChanged.wait(lock, [this] { return FTerminated || !FQueue.empty(); });
        if (FTerminated)
            return;
        const TCommand command = std::move(FQueue.front());
        FQueue.pop_front();
        FBusy = true;
        lock.unlock();
        command.run();
        lock.lock();
        FBusy = false;
        FChanged.notify_all();
    }
}

void TEngineCommands::RunStart(const TStart &start) {
    PQVNHandle h = start.handle;
    const QByteArray uri = MediaURI(start.kind, start.path).toUtf8();
    const QString subtitle = SubtitleFileFor(start.path);
    qh::QVNCall(qh::qvn_set_window, h, start.window);
    qh::QVNCall(qh::qvn_set_volume, h, start.volume);
    qh::QVNCall(qh::qvn_set_uri, h, uri.constData());
    // Always set, empty too, so no subtitle of an earlier item stays.
    const QByteArray subtitleURI = SubtitleURI(start.kind, subtitle).toUtf8();
    // The engine's subtitle parser reads a file without a byte-order mark in
    // the fallback character set as soon as one block of it is not UTF-8 by
    // itself, which a character split across two blocks is not: a UTF-8 file
    // is named as such instead. The user's file is only read.
    const QByteArray charset =
        subtitleURI.isEmpty() ? QByteArray(cSubtitleFallbackCharset)
                              : SubtitleCharsetFor(subtitle, cSubtitleFallbackCharset);
    qh::QVNCall(qh::qvn_set_subtitle_encodings, h, charset.constData());
    qh::QVNCall(qh::qvn_set_subtitle_uri, h, subtitleURI.constData());
    qh::QVNCall(qh::qvn_set_subtitle_sync, h, 0);
    qh::QVNCall(qh::qvn_play, h);
}
