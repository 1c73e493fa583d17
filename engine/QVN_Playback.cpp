// The engine handle, the playback pipeline with its private main loop, and
// playback control.
#include "QVN_Internal.h"
#include "QVN_Ref.h"

#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unordered_set>

extern "C" {
const char QvnkitVersionString[] = "@(#)PROGRAM:Qvnkit  PROJECT:Qvnkit-1\n";
const double QvnkitVersionNumber = 1.0;
}

namespace qvn {
namespace {

GstDebugCategory *g_category = nullptr;
std::once_flag g_category_once;

// Handles whose loop was asked to quit, so a request that comes before the
// loop runs is not lost. The mutex also orders quit requests against the loop
// being released at the end of qvn_main_loop.
std::mutex g_loop_mutex;
std::unordered_set<PQVNHandle> g_quit_requested;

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

// The current window of a start (when it began, and the process's processor
// time then), and when data last went into one of its decoders. Kept on the
// player, which the decoders live in.
struct TStartProgress {
    std::atomic<gint64> since{0};
    std::atomic<gint64> cpu_since{0};
    std::atomic<gint64> moved{0};

    void begin_window(gint64 now) {
        since.store(now, std::memory_order_relaxed);
        cpu_since.store(process_cpu_us(), std::memory_order_relaxed);
    }
};

GQuark start_progress_quark() {
    static const GQuark quark = qvn::quark("qvn-start-progress");
    return quark;
}

TStartProgress *start_progress(GstElement *p) {
    return static_cast<TStartProgress *>(g_object_get_qdata(G_OBJECT(p), start_progress_quark()));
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
    TStartProgress *progress = p ? start_progress(p) : nullptr;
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
        progress->begin_window(now);
        return G_SOURCE_CONTINUE;
    }
    QVN_ERROR("the file did not start: nothing moved for %u s", kFileStartLimitS);
    GError *error = g_error_new(GST_STREAM_ERROR, GST_STREAM_ERROR_FAILED,
                                "The file did not start within %u s", kFileStartLimitS);
    gst_element_post_message(
        p, gst_message_new_error(GST_OBJECT(p), error, "no picture, sound or error came"));
    g_error_free(error);
    return G_SOURCE_REMOVE;
}

// Made once with the player, which keeps it for its decoders' probes.
void watch_start_progress(GstElement *player) {
    auto *progress = new TStartProgress;
    g_object_set_qdata_full(G_OBJECT(player), start_progress_quark(), progress,
                            [](gpointer data) { delete static_cast<TStartProgress *>(data); });
    g_signal_connect(player, "deep-element-added", G_CALLBACK(watch_decoder_input), progress);
}

GQuark playback_seqnum_quark() {
    static const GQuark quark = qvn::quark("qvn-playback-seqnum");
    return quark;
}

// Marks where the messages of what the player does next begin: at the end of
// a stop, and again as a start from a stop begins. A message made before the
// mark belongs to a playback that was stopped.
void mark_playback(GstElement *p) {
    g_object_set_qdata(G_OBJECT(p), playback_seqnum_quark(),
                       GUINT_TO_POINTER(gst_util_seqnum_next()));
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
    const guint32 mark =
        p ? GPOINTER_TO_UINT(g_object_get_qdata(G_OBJECT(p), playback_seqnum_quark())) : 0;
    const char *stale = nullptr;
    if (mark && static_cast<gint32>(gst_message_get_seqnum(message) - mark) < 0)
        stale = "raised before the current playback began";
    else if (mark && load(h->eTarget_State) == QVN_STATE_READY)
        stale = "raised while stopped";
    GError *error = nullptr;
    gchar *debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    QVN_LOG("Error from %s: %s (%s)%s%s%s", GST_MESSAGE_SRC_NAME(message),
            error ? error->message : "unknown", debug ? debug : "", stale ? "; " : "",
            stale ? stale : "", stale ? ", not passed on" : "");
    g_clear_error(&error);
    g_free(debug);
    if (!stale && h->error_cb)
        h->error_cb(bus, message, h->pCallbackData);
}

// Drops the check of the previous start, and arms one for a start of a file.
// The check runs on the loop, which holds the handle while it runs.
void watch_file_start(PQVNHandle h, GstElement *p, bool starting) {
    std::lock_guard lock(g_loop_mutex);
    auto loop = static_cast<GMainLoop *>(load(h->pMainloop));
    if (!loop)
        return;
    GMainContext *context = g_main_loop_get_context(loop);
    while (GSource *old = g_main_context_find_source_by_user_data(context, h))
        g_source_destroy(old);
    TStartProgress *progress = start_progress(p);
    if (!starting || !progress)
        return;
    // The player's "uri" names the media it takes next, and is empty once a
    // start has taken it.
    gchar *uri = nullptr;
    g_object_get(p, "current-uri", &uri, nullptr);
    if (!uri)
        g_object_get(p, "uri", &uri, nullptr);
    const bool file = uri && g_str_has_prefix(uri, "file:");
    g_free(uri);
    if (!file)
        return;
    progress->begin_window(g_get_monotonic_time());
    progress->moved.store(0, std::memory_order_relaxed);
    GSource *timer = g_timeout_source_new_seconds(1);
    g_source_set_callback(timer, file_start_overdue, h, nullptr);
    g_source_attach(timer, context);
    g_source_unref(timer);
}

void set_state(PQVNHandle h, int32_t target, GstState state) {
    const bool from_stop = load(h->eTarget_State) <= QVN_STATE_READY;
    store(h->eTarget_State, target);
    GstElement *p = pipeline(h);
    if (state >= GST_STATE_PAUSED)
        restore_video_output(h);
    if (p && from_stop && state >= GST_STATE_PAUSED)
        mark_playback(p);
    GstStateChangeReturn ret = p ? gst_element_set_state(p, state) : GST_STATE_CHANGE_FAILURE;
    if (p && state <= GST_STATE_READY) {
        forget_seeks_at_stop(p);
        mark_playback(p);
    }
    store(h->bLive, ret == GST_STATE_CHANGE_NO_PREROLL ? 1 : 0);
    if (p)
        watch_file_start(h, p, ret == GST_STATE_CHANGE_ASYNC && state >= GST_STATE_PAUSED);
}

// Asks the player for a time; the target is written only when it answers.
int32_t query_time(PQVNHandle h, gboolean (*query)(GstElement *, GstFormat, gint64 *),
                   int64_t *out) {
    GstElement *p = pipeline(h);
    gint64 v;
    if (!p || !query(p, GST_FORMAT_TIME, &v))
        return 0;
    if (out)
        *out = v;
    return 1;
}

// Removes the quit requests still waiting in the loop's context: the sources
// there whose callback data is the loop.
void drop_quit_sources(GMainLoop *loop) {
    GMainContext *context = g_main_loop_get_context(loop);
    while (GSource *quit = g_main_context_find_source_by_user_data(context, loop))
        g_source_destroy(quit);
}

GstElement *make_element(const char *factory, const char *name) {
    GstElement *e = gst_element_factory_make(factory, name);
    if (!e)
        QVN_ERROR("missing element factory '%s' (element '%s')", factory, name);
    return e;
}

// The GL sink works out its caps answer from the upload method it used last,
// and while another thread negotiates that method steps through its GL-memory
// candidate first. A caps query landing in that moment is answered with
// GL-memory caps only: the ARGB chain in front of the sink then resolves to
// nothing and the start fails with not-negotiated (mostly when the sink draws
// into a window handed over by the caller). So the sink's caps queries are
// answered here, the same answer every time, without the race. The caps
// actually used are still checked by the sink itself.
//
// The answer is the sink's own template at RGBA, the order its GL stage
// draws. Handed ARGB, the sink would reorder each picture with a drawing pass
// of its own into a further texture and depth buffer of the picture's size,
// which on a software renderer costs more than the rest of the playback; the
// converter in front of it reorders the bytes far more cheaply.
GstCaps *sink_caps_answer(GstElement *sink) {
    GstPadTemplate *templ = gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(sink), "sink");
    GstCaps *caps = templ ? gst_pad_template_get_caps(templ) : gst_caps_new_any();
    caps = gst_caps_make_writable(caps);
    for (guint i = 0; i < gst_caps_get_size(caps); ++i)
        gst_structure_set(gst_caps_get_structure(caps, i), "format", G_TYPE_STRING, "RGBA", nullptr);
    return gst_caps_simplify(caps);
}

