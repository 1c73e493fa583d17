// Seeking and the playback rate: the throttled seek, the return to the start,
// the rate change at the current position, and what is asked while a file is
// still starting.
//
// Until the player's first preroll has ended, its streams are not all linked
// to its sinks: the framework refuses a seek then, and a seek that reaches
// only part of the player (the rate's seek, sent through the video output)
// leaves that part waiting for data that never comes, so the start stalls. A
// user who opens a file and at once presses a seek key expects the seek, so
// a seek or rate asked while a file starts is kept and carried out, on the
// loop, when the start ends.
//
// A rate the player already plays at is not asked again. The player asks for
// its rate after every seek, and the rate's seek starts from the position
// the player answers, which can still lag a seek just made: it would take
// the picture straight back.
#include "QVN_Internal.h"
#include "QVN_Ref.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace qvn {
namespace {

TSeekState &seek_state(PQVNHandle h) { return playback(h)->seeks; }

// Takes what was asked, leaving nothing.
TAskedSeek take(TSeekState &state) {
    std::lock_guard lock(state.m);
    return std::exchange(state.asked, TAskedSeek{});
}

// Still on its way up from a stop to its first preroll. A player that lost
// its preroll to an earlier seek is past its start and takes seeks as usual.
bool starting(GstElement *player) {
    GstState current = GST_STATE_VOID_PENDING, pending = GST_STATE_VOID_PENDING;
    return gst_element_get_state(player, &current, &pending, 0) == GST_STATE_CHANGE_ASYNC &&
           current <= GST_STATE_READY && pending >= GST_STATE_PAUSED;
}

// Sends `seek` (taken) to `target`, and notes the rate the player then plays at.
bool send_seek(TSeekState *state, GstElement *target, GstEvent *seek) {
    if (!seek)
        return false;
    double rate = 1.0;
    gst_event_parse_seek(seek, &rate, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!gst_element_send_event(target, seek))
        return false;
    if (state)
        state->playing_rate.store(rate);
    return true;
}

// Carries out what the handle kept. A rate asked alone goes only when it is
// not the one the start plays at.
bool carry_out(PQVNHandle h, GstElement *player) {
    TSeekState &kept = seek_state(h);
    const TAskedSeek now = take(kept);
    if (!now.seek && !now.rate)
        return true;
    const double rate = load(h->dRate);
    GstEvent *seek = nullptr;
    if (now.seek) {
        seek = gst_event_new_seek(rate, GST_FORMAT_TIME, seek_flags(), GST_SEEK_TYPE_SET,
                                  now.position, now.stop_type, now.stop);
    } else if (rate != kept.playing_rate.load()) {
        gint64 position = 0;
        playing_position(player, GST_FORMAT_TIME, &position);
        seek = seek_from(rate, position);
    }
    QVN_LOG("Carrying out what was asked while the file started: %s at rate %g",
            now.seek ? "a seek" : "no seek", rate);
    return !seek || send_seek(&kept, player, seek);
}

void carry_out_at_start_end(GstBus *, GstMessage *message, gpointer data) {
    auto h = static_cast<PQVNHandle>(data);
    GstElement *player = pipeline(h);
    // The end of an earlier start, still queued, leaves what was asked during
    // the start under way where it is.
    if (!player || GST_MESSAGE_SRC(message) != GST_OBJECT(player) || starting(player))
        return;
    carry_out(h, player);
}

// Keeps what `ask` records while the player starts. True when it was kept,
// or carried out here because the start ended meanwhile (with `done` saying
// whether that worked); false when the player is not starting.
template <typename Ask>
bool keep_while_starting(PQVNHandle h, GstElement *player, bool &done, Ask ask) {
    if (!starting(player))
        return false;
    TSeekState &kept = seek_state(h);
    {
        std::lock_guard lock(kept.m);
        ask(kept.asked);
    }
    done = true;
    // The start's end may have been handled before this was kept: then it
    // goes now, unless the loop has taken it already.
    if (!starting(player))
        done = carry_out(h, player);
    return true;
}

} // namespace

GstSeekFlags seek_flags() {
    return static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
}

GstEvent *seek_from(double rate, int64_t position) {
    return rate > 0 ? gst_event_new_seek(rate, GST_FORMAT_TIME, seek_flags(), GST_SEEK_TYPE_SET,
                                         position, GST_SEEK_TYPE_NONE, 0)
                    : gst_event_new_seek(rate, GST_FORMAT_TIME, seek_flags(), GST_SEEK_TYPE_SET,
                                         0, GST_SEEK_TYPE_SET, position);
}

