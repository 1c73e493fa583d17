// The watch over the start of a file: the progress its decoders make, and
// the check that ends a start in which nothing moves.
#include "QVN_Internal.h"
#include "QVN_Ref.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <mutex>

namespace qvn {
namespace {

// A start of a file on the machine's own disk in which nothing has moved for
// this long counts as failed. A start that moves on, however slowly on a busy
// machine (a giant picture decoded and converted on a loaded processor), is
// left to finish: it feeds its decoders, or it keeps the process working.
constexpr guint kFileStartLimitS = 20;
// The processor time a process that waits on nothing but its own clock and
// window uses in that time is a fraction of this; a start still converting
// its first picture uses far more, even on a machine several times over
// loaded.
constexpr gint64 kBusyCpuUs = 2 * G_USEC_PER_SEC;

gint64 process_cpu_us() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return gint64{ts.tv_sec} * G_USEC_PER_SEC + ts.tv_nsec / 1000;
}

// Opens a new window of a start at `now`.
void begin_window(TStartProgress &progress, gint64 now) {
    progress.since.store(now, std::memory_order_relaxed);
    progress.cpu_since.store(process_cpu_us(), std::memory_order_relaxed);
}

GstPadProbeReturn note_progress(GstPad *, GstPadProbeInfo *, gpointer data) {
    static_cast<TStartProgress *>(data)->moved.store(g_get_monotonic_time(),
                                                     std::memory_order_relaxed);
    return GST_PAD_PROBE_OK;
}

void watch_decoder_input(GstBin *, GstBin *, GstElement *element, gpointer data) {
    GstElementFactory *factory = gst_element_get_factory(element);
    const char *klass =
        factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : nullptr;
    if (!klass || !std::strstr(klass, "Decoder"))
        return;
    if (auto pad = adopt(gst_element_get_static_pad(element, "sink")))
        gst_pad_add_probe(pad.get(),
                          static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                       GST_PAD_PROBE_TYPE_BUFFER_LIST),
                          note_progress, data, nullptr);
}

// Checks a start each second. A file can fail inside its start so that the
// framework never says so: a demultiplexer that gives up on a file cut short
// in the moment the decoding part is still setting it going has its error
// swallowed with it, and the player then waits for ever, not playing and
// saying nothing. Such a start is ended with an error of its own.
gboolean file_start_overdue(gpointer data) {
    auto h = static_cast<PQVNHandle>(data);
    GstElement *p = pipeline(h);
    TStartProgress *progress = p ? &playback(h)->start : nullptr;
    GstState current = GST_STATE_VOID_PENDING, pending = GST_STATE_VOID_PENDING;
    if (!progress || load(h->eTarget_State) < QVN_STATE_PAUSED ||
        gst_element_get_state(p, &current, &pending, 0) != GST_STATE_CHANGE_ASYNC ||
        current > GST_STATE_READY)
        return G_SOURCE_REMOVE;
    const gint64 now = g_get_monotonic_time();
    const gint64 last = std::max(progress->since.load(std::memory_order_relaxed),
                                 progress->moved.load(std::memory_order_relaxed));
    if (now - last < gint64{kFileStartLimitS} * G_USEC_PER_SEC)
        return G_SOURCE_CONTINUE;
    if (process_cpu_us() - progress->cpu_since.load(std::memory_order_relaxed) >= kBusyCpuUs) {
        begin_window(*progress, now);
        return G_SOURCE_CONTINUE;
    }
    QVN_ERROR("the file did not start: nothing moved for %u s", kFileStartLimitS);
    auto error = adopt(g_error_new(GST_STREAM_ERROR, GST_STREAM_ERROR_FAILED,
                                   "The file did not start within %u s", kFileStartLimitS));
    gst_element_post_message(
        p, gst_message_new_error(GST_OBJECT(p), error.get(), "no picture, sound or error came"));
    return G_SOURCE_REMOVE;
}

} // namespace

// The decoders' probes note their progress in the handle's record, which
// outlives the player they live in.
void watch_start_progress(PQVNHandle h, GstElement *player) {
    g_signal_connect(player, "deep-element-added", G_CALLBACK(watch_decoder_input),
                     &playback(h)->start);
}

// Drops the check of the previous start, and arms one for a start of a file.
// The check runs on the loop, which holds the handle while it runs.
void watch_file_start(PQVNHandle h, GstElement *p, bool starting) {
    std::lock_guard lock(playback(h)->loop_mutex);
    auto loop = static_cast<GMainLoop *>(load(h->pMainloop));
    if (!loop)
        return;
    GMainContext *context = g_main_loop_get_context(loop);
    while (GSource *old = g_main_context_find_source_by_user_data(context, h))
        g_source_destroy(old);
    if (!starting)
        return;
    TStartProgress &progress = playback(h)->start;
    // The player's "uri" names the media it takes next, and is empty once a
    // start has taken it.
    gchar *uri_raw = nullptr;
    g_object_get(p, "current-uri", &uri_raw, nullptr);
    if (!uri_raw)
        g_object_get(p, "uri", &uri_raw, nullptr);
    auto uri = adopt(uri_raw);
    if (!uri || !g_str_has_prefix(uri.get(), "file:"))
        return;
    begin_window(progress, g_get_monotonic_time());
    progress.moved.store(0, std::memory_order_relaxed);
    auto timer = adopt(g_timeout_source_new_seconds(1));
    g_source_set_callback(timer.get(), file_start_overdue, h, nullptr);
    g_source_attach(timer.get(), context);
}

} // namespace qvn
