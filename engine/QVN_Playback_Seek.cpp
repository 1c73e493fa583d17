// A seek asked while a file is still starting. Until the player's first
// preroll has ended, its streams are not all linked to its sinks: the
// framework refuses the seek, and the part of the player that already took
// its flush can be left waiting for data that never comes, so the start
// stalls. A user who opens a file and at once presses a seek key expects the
// seek, so it is kept and carried out, on the loop, when the start ends.
#include "QVN_Internal.h"

#include <mutex>
#include <utility>

namespace qvn {
namespace {

struct TKeptSeek {
    std::mutex m;
    GstEvent *event = nullptr;

    ~TKeptSeek() {
        if (event)
            gst_event_unref(event);
    }
    GstEvent *take() {
        std::lock_guard lock(m);
        return std::exchange(event, nullptr);
    }
    void keep(GstEvent *seek) {
        std::lock_guard lock(m);
        if (event)
            gst_event_unref(event);
        event = seek;
    }
};

GQuark kept_seek_quark() {
    static const GQuark quark = qvn::quark("qvn-kept-seek");
    return quark;
}

TKeptSeek *kept_seek(GstElement *player) {
    return static_cast<TKeptSeek *>(g_object_get_qdata(G_OBJECT(player), kept_seek_quark()));
}

// Still on its way up from a stop to its first preroll. A player that lost
// its preroll to an earlier seek is past its start and takes seeks as usual.
bool starting(GstElement *player) {
    GstState current = GST_STATE_VOID_PENDING, pending = GST_STATE_VOID_PENDING;
    return gst_element_get_state(player, &current, &pending, 0) == GST_STATE_CHANGE_ASYNC &&
           current <= GST_STATE_READY && pending >= GST_STATE_PAUSED;
}

void carry_out_kept_seek(GstBus *, GstMessage *message, gpointer data) {
    auto *player = static_cast<GstElement *>(data);
    // The end of an earlier start, still queued, leaves a seek of the start
    // under way where it is.
    if (GST_MESSAGE_SRC(message) != GST_OBJECT(player) || starting(player))
        return;
    TKeptSeek *kept = kept_seek(player);
    if (GstEvent *seek = kept ? kept->take() : nullptr) {
        QVN_LOG("Carrying out the seek asked while the file started");
        gst_element_send_event(player, seek);
    }
}

} // namespace

void keep_seeks_for_start(GstElement *player, GstBus *bus) {
    g_object_set_qdata_full(G_OBJECT(player), kept_seek_quark(), new TKeptSeek,
                            [](gpointer data) { delete static_cast<TKeptSeek *>(data); });
    g_signal_connect(bus, "message::async-done", G_CALLBACK(carry_out_kept_seek), player);
}

bool keep_seek_while_starting(GstElement *player, GstEvent *seek) {
    TKeptSeek *kept = kept_seek(player);
    if (!kept || !starting(player))
        return false;
    kept->keep(seek);
    if (starting(player))
        return true;
    // The start ended meanwhile, perhaps before the seek was kept: unless the
    // loop has taken it already, it goes now. A later seek that replaced it
    // goes in its place.
    GstEvent *kept_now = kept->take();
    if (kept_now == seek)
        return false;
    if (kept_now)
        gst_element_send_event(player, kept_now);
    return true;
}

void drop_kept_seek(GstElement *player) {
    TKeptSeek *kept = kept_seek(player);
    if (GstEvent *seek = kept ? kept->take() : nullptr)
        gst_event_unref(seek);
}

} // namespace qvn
