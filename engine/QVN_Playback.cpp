// The engine handle, the playback pipeline with its private main loop, and
// playback control.
#include "QVN_Internal.h"
#include "QVN_Ref.h"

#include <mutex>
#include <new>
#include <utility>

extern "C" {
const char QvnkitVersionString[] = "@(#)PROGRAM:Qvnkit  PROJECT:Qvnkit-1\n";
const double QvnkitVersionNumber = 1.0;
}

namespace qvn {
namespace {

GstDebugCategory *g_category = nullptr;
std::once_flag g_category_once;

void set_state(PQVNHandle h, int32_t target, GstState state) {
    const bool from_stop = load(h->eTarget_State) <= QVN_STATE_READY;
    store(h->eTarget_State, target);
    GstElement *p = pipeline(h);
    if (state >= GST_STATE_PAUSED)
        restore_video_output(h);
    if (p && from_stop && state >= GST_STATE_PAUSED)
        mark_playback(h);
    GstStateChangeReturn ret = p ? gst_element_set_state(p, state) : GST_STATE_CHANGE_FAILURE;
    if (p && state <= GST_STATE_READY) {
        forget_seeks_at_stop(h);
        mark_playback(h);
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

// Runs `func` once inside the loop's own context, from whichever thread
// asks, once the loop gets to it; a loop that ends first takes it unrun.
void run_on_loop(GMainLoop *loop, gint priority, GSourceFunc func, gpointer data,
                 GDestroyNotify destroy) {
    auto idle = adopt(g_idle_source_new());
    g_source_set_priority(idle.get(), priority);
    g_source_set_callback(idle.get(), func, data, destroy);
    g_source_attach(idle.get(), g_main_loop_get_context(loop));
}

GstElement *make_element(const char *factory, const char *name) {
    GstElement *e = gst_element_factory_make(factory, name);
    if (!e)
        QVN_ERROR("missing element factory '%s' (element '%s')", factory, name);
    return e;
}

// The player, or null; a parse error is kept on the handle either way.
GstElement *make_player(PQVNHandle h) {
    GError *error = nullptr;
    GstElement *player = gst_parse_launch("playbin", &error);
    if (player && error) {
        // A recoverable parse error still yields an element; keep it only when
        // it really is the player.
        if (!GST_IS_PIPELINE(player)) {
            drop_floating(player);
            player = nullptr;
        }
    }
    if (!player)
        QVN_ERROR("cannot make the player 'playbin': %s", error ? error->message : "unknown");
    h->pError = error;
    return player;
}

// The video chain's elements, kept on the handle, and the video bin built
// from them (null when it cannot be), with the text sink that feeds its
// subtitles' overlay.
GstElement *make_video_output(PQVNHandle h) {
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
    return video_bin;
}

// Without a player nothing will own the video output: released, it leaves
// the guards to act on the null player.
void drop_video_output(PQVNHandle h, GstElement *video_bin) {
    if (video_bin)
        drop_floating(video_bin);
    if (h->pCairoOverlay)
        drop_floating(h->pCairoOverlay);
    h->pCairoOverlay = nullptr;
    forget_video_chain(h);
}

// Gives the player the engine's watches and outputs, keeps it on the handle
// and takes it, with its video output, to READY.
void set_up_player(PQVNHandle h, GstElement *player, GstElement *video_bin) {
    gst_object_ref_sink(player);
    bound_pictures_in(player);
    watch_start_progress(h, player);
    fit_decoder_threads_in(player);
    pin_file_sources_in(player);
    if (video_bin) {
        use_x_display(h, GST_ELEMENT(h->pVideoSink), static_cast<GMainContext *>(h->pContext));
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
}

// Dispatches the player's bus on the engine's loop, to the engine's own
// handlers and to the caller's.
void watch_player_bus(PQVNHandle h, GstElement *player, GMainContext *context) {
    auto bus = adopt(gst_element_get_bus(player));
    auto watch = adopt(gst_bus_create_watch(bus.get()));
    g_source_set_callback(watch.get(), G_SOURCE_FUNC(gst_bus_async_signal_func),
                          nullptr, nullptr);
    g_source_attach(watch.get(), context);
    watch_video_output(h, bus.get());
    keep_seeks_for_start(h, bus.get());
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

// Without a callback the timer would only be dropped at its first expiry,
// with a warning; it is left out then.
void add_refresh_timer(PQVNHandle h, GMainContext *context) {
    if (!h->refresh_ui)
        return;
    auto timer = adopt(g_timeout_source_new(250));
    g_source_set_callback(timer.get(), G_SOURCE_FUNC(h->refresh_ui), h->pCallbackData, nullptr);
    g_source_attach(timer.get(), context);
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
    if (!playing_position(p, GST_FORMAT_TIME, &position) || position < 0)
        return false;
    const double rate = load(h->dRate);
    return gst_element_send_event(p, seek_from(rate != 0.0 ? rate : 1.0, position));
}

void redraw_picture_soon(PQVNHandle h) {
    if (!h)
        return;
    // Under the loop's lock: a loop that ends takes its sources, this one
    // unrun, with its context, before the handle can go.
    std::lock_guard lock(playback(h)->loop_mutex);
    auto *loop = static_cast<GMainLoop *>(load(h->pMainloop));
    if (!loop)
        return;
    run_on_loop(
        loop, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            redraw_picture(static_cast<PQVNHandle>(data));
            return G_SOURCE_REMOVE;
        },
        h, nullptr);
}

} // namespace qvn

using namespace qvn;

extern "C" {

QVN_API PQVNHandle qvn_init(void) {
    // GLib's allocator gives the alignment the shared fields' load and store
    // rely on; the record's members are built in place.
    PQVNHandle h = &(new (g_malloc0_n(1, sizeof(TQVNPlayback))) TQVNPlayback)->pub;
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
    // References the loop's end did not release (a handle closed without its
    // loop having run, or a probe still installed).
    subtitle_remove_probe(h);
    if (auto player = adopt(pipeline(h))) {
        gst_element_set_state(player.get(), GST_STATE_NULL);
        release_video_output(h);
    }
    if (h->pMainloop)
        g_main_loop_unref(static_cast<GMainLoop *>(h->pMainloop));
    if (h->pContext)
        g_main_context_unref(static_cast<GMainContext *>(h->pContext));
    if (h->pError)
        g_error_free(static_cast<GError *>(h->pError));
    playback(h)->~TQVNPlayback();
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

    GstElement *player = make_player(h);
    GstElement *video_bin = make_video_output(h);
    if (player) {
        set_up_player(h, player, video_bin);
        watch_player_bus(h, player, context);
    } else {
        drop_video_output(h, video_bin);
        store(h->eTarget_State, int32_t{QVN_STATE_READY});
    }
    add_refresh_timer(h, context);

    QVN_LOG("Entering main loop... (CustomData:%p)", h);
    GMainLoop *loop = g_main_loop_new(context, FALSE);
    std::lock_guard lock(playback(h)->loop_mutex);
    store(h->pMainloop, static_cast<void *>(loop));
}

QVN_API void qvn_main_loop(PQVNHandle h) {
    // The handle's reference, let go of once the loop has ended.
    auto loop = adopt(static_cast<GMainLoop *>(load(h->pMainloop)));
    TQVNPlayback *record = playback(h);
    bool quit_early;
    {
        std::lock_guard lock(record->loop_mutex);
        quit_early = std::exchange(record->quit_requested, false);
    }
    if (loop && !quit_early)
        g_main_loop_run(loop.get());
    QVN_LOG("Exited main loop");
    {
        std::lock_guard lock(record->loop_mutex);
        store(h->pMainloop, static_cast<void *>(nullptr));
        record->quit_requested = false;
        // A quit that came after the loop returned, before the handle let go of
        // it just now, left a source that will never run. Holding the loop, and
        // through it the context, it would keep the context with its bus watch
        // and timer alive for ever. No later quit can attach one.
        if (loop)
            drop_quit_sources(loop.get());
    }
    loop.reset();
    // Sources still attached (the bus watch, the timer) keep nothing alive
    // once the context is gone.
    if (auto context = adopt(static_cast<GMainContext *>(std::exchange(h->pContext, nullptr))))
        g_main_context_pop_thread_default(context.get());
    store(h->eTarget_State, int32_t{QVN_STATE_NULL});
    subtitle_remove_probe(h);
    if (auto player = adopt(pipeline(h))) {
        gst_element_set_state(player.get(), GST_STATE_NULL);
        release_video_output(h);
        store(h->pPipeline, static_cast<void *>(nullptr));
        h->pCairoOverlay = nullptr;
        forget_video_chain(h);
    }
}

QVN_API void qvn_quit_main_loop(PQVNHandle h) {
    if (!h)
        return;
    TQVNPlayback *record = playback(h);
    std::lock_guard lock(record->loop_mutex);
    auto loop = static_cast<GMainLoop *>(load(h->pMainloop));
    if (!loop) {
        // Not opened yet: the loop returns as soon as it is started.
        record->quit_requested = true;
        return;
    }
    // Quit from inside the loop's own context, so a request made before the
    // loop runs (or from any thread) takes effect once it does.
    run_on_loop(
        loop, G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop *>(data));
            return G_SOURCE_REMOVE;
        },
        g_main_loop_ref(loop), reinterpret_cast<GDestroyNotify>(g_main_loop_unref));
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
    return query_time(h, playing_position, position);
}

QVN_API int32_t qvn_query_duration(PQVNHandle h, int64_t *duration) {
    return query_time(h, gst_element_query_duration, duration);
}

} // extern "C"
