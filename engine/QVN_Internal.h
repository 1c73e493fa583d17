// Shared inside the engine library only: the call log, the handle's private
// record, tear-free access to the handle's shared fields, and the hooks one
// playback unit offers another.
#pragma once

#include "QVN_DisplayEvents.h"
#include "QVN_Ref.h"
#include "qvnkit.h"

#include <gst/gst.h>

typedef struct _GdkPixbuf GdkPixbuf;

#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

namespace qvn {

GstDebugCategory *debug_category();

// A quark for the engine's own object data. GLib's quark table outlives this
// library, which the player unloads with its window, so the name is copied
// into it rather than left pointing into our data.
inline GQuark quark(const char *name) { return g_quark_from_string(name); }

// Fields written on one thread and read on another (the player's threads, the
// engine thread, streaming threads) go through these so they never tear.
// The handle comes from g_malloc (16-aligned) and the fields are 8-aligned.
template <typename T>
inline T load(T &field) {
    return std::atomic_ref<T>(field).load(std::memory_order_acquire);
}
template <typename T>
inline void store(T &field, T value) {
    std::atomic_ref<T>(field).store(value, std::memory_order_release);
}

// How far the current start of a file has come (QVN_Playback_StartWatch): when
// its window began, the process's processor time then, and when data last
// went into one of the player's decoders.
struct TStartProgress {
    std::atomic<gint64> since{0};
    std::atomic<gint64> cpu_since{0};
    std::atomic<gint64> moved{0};
};

// A seek or rate asked while a file starts (QVN_Playback_Seek). The seek is
// built when it is carried out, at the rate the player has then.
struct TAskedSeek {
    bool seek = false;
    int64_t position = 0;
    GstSeekType stop_type = GST_SEEK_TYPE_NONE;
    int64_t stop = -1;
    bool rate = false;
};

// The player's seeks: the rate it plays at (the normal rate from each start),
// and what was asked while a file started, under `m`.
struct TSeekState {
    std::atomic<double> playing_rate{1.0};
    std::mutex m;
    TAskedSeek asked;
};

// Where the video chain scales its pictures to (QVN_ViewFit), for the chain
// the handle built: the caller's view and its size, the picture's size and
// aspect, the size the filter holds, and the last picture before the
// scaling, under `mutex`.
struct TViewFit {
    std::mutex mutex;
    GstElement *filter = nullptr; // null: no chain to fit
    GstElement *flip = nullptr;
    guintptr window = 0;          // the caller's view, an X window
    int view_w = 0, view_h = 0;   // 0: not known yet
    int in_w = 0, in_h = 0, par_n = 1, par_d = 1;
    int out_w = -1, out_h = -1;   // what the filter holds now; 0: the picture's own size
    Ref<GstSample> whole;         // the last picture before the scaling
};

// The engine's own record of a handle. The caller's handle is its first
// member, so a PQVNHandle points at the record too; qvn_init makes it and
// qvn_close frees it.
struct TQVNPlayback {
    TQVNHandle pub{};
    // Orders quit requests against the loop being made and released; a quit
    // asked before the loop runs is kept in `quit_requested`.
    std::mutex loop_mutex;
    bool quit_requested = false;
    TStartProgress start;
    // Where the messages of the current playback begin (a sequence number;
    // 0 before the first mark).
    std::atomic<guint32> playback_mark{0};
    TSeekState seeks;
    // Guards the subtitle delay probe: its pad and id change together.
    std::mutex probe_mutex;
    // A subtitle change waits for the player to settle to be sent on.
    std::atomic<bool> subtitle_resend{false};
    // The video output's watch of the player's bus, and its handler that
    // shows a parked window again at the next picture (QVN_Playback_Output).
    SignalConnection output_watch;
    SignalConnection show_again;
    TViewFit view_fit;
    // The GL display of the caller's X server, the watch of its windows'
    // events, and the handler that makes the display's contexts
    // (QVN_Playback_Display). Let go of in this order, after the player.
    Ref<GstGLDisplay> gl_display;
    std::unique_ptr<DisplayEvents> display_events;
    SignalConnection context_maker;
};
static_assert(std::is_standard_layout_v<TQVNPlayback> && offsetof(TQVNPlayback, pub) == 0,
              "the caller's handle must share its address with the record");

inline TQVNPlayback *playback(PQVNHandle h) { return reinterpret_cast<TQVNPlayback *>(h); }

inline GstElement *pipeline(PQVNHandle h) {
    return h ? GST_ELEMENT(load(h->pPipeline)) : nullptr;
}

// Removes the subtitle delay probe and drops the pad it sits on.
void subtitle_remove_probe(PQVNHandle h);

// The subtitles' overlay of the video bin (QVN_SubtitleOverlay): made in its
// style, the text sink for the player that feeds it (null when either
// cannot be made), and the overlay of a handle's video bin (a new reference,
// or null).
GstElement *make_subtitle_overlay();
// What follows the overlay: plain pictures, so the overlay draws into them.
GstElement *make_subtitle_blend();
GstElement *make_subtitle_sink(GstElement *overlay);
GstElement *subtitle_overlay(PQVNHandle h);

// Has the video sink lay its last picture out again for the view's current
// size and aspect setting and draw it, without waiting for a new frame.
void redraw_picture(PQVNHandle h);
// The same on the engine's loop, for a caller on another thread: the drawing
// waits for the sink's GL thread, which a busy machine may keep from its
// processor for a good part of a second, and the caller (the player's window)
// must not wait with it. Without a loop there is no picture to draw.
void redraw_picture_soon(PQVNHandle h);

// The GL video sink kept across stops (QVN_Playback_Output): watched on the
// player's bus from qvn_open; its window taken out of the caller's view after
// a stop; set free to follow the player at the next start; let go for real
// when the player goes.
void watch_video_output(PQVNHandle h, GstBus *bus);
void park_video_output(PQVNHandle h);
void restore_video_output(PQVNHandle h);
void release_video_output(PQVNHandle h);
// Hands the video sink a GL display of the caller's X server, whose windows
// no window manager takes and whose windows' events are read on the
// engine's loop `loop` (QVN_Playback_Display).
void use_x_display(PQVNHandle h, GstElement *sink, GMainContext *loop);

// Pictures made at the size the view shows them (QVN_ViewFit): the video
// chain of a handle scales to the view from its scaling element to its
// filter, following the view `window` the caller hands over; a capture takes
// the whole picture from before the scaling, converted to RGB, when the sink
// was shown a smaller one (null otherwise; a new reference), with the flip's
// method, by which the image made of it is turned as the shown one is.
void fit_pictures_to_view(PQVNHandle h);
void fit_view_window(PQVNHandle h, guintptr window);
GstSample *whole_picture(PQVNHandle h, GstSample *shown, int &method);
GdkPixbuf *turn_whole_picture(GdkPixbuf *image, int method);

// Has the video sink show pictures up to about a frame late, and tell the
// decoder only of lateness beyond that (QVN_SinkLateness).
void show_late_pictures(GstElement *sink);

// No seek carried out yet (the handle's last seek time).
inline constexpr uint64_t kNoTime = ~uint64_t{0};

// The flags of every seek the player makes, and a seek that plays on at `rate`
// from `position`: forwards from it, or backwards from it to the start.
GstSeekFlags seek_flags();
GstEvent *seek_from(double rate, int64_t position);

// Where the picture and the sound stand, as gst_element_query_position
// answers. The player itself answers with the furthest of its sinks, and the
// subtitles' sink runs ahead of the picture after a flush: the player has it
// never wait for a preroll, so it plays on through the flush on the running
// time it had before, lets the cues sent after it through at once and stands
// at the end of the last. The player is asked only when neither the picture
// nor the sound has a position.
gboolean playing_position(GstElement *player, GstFormat format, gint64 *position);

// Ends a subtitle stream that runs on past the picture and the sound of
// `player` once they have ended, on the engine loop of `context`
// (QVN_Playback_TextEnd).
void end_text_with_picture(GstElement *player, GMainContext *context);

// The start of a file (QVN_Playback_StartWatch): the player's decoders note
// their progress from qvn_open on. Each change of state drops the check of
// the previous start and, for a start of a file (`starting`), arms one that
// ends a start in which nothing moves with an error.
void watch_start_progress(PQVNHandle h, GstElement *player);
void watch_file_start(PQVNHandle h, GstElement *p, bool starting);

// The player's bus (QVN_Playback_Bus): marks where the messages of what the
// player does next begin, and hands the errors of the current playback to
// the caller's handler (connected with the handle as data).
void mark_playback(PQVNHandle h);
void dispatch_error(GstBus *bus, GstMessage *message, gpointer data);

// The video bin (QVN_Playback_VideoBin) built from the handle's video chain
// and the subtitles' overlay and blend, or null when a piece is missing or
// will not link; and the handle's fields into the chain cleared once the
// chain is gone.
GstElement *build_video_bin(PQVNHandle h, GstElement *subtitles, GstElement *blend);
void forget_video_chain(PQVNHandle h);

// The player's seeks (QVN_Playback_Seek): seeks and rates asked while a file
// starts are watched for on the player's bus from qvn_open and carried out
// when the start ends; a stop drops what was kept, and the next start plays
// at the normal rate.
void keep_seeks_for_start(PQVNHandle h, GstBus *bus);
void forget_seeks_at_stop(PQVNHandle h);

// Flushes what the player has queued and carries on from where it stands, so
// a setting made now (the on-screen text, the subtitle delay) reaches the very
// next picture or cue. Acts only on a player settled in pause, or with
// `playing` also in play or on its way back to play after a flush; one
// starting or pausing is about to send a new picture through anyway. True
// when the player was sent on.
bool resend_from_position(PQVNHandle h, bool playing);

// The picture's width and height named by a caps event, when it names them.
bool picture_size_of(GstEvent *caps_event, int &width, int &height);

// Refuses pictures too large to show, with an error on the bus: at the sink
// pad of `element`; at every decoder of pictures that joins `bin`.
void bound_picture_size(GstElement *element);
void bound_pictures_in(GstElement *bin);

// Sets the threads of every software video decoder that joins `bin`: as many
// as its picture needs and the process has processors for, each decoding into
// pictures of its own, or (for a look at the media that decodes a picture or
// two) one.
void fit_decoder_threads_in(GstElement *bin);
void one_decoder_thread_in(GstElement *bin);

// A "file:" URI made to name the regular file its path names now, opened
// without blocking and held on `holder` under `key` (the one held there
// before is let go), so that nothing that opens it later can wait on a pipe
// the name has turned into meanwhile; anything but a regular file gets a URI
// that fails at once, as a missing file does. Other URIs stay as they are.
std::string pin_file_uri(GObject *holder, const char *key, const char *uri);
// The same for a file source that has not started, by its location; the
// file is held as long as the source is.
void pin_file_source(GstElement *source);
// The same for every file source that joins `bin`, held until it leaves.
void pin_file_sources_in(GstElement *bin);

// Copies text into a fixed name slot, cut at a character boundary, always terminated.
void copy_name(char (&slot)[QVN_NAME_SIZE], const char *text);

} // namespace qvn

// Every call-log line names the playback unit, whichever file it is written in.
#define QVN_LOG(...)                                                                          \
    do {                                                                                      \
        GstDebugCategory *cat_ = qvn::debug_category();                                       \
        if (cat_ && G_UNLIKELY(GST_LEVEL_DEBUG <= _gst_debug_min) &&                          \
            GST_LEVEL_DEBUG <= gst_debug_category_get_threshold(cat_))                        \
            gst_debug_log(cat_, GST_LEVEL_DEBUG, "QVN_Playback", __func__, __LINE__, nullptr, \
                          __VA_ARGS__);                                                       \
    } while (0)

// Errors the engine finds while building its pipelines (missing elements,
// failed links) go to the same category at ERROR level.
#define QVN_ERROR(...)                                                                        \
    do {                                                                                      \
        GstDebugCategory *cat_ = qvn::debug_category();                                       \
        if (cat_)                                                                             \
            gst_debug_log(cat_, GST_LEVEL_ERROR, "QVN_Playback", __func__, __LINE__, nullptr, \
                          __VA_ARGS__);                                                       \
    } while (0)