GstPadProbeReturn answer_sink_caps(GstPad *, GstPadProbeInfo *info, gpointer data) {
    GstQuery *query = GST_PAD_PROBE_INFO_QUERY(info);
    if (GST_QUERY_TYPE(query) != GST_QUERY_CAPS)
        return GST_PAD_PROBE_OK;
    auto *caps = static_cast<GstCaps *>(data);
    GstCaps *filter = nullptr;
    gst_query_parse_caps(query, &filter);
    auto answer = adopt(filter ? gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST)
                               : gst_caps_ref(caps));
    gst_query_set_caps_result(query, answer.get());
    return GST_PAD_PROBE_HANDLED;
}

void steady_sink_caps(GstElement *sink) {
    if (auto pad = adopt(gst_element_get_static_pad(sink, "sink")))
        gst_pad_add_probe(pad.get(),
                          static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM |
                                                       GST_PAD_PROBE_TYPE_PUSH),
                          answer_sink_caps, sink_caps_answer(sink),
                          reinterpret_cast<GDestroyNotify>(gst_caps_unref));
}

// The sink asks everything upstream to negotiate again whenever its window
// changes size after the first picture, so it can offer text at the new
// size. Only the text overlay behind the conversion to ARGB needs that: in
// front of it the picture is fixed at ARGB and at the decoder's size whatever
// the window does. Passed on, the request would have the decoder build a new
// set of pictures while the old set is still held as reference pictures, and
// the conversion ask the sink for a new set of GL pictures, each made on the
// sink's GL thread, which just after the first picture is still busy with its
// first drawing: the pictures behind would come late and be dropped. The
// request marks a pad as it arrives there, so it is stopped where the element
// behind the conversion sends it, before it reaches the conversion at all.
GstPadProbeReturn stop_sink_reconfigure(GstPad *, GstPadProbeInfo *info, gpointer) {
    return GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_RECONFIGURE
               ? GST_PAD_PROBE_DROP
               : GST_PAD_PROBE_OK;
}

