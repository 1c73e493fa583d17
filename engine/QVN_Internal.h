// Shared inside the engine library only: the call log, tear-free access to the
// handle's shared fields, and the hooks one playback unit offers another.
#pragma once

#include "qvnkit.h"

#include <gst/gst.h>

#include <atomic>
#include <cstring>
#include <string>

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

// The GL video sink kept across stops (QVN_Playback_Output): watched on the
// player's bus from qvn_open; its window taken out of the caller's view after
// a stop; set free to follow the player at the next start; let go for real
// when the player goes.
void watch_video_output(PQVNHandle h, GstBus *bus);
void park_video_output(PQVNHandle h);
void restore_video_output(PQVNHandle h);
void release_video_output(PQVNHandle h);
// Hands the video bin a GL display of the caller's X server, whose windows
// no window manager takes (QVN_Playback_Display).
void use_x_display(GstElement *video_bin);

// No seek carried out yet (the handle's last seek time).
inline constexpr uint64_t kNoTime = ~uint64_t{0};

// The flags of every seek the player makes, and a seek that plays on at `rate`
// from `position`: forwards from it, or backwards from it to the start.
GstSeekFlags seek_flags();
GstEvent *seek_from(double rate, int64_t position);

// Ends a subtitle stream that runs on past the picture and the sound of
// `player` once they have ended, on the engine loop of `context`
// (QVN_Playback_TextEnd).
void end_text_with_picture(GstElement *player, GMainContext *context);

// The player's seeks (QVN_Playback_Seek): seeks and rates asked while a file
// starts are watched for on the player's bus from qvn_open and carried out
// when the start ends; a stop drops what was kept, and the next start plays
// at the normal rate.
void keep_seeks_for_start(PQVNHandle h, GstElement *player, GstBus *bus);
void forget_seeks_at_stop(GstElement *player);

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
// as its picture needs and the process has processors for, or (for a look at
// the media that decodes a picture or two) one.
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