gboolean playing_position(GstElement *player, GstFormat format, gint64 *position) {
    gint64 furthest = -1;
    for (const char *kind : {"video-sink", "audio-sink"}) {
        GstElement *found = nullptr;
        g_object_get(player, kind, &found, nullptr);
        auto sink = adopt(found);
        gint64 at = -1;
        if (sink && gst_element_query_position(sink.get(), format, &at) && at > furthest)
            furthest = at;
    }
    if (furthest < 0)
        return gst_element_query_position(player, format, position);
    *position = furthest;
    return TRUE;
}

void keep_seeks_for_start(PQVNHandle h, GstBus *bus) {
    g_signal_connect(bus, "message::async-done", G_CALLBACK(carry_out_at_start_end), h);
}

void forget_seeks_at_stop(PQVNHandle h) {
    TSeekState &state = seek_state(h);
    take(state);
    state.playing_rate.store(1.0);
}

} // namespace qvn

using namespace qvn;

extern "C" {

QVN_API int32_t qvn_reset(PQVNHandle h) {
    GstElement *p = pipeline(h);
    if (!p)
        return 0;
    GstEvent *seek = gst_event_new_seek(1.0, GST_FORMAT_TIME, seek_flags(), GST_SEEK_TYPE_SET, 0,
                                        GST_SEEK_TYPE_NONE, -1);
    return send_seek(&seek_state(h), p, seek) ? 1 : 0;
}

QVN_API int32_t qvn_seek(PQVNHandle h, int64_t position) {
    if (position == -1)
        return QVN_SEEK_INVALID;
    std::atomic_ref<uint64_t> last(h->llLast_Seek_Time);
    uint64_t seen = last.load(std::memory_order_acquire);
    uint64_t stamp;
    for (;;) {
        uint64_t now = gst_util_get_timestamp();
        if (seen != kNoTime && static_cast<int64_t>(now - seen) < QVN_SEEK_THROTTLE_NS) {
            store(h->llDesired_Position, position);
            return QVN_SEEK_THROTTLED;
        }
        // Claim the window: of two seeks racing here only the one whose stamp
        // lands first is carried out; the other sees the new stamp and throttles.
        stamp = gst_util_get_timestamp();
        if (last.compare_exchange_strong(seen, stamp, std::memory_order_acq_rel))
            break;
    }
    const uint64_t pos = static_cast<uint64_t>(position);
    QVN_LOG("Seeking to %u:%02u:%02u.%09u", static_cast<guint>(pos / 3'600'000'000'000ULL),
            static_cast<guint>((pos / 60'000'000'000ULL) % 60),
            static_cast<guint>((pos / 1'000'000'000ULL) % 60),
            static_cast<guint>(pos % 1'000'000'000ULL));
    int64_t stop = load(h->llDuration);
    // Any unknown duration (0 before one is known, -1 after a new URI, -2 while
    // it changes) means no stop: the framework refuses a seek that stops at 0.
    const GstSeekType stop_type = stop > 0 ? GST_SEEK_TYPE_SET : GST_SEEK_TYPE_NONE;
    if (stop <= 0)
        stop = -1;
    GstElement *p = pipeline(h);
    bool ok = false;
    if (p && !keep_while_starting(h, p, ok, [&](TAskedSeek &asked) {
            asked.seek = true;
            asked.position = position;
            asked.stop_type = stop_type;
            asked.stop = stop;
        }))
        ok = send_seek(&seek_state(h), p,
                       gst_event_new_seek(load(h->dRate), GST_FORMAT_TIME, seek_flags(),
                                          GST_SEEK_TYPE_SET, position, stop_type, stop));
    store(h->llDesired_Position, int64_t{-1});
    return ok ? 1 : 0;
}

QVN_API void qvn_set_rate(PQVNHandle h, double rate) {
    GstElement *p = pipeline(h);
    // The framework cannot build a seek at rate 0; storing it would make every
    // later seek fail too.
    if (!p || rate == 0.0)
        return;
    TSeekState *state = &seek_state(h);
    bool done = false;
    if (state->playing_rate.load() == rate) {
        store(h->dRate, rate);
    } else if (!keep_while_starting(h, p, done, [&](TAskedSeek &asked) {
                   store(h->dRate, rate);
                   asked.rate = true;
               })) {
        gint64 position = 0;
        if (!playing_position(p, GST_FORMAT_TIME, &position))
            return;
        auto event = adopt(seek_from(rate, position));
        store(h->dRate, rate);
        GstElement *sink_raw = nullptr;
        g_object_get(p, "video-sink", &sink_raw, nullptr);
        auto sink = adopt(sink_raw);
        if (sink && event)
            send_seek(state, sink.get(), event.release()); // takes the event
    }
    g_print("Current rate: %g\n", rate);
}

} // extern "C"