void stop_sink_reconfigure_behind(GstPad *, GstPad *peer, gpointer) {
    gst_pad_add_probe(peer, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, stop_sink_reconfigure, nullptr,
                      nullptr);
}

// The pictures the conversion writes into are the sink's GL pictures, each
// made on the sink's GL thread. The sink's pool starts with fewer than a
// playback keeps in use (the picture shown, the one drawn next, the one being
// converted), and would grow by the picture after the first, just as the
// clock starts and while the GL thread is still busy with the first drawing:
// on a software renderer the pictures behind it come late and are dropped.
// Made up front, the pool's pictures are all there before the first picture
// is shown, and it holds no more than it would grow to. Giant pictures (8K is
// 130 MB a picture), which a playback cannot show in time anyway, keep the
// sink's own count.
constexpr guint kSinkPictures = 3;
constexpr guint64 kSinkPicturesBudget = guint64{128} << 20;

GstPadProbeReturn make_sink_pictures_up_front(GstPad *, GstPadProbeInfo *info, gpointer) {
    GstQuery *query = GST_PAD_PROBE_INFO_QUERY(info);
    if (GST_QUERY_TYPE(query) != GST_QUERY_ALLOCATION || gst_query_get_n_allocation_pools(query) == 0)
        return GST_PAD_PROBE_OK;
    GstBufferPool *pool = nullptr;
    guint size = 0, min = 0, max = 0;
    gst_query_parse_nth_allocation_pool(query, 0, &pool, &size, &min, &max);
    if (min < kSinkPictures && (max == 0 || max >= kSinkPictures) &&
        guint64{size} * kSinkPictures <= kSinkPicturesBudget)
        gst_query_set_nth_allocation_pool(query, 0, pool, size, kSinkPictures, max);
    if (pool)
        gst_object_unref(pool);
    return GST_PAD_PROBE_OK;
}

void keep_decoder_side_on_sink_changes(GstElement *convert) {
    if (auto pad = adopt(gst_element_get_static_pad(convert, "src"))) {
        g_signal_connect(pad.get(), "linked", G_CALLBACK(stop_sink_reconfigure_behind), nullptr);
        gst_pad_add_probe(pad.get(),
                          static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM |
                                                       GST_PAD_PROBE_TYPE_PULL),
                          make_sink_pictures_up_front, nullptr, nullptr);
    }
}

