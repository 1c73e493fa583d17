// The player's bus messages the engine handles itself: the playback mark
// and the errors passed on to the caller.
#include "QVN_Internal.h"
#include "QVN_Ref.h"

namespace qvn {

// Marks where the messages of what the player does next begin: at the end of
// a stop, and again as a start from a stop begins. A message made before the
// mark belongs to a playback that was stopped.
void mark_playback(PQVNHandle h) {
    playback(h)->playback_mark.store(gst_util_seqnum_next());
}

// Every error the player reports goes into the engine's log, with the element
// that raised it: the caller's reaction (a stop, an engine restart) alone does
// not say what went wrong. Once the player has been stopped, an error of a
// stopped playback is not passed on, as the caller would take it for the next
// file's failure: one that reaches the loop while the player stands stopped,
// and one made before the current start began (an element failing as it was
// taken down, or a demuxer that the stop's tear-down raced failing just after
// it), which often reaches the loop once the next file has started.
void dispatch_error(GstBus *bus, GstMessage *message, gpointer data) {
    auto h = static_cast<PQVNHandle>(data);
    GstElement *p = pipeline(h);
    const guint32 mark = p ? playback(h)->playback_mark.load() : 0;
    const char *stale = nullptr;
    if (mark && static_cast<gint32>(gst_message_get_seqnum(message) - mark) < 0)
        stale = "raised before the current playback began";
    else if (mark && load(h->eTarget_State) == QVN_STATE_READY)
        stale = "raised while stopped";
    GError *error_raw = nullptr;
    gchar *debug_raw = nullptr;
    gst_message_parse_error(message, &error_raw, &debug_raw);
    auto error = adopt(error_raw);
    auto debug = adopt(debug_raw);
    QVN_LOG("Error from %s: %s (%s)%s%s%s", GST_MESSAGE_SRC_NAME(message),
            error ? error->message : "unknown", debug ? debug.get() : "", stale ? "; " : "",
            stale ? stale : "", stale ? ", not passed on" : "");
    if (!stale && h->error_cb)
        h->error_cb(bus, message, h->pCallbackData);
}

} // namespace qvn