// Clears the fields that point into the video chain once it is gone.
void forget_video_chain(PQVNHandle h) {
    h->pVideoScale = h->pVideoFlip = h->pFilter = nullptr;
    h->pVideoConv = h->pTextSink = h->pVideoSink = nullptr;
}

// Builds the video bin: videoscale → videoflip → capsfilter(ARGB) → videoconvert
// → the subtitles' overlay → capsfilter → textoverlay → glimagesink, fed through
// a ghost pad "sink"; both overlays draw behind the flip. Returns null (and
// clears the handle's element fields) when any piece is missing or fails to link,
// so the player falls back to its own video output and nothing points at freed
// elements.
GstElement *build_video_bin(PQVNHandle h, GstElement *subtitles, GstElement *blend) {
    GstElement *elems[] = {GST_ELEMENT(h->pVideoScale), GST_ELEMENT(h->pVideoFlip),
                           GST_ELEMENT(h->pFilter),     GST_ELEMENT(h->pVideoConv),
                           subtitles,                   blend,
                           GST_ELEMENT(h->pTextSink),   GST_ELEMENT(h->pVideoSink)};
    bool complete = true;
    for (GstElement *e : elems)
        complete = complete && e;
    if (!complete) {
        for (GstElement *e : elems)
            if (e)
                gst_object_unref(gst_object_ref_sink(e));
        forget_video_chain(h);
        QVN_ERROR("video bin not built: an element is missing");
        return nullptr;
    }

    // A flip made at its identity method still copies every frame; switching
    // the method once makes it pass buffers through untouched until a real
    // rotation is asked for.
    g_object_set(h->pVideoFlip, "method", 1, nullptr);
    g_object_set(h->pVideoFlip, "method", 0, nullptr);
    steady_sink_caps(GST_ELEMENT(h->pVideoSink));
    keep_decoder_side_on_sink_changes(GST_ELEMENT(h->pVideoConv));
    bound_picture_size(elems[0]);

    GstElement *bin = gst_bin_new("video");
    for (GstElement *e : elems)
        gst_bin_add(GST_BIN(bin), e);
    bool linked = true;
    for (size_t i = 0; i + 1 < G_N_ELEMENTS(elems); ++i) {
        if (!gst_element_link(elems[i], elems[i + 1])) {
            QVN_ERROR("cannot link '%s' to '%s'", GST_ELEMENT_NAME(elems[i]),
                      GST_ELEMENT_NAME(elems[i + 1]));
            linked = false;
        }
    }
    if (GstCaps *caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "ARGB",
                                            nullptr)) {
        g_object_set(h->pFilter, "caps", caps, nullptr);
        gst_caps_unref(caps);
    }
    auto pad = adopt(gst_element_get_static_pad(elems[0], "sink"));
    GstPad *ghost = gst_ghost_pad_new("sink", pad.get());
    gst_pad_set_active(ghost, TRUE);
    gst_element_add_pad(bin, ghost);
    if (!linked) {
        gst_object_unref(gst_object_ref_sink(bin));
        forget_video_chain(h);
        return nullptr;
    }
    return bin;
}

} // namespace

GstDebugCategory *debug_category() { return g_category; }

bool resend_from_position(PQVNHandle h, bool playing) {
    GstElement *p = pipeline(h);
    if (!p || load(h->bLive))
        return false;
    GstState current = GST_STATE_VOID_PENDING, pending = GST_STATE_VOID_PENDING;
    const GstStateChangeReturn settled = gst_element_get_state(p, &current, &pending, 0);
    // A playing player still taking up the last flush counts as playing:
    // several changes in a row each reach what is queued.
    const bool resuming = playing && settled == GST_STATE_CHANGE_ASYNC &&
                          current == GST_STATE_PAUSED && pending == GST_STATE_PLAYING;
    if (settled != GST_STATE_CHANGE_SUCCESS && !resuming)
        return false;
    if (current != GST_STATE_PAUSED && !(playing && current == GST_STATE_PLAYING))
        return false;
    gint64 position = 0;
    if (!gst_element_query_position(p, GST_FORMAT_TIME, &position) || position < 0)
        return false;
    const double rate = load(h->dRate);
    return gst_element_send_event(p, seek_from(rate != 0.0 ? rate : 1.0, position));
}

} // namespace qvn

using namespace qvn;

extern "C" {

QVN_API PQVNHandle qvn_init(void) {
    auto h = static_cast<PQVNHandle>(g_malloc0_n(1, sizeof(TQVNHandle)));
    h->llDesired_Position = -1;
    h->llLast_Seek_Time = kNoTime;
    h->dRate = 1.0;
    // The framework first, so the category and the first log line find the
    // debug system set up; a repeated initialisation is harmless.
    gst_init(nullptr, nullptr);
    std::call_once(g_category_once, [] {
        g_category = _gst_debug_category_new("Qvnkit", 0, "Core Qvnkit");
    });
    gst_debug_set_threshold_for_name("Qvnkit", GST_LEVEL_DEBUG);
    QVN_LOG("Created LPQVNHANDLE at %p", h);
    return h;
}

QVN_API int32_t qvn_version(PQVNHandle h) {
    if (!h)
        return 0;
    TQVNVersion &v = h->stVersion;
    guint major, minor, micro, nano;
    gst_version(&major, &minor, &micro, &nano);
    // Micro before minor: the player reads the words in this order.
    v.nMajor = major;
    v.nMinor = micro;
    v.nMicro = minor;
    v.nNano = nano;
    return 1;
}

QVN_API void qvn_close(PQVNHandle h) {
    if (!h)
        return;
    QVN_LOG("Freeing CustomData at %p", h);
    {
        std::lock_guard lock(g_loop_mutex);
        g_quit_requested.erase(h);
    }
    // References the loop's end did not release (a handle closed without its
    // loop having run, or a probe still installed).
    subtitle_remove_probe(h);
    if (GstElement *p = pipeline(h)) {
        gst_element_set_state(p, GST_STATE_NULL);
        release_video_output(h);
        gst_object_unref(p);
    }
    if (h->pMainloop)
        g_main_loop_unref(static_cast<GMainLoop *>(h->pMainloop));
    if (h->pContext)
        g_main_context_unref(static_cast<GMainContext *>(h->pContext));
    if (h->pError)
        g_error_free(static_cast<GError *>(h->pError));
    g_free(h);
    QVN_LOG("Done finalizing");
}

QVN_API void qvn_set_callback(PQVNHandle h, void *user_data, qvn_message_cb error_cb,
                              qvn_message_cb eos_cb, qvn_message_cb state_changed_cb,
                              qvn_message_cb duration_cb, qvn_message_cb buffering_cb,
                              qvn_message_cb clock_lost_cb, qvn_timer_cb refresh_ui,
                              qvn_timer_cb delayed_seek_cb) {
    h->pCallbackData = user_data;
    h->error_cb = error_cb;
    h->eos_cb = eos_cb;
    h->state_changed_cb = state_changed_cb;
    h->duration_cb = duration_cb;
    h->buffering_cb = buffering_cb;
    h->clock_lost_cb = clock_lost_cb;
    h->refresh_ui = refresh_ui;
    h->delayed_seek_cb = delayed_seek_cb;
}

QVN_API void qvn_set_dot_dir(const char *dir) {
    if (dir)
        g_setenv("GST_DEBUG_DUMP_DOT_DIR", dir, TRUE);
}

QVN_API void qvn_open(PQVNHandle h) {
    QVN_LOG("Creating pipeline in CustomData at %p", h);
    GMainContext *context = g_main_context_new();
    h->pContext = context;
    g_main_context_push_thread_default(context);

    GError *error = nullptr;
    GstElement *player = gst_parse_launch("playbin", &error);
    if (player && error) {
        // A recoverable parse error still yields an element; keep it only when
        // it really is the player.
        if (!GST_IS_PIPELINE(player)) {
            gst_object_unref(gst_object_ref_sink(player));
            player = nullptr;
        }
    }
    if (!player)
        QVN_ERROR("cannot make the player 'playbin': %s", error ? error->message : "unknown");
    h->pError = error;

    h->pFilter = make_element("capsfilter", "filter");
    GstElement *subtitles = make_subtitle_overlay();
    if (!subtitles)
        QVN_ERROR("missing element factory 'textoverlay' (element 'subtitle_overlay')");
    h->pVideoScale = make_element("videoscale", "video_scale");
    h->pVideoFlip = make_element("videoflip", "video_flip");
    h->pVideoSink = make_element("glimagesink", "video_sink");
    h->pTextSink = make_element("textoverlay", "textoverlay");
    h->pVideoConv = make_element("videoconvert", "video_convert");

    GstElement *video_bin = build_video_bin(h, subtitles, make_subtitle_blend());
    // The player's text sink: its pad feeds the subtitles' overlay in the bin.
    h->pCairoOverlay = video_bin ? make_subtitle_sink(subtitles) : nullptr;

    if (!player) {
        // Nothing will own these: release them and leave the guards to act on
        // the null player.
        if (video_bin)
            gst_object_unref(gst_object_ref_sink(video_bin));
        if (h->pCairoOverlay)
            gst_object_unref(gst_object_ref_sink(GST_ELEMENT(h->pCairoOverlay)));
        h->pCairoOverlay = nullptr;
        forget_video_chain(h);
    } else {
        gst_object_ref_sink(player);
        bound_pictures_in(player);
        watch_start_progress(player);
        fit_decoder_threads_in(player);
        pin_file_sources_in(player);
        if (video_bin) {
            use_x_display(video_bin);
            g_object_set(player, "video-sink", video_bin, nullptr);
        }
        if (h->pCairoOverlay)
            g_object_set(player, "text-sink", h->pCairoOverlay, nullptr);
        g_object_set(player, "volume", h->dVolume, nullptr);
        store(h->pPipeline, static_cast<void *>(player));

        store(h->eTarget_State, int32_t{QVN_STATE_READY});
        gst_element_set_state(player, GST_STATE_READY);
        // The video output's start (the GL display, the GL library's loading)
        // is most of the first start's cost: done here, on the engine's
        // thread while the caller's window is still being made, it does not
        // hold the first play's caller. Later plays on the handle find it
        // still up (QVN_Playback_Output).
        if (video_bin && gst_element_set_state(video_bin, GST_STATE_READY) ==
                             GST_STATE_CHANGE_FAILURE)
            gst_element_set_state(video_bin, GST_STATE_NULL);

        auto bus = adopt(gst_element_get_bus(player));
        auto watch = adopt(gst_bus_create_watch(bus.get()));
        g_source_set_callback(watch.get(), G_SOURCE_FUNC(gst_bus_async_signal_func),
                              nullptr, nullptr);
        g_source_attach(watch.get(), context);
        watch_video_output(h, bus.get());
        keep_seeks_for_start(h, player, bus.get());
        end_text_with_picture(player, context);
        g_signal_connect(bus.get(), "message::error", G_CALLBACK(dispatch_error), h);

        const struct {
            const char *signal;
            qvn_message_cb cb;
        } dispatch[] = {
            {"message::eos", h->eos_cb},
            {"message::state-changed", h->state_changed_cb},
            {"message::duration-changed", h->duration_cb},
            {"message::buffering", h->buffering_cb},
            {"message::clock-lost", h->clock_lost_cb},
        };
        for (const auto &d : dispatch)
            if (d.cb) // a null handler would only earn a critical warning
                g_signal_connect(bus.get(), d.signal, G_CALLBACK(d.cb), h->pCallbackData);
    }
    if (!player)
        store(h->eTarget_State, int32_t{QVN_STATE_READY});

    // Without a callback the timer would only be dropped at its first expiry,
    // with a warning; leave it out instead.
    if (h->refresh_ui) {
        auto timer = adopt(g_timeout_source_new(250));
        g_source_set_callback(timer.get(), G_SOURCE_FUNC(h->refresh_ui), h->pCallbackData,
                              nullptr);
        g_source_attach(timer.get(), context);
    }

    QVN_LOG("Entering main loop... (CustomData:%p)", h);
    GMainLoop *loop = g_main_loop_new(context, FALSE);
    std::lock_guard lock(g_loop_mutex);
    store(h->pMainloop, static_cast<void *>(loop));
}

QVN_API void qvn_main_loop(PQVNHandle h) {
    auto loop = static_cast<GMainLoop *>(load(h->pMainloop));
    bool quit_early;
    {
        std::lock_guard lock(g_loop_mutex);
        quit_early = g_quit_requested.erase(h) > 0;
    }
    if (loop && !quit_early)
        g_main_loop_run(loop);
    QVN_LOG("Exited main loop");
    {
        std::lock_guard lock(g_loop_mutex);
        store(h->pMainloop, static_cast<void *>(nullptr));
        g_quit_requested.erase(h);
        // A quit that came after the loop returned, before the handle let go of
        // it just now, left a source that will never run. Holding the loop, and
        // through it the context, it would keep the context with its bus watch
        // and timer alive for ever. No later quit can attach one any more.
        if (loop)
            drop_quit_sources(loop);
    }
    if (loop)
        g_main_loop_unref(loop);
    if (auto context = static_cast<GMainContext *>(h->pContext)) {
        g_main_context_pop_thread_default(context);
        // Sources still attached (the bus watch, the timer) keep nothing alive
        // once the context is gone.
        g_main_context_unref(context);
        h->pContext = nullptr;
    }
    store(h->eTarget_State, int32_t{QVN_STATE_NULL});
    subtitle_remove_probe(h);
    if (GstElement *p = pipeline(h)) {
        gst_element_set_state(p, GST_STATE_NULL);
        release_video_output(h);
        store(h->pPipeline, static_cast<void *>(nullptr));
        h->pCairoOverlay = nullptr;
        forget_video_chain(h);
        gst_object_unref(p);
    }
}

QVN_API void qvn_quit_main_loop(PQVNHandle h) {
    if (!h)
        return;
    std::lock_guard lock(g_loop_mutex);
    auto loop = static_cast<GMainLoop *>(load(h->pMainloop));
    if (!loop) {
        // Not opened yet: the loop returns as soon as it is started.
        g_quit_requested.insert(h);
        return;
    }
    // Quit from inside the loop's own context, so a request made before the
    // loop runs (or from any thread) takes effect once it does.
    GSource *idle = g_idle_source_new();
    g_source_set_priority(idle, G_PRIORITY_HIGH);
    g_source_set_callback(
        idle,
        [](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop *>(data));
            return G_SOURCE_REMOVE;
        },
        g_main_loop_ref(loop), reinterpret_cast<GDestroyNotify>(g_main_loop_unref));
    g_source_attach(idle, g_main_loop_get_context(loop));
    g_source_unref(idle);
}

QVN_API void qvn_set_uri(PQVNHandle h, const char *uri) {
    GstElement *p = pipeline(h);
    if (!p)
        return;
    if (uri) {
        QVN_LOG("Setting URI to %s", uri);
        g_object_set(p, "uri", uri, nullptr);
    }
    store(h->llDuration, int64_t{-1});
}

QVN_API void qvn_play(PQVNHandle h) {
    QVN_LOG("Setting state to PLAYING");
    set_state(h, QVN_STATE_PLAYING, GST_STATE_PLAYING);
}

QVN_API void qvn_pause(PQVNHandle h) {
    QVN_LOG("Setting state to PAUSED");
    set_state(h, QVN_STATE_PAUSED, GST_STATE_PAUSED);
}

QVN_API void qvn_stop(PQVNHandle h) {
    QVN_LOG("Setting state to STOP");
    subtitle_remove_probe(h);
    // After a failed start the player may already count as READY while its
    // source part still runs with the old media, and the next start would fail
    // on that. Bring such a player down all the way first; it keeps its URI and
    // elements either way.
    if (GstElement *p = pipeline(h)) {
        GstState current, pending;
        if (gst_element_get_state(p, &current, &pending, 0) == GST_STATE_CHANGE_FAILURE)
            gst_element_set_state(p, GST_STATE_NULL);
    }
    set_state(h, QVN_STATE_READY, GST_STATE_READY);
    park_video_output(h);
}

QVN_API int32_t qvn_query_position(PQVNHandle h, int64_t *position) {
    return query_time(h, gst_element_query_position, position);
}

QVN_API int32_t qvn_query_duration(PQVNHandle h, int64_t *duration) {
    return query_time(h, gst_element_query_duration, duration);
}

} // extern "C"
