/*
 * Qvnkit — the public C interface of the media engine library.
 *
 * The records below are read and written by the player through their field
 * layout, so their field order, widths and 4-byte packing are part of the
 * interface. Pointers are native. Every export has C linkage.
 */
#ifndef QVNKIT_H
#define QVNKIT_H

#include <stddef.h>
#include <stdint.h>

#if defined(QVNKIT_BUILDING)
#define QVN_API __attribute__((visibility("default")))
#else
#define QVN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- threads and ownership, for every call below ---------------------
 *
 * An engine handle lives on one thread of the caller's, the engine thread:
 * qvn_init, qvn_open and qvn_main_loop run there, in that order, and the
 * bus-message callbacks and the timer run there, inside qvn_main_loop. Once
 * qvn_open has returned, the playback calls (play, pause, stop, seek, rate,
 * queries, settings, tracks, on-screen text, window, capture) may be made
 * from any one other thread at a time; the player makes them from its
 * user-interface thread. qvn_close runs after qvn_main_loop has returned.
 * Calls that take a handle do nothing (or return 0) when it is null or its
 * pipeline could not be made.
 *
 * Strings passed in are UTF-8 and zero-terminated, and stay the caller's: the
 * engine copies what it keeps. Records returned by an _init call are the
 * caller's to give back to the matching _close call.
 *
 * Units: times and positions are signed 64-bit nanoseconds, -1 meaning none;
 * volume is 0.0 (silent) to 1.0 (full); the subtitle delay is in tenths of a
 * second; colours are 32-bit ARGB (0xAARRGGBB).
 */

/* ---- result codes ---------------------------------------------------- */
enum {
    QVN_SEEK_INVALID = -1,           /* qvn_seek: the position was -1 (none) */
    QVN_ERR_NO_FACTORY = 10000,      /* qvn_set_enable_factory: no such element factory */
    QVN_SEEK_THROTTLED = 10001,      /* qvn_seek: within QVN_SEEK_THROTTLE_NS of the last
                                        seek; only llDesired_Position was written */
    QVN_MI_URI_INVALID = 10002,      /* qvn_mediainfo_get_info: the URI cannot be read */
    QVN_MI_ERROR = 10003,            /* ...: the media could not be described, or any
                                        other failure of the call itself */
    QVN_MI_TIMEOUT = 10004,          /* ...: not described within the time-out */
    QVN_MI_BUSY = 10005,             /* ...: the describer was busy */
    QVN_MI_MISSING_PLUGINS = 10006,  /* ...: a plug-in the media needs is missing */
    QVN_MI_OTHER = 20000             /* ...: any other result of the describer */
};

/* The shortest time between two seeks that qvn_seek carries out. */
#define QVN_SEEK_THROTTLE_NS 500000000LL

/* What the handle's eTarget_State holds: the state the caller last asked the
 * playback for, numbered as the media framework numbers its states. */
enum {
    QVN_STATE_NULL = 1,    /* the loop has ended; the pipeline is gone */
    QVN_STATE_READY = 2,   /* stopped, or not yet played */
    QVN_STATE_PAUSED = 3,
    QVN_STATE_PLAYING = 4
};

/* Player flag bits read and written with qvn_get_flag / qvn_set_flag. */
enum {
    QVN_FLAG_VIDEO = 0x1, /* pictures are decoded and shown */
    QVN_FLAG_AUDIO = 0x2, /* sound is played (cleared: muted) */
    QVN_FLAG_TEXT = 0x4   /* subtitles are shown */
};

/* On-screen text placement for qvn_set_osd_init / qvn_set_osd_alignment. */
enum {
    QVN_OSD_HALIGN_LEFT = 0,
    QVN_OSD_HALIGN_CENTER = 1,
    QVN_OSD_HALIGN_RIGHT = 2
};
enum {
    QVN_OSD_VALIGN_BASELINE = 0,
    QVN_OSD_VALIGN_BOTTOM = 1,
    QVN_OSD_VALIGN_TOP = 2
};

#define QVN_NAME_ENTRIES 50
#define QVN_NAME_SIZE 50

/* Bus-message handler: (bus, message, user data). Bus and message stay owned
 * by the media framework and are valid only during the call. Typed as void*
 * so callers need no GStreamer headers. Called on the engine thread. */
typedef void (*qvn_message_cb)(void *bus, void *message, void *user_data);
/* Timer callback, on the engine thread every 250 ms: non-zero keeps the timer
 * running. */
typedef int32_t (*qvn_timer_cb)(void *user_data);

#pragma pack(push, 4)

typedef struct TQVNVersion {
    uint32_t nMajor;
    uint32_t nMinor; /* holds the framework's micro number */
    uint32_t nMicro; /* holds the framework's minor number */
    uint32_t nNano;
} TQVNVersion;

typedef struct TQVNStreamsInfo {
    int32_t nVideo;
    int32_t nAudio;
    int32_t nText;
    int32_t nCurVideo;
    int32_t nCurAudio;
    int32_t nCurText;
    char szVideoCodec[QVN_NAME_ENTRIES][QVN_NAME_SIZE];
    char szAudioCodec[QVN_NAME_ENTRIES][QVN_NAME_SIZE];
    char szAudioLang[QVN_NAME_ENTRIES][QVN_NAME_SIZE];
    char szLanguage[QVN_NAME_ENTRIES][QVN_NAME_SIZE];
} TQVNStreamsInfo;

typedef struct TQVNDecoderInfo {
    int32_t nCount;
    char szDeCoderName[QVN_NAME_ENTRIES][QVN_NAME_SIZE];
} TQVNDecoderInfo;

typedef struct TQVNHandle {
    TQVNVersion stVersion;
    TQVNStreamsInfo stStreamsInfo;
    TQVNDecoderInfo stDecoderInfo;
    void *pPipeline;
    void *pVideoFlip;
    void *pVideoScale;
    void *pVideoRate;
    void *pVideoSink;
    void *pTextSink;
    void *pCairoOverlay;
    void *pFilter;
    void *pVideoConv;
    void *pContext;
    void *pMainloop;
    int32_t eState;
    int32_t eTarget_State;
    int64_t llDuration;
    int64_t llDesired_Position;
    double dRate;
    uint64_t llLast_Seek_Time;
    int32_t bInitialized;
    int32_t bLive;
    double dVolume;
    int32_t nTextSec;
    int32_t bValid;
    uint32_t ulSubSynchdId;
    void *pSubpad;
    void *pError;
    qvn_message_cb error_cb;
    qvn_message_cb eos_cb;
    qvn_message_cb state_changed_cb;
    qvn_message_cb duration_cb;
    qvn_message_cb buffering_cb;
    qvn_message_cb clock_lost_cb;
    qvn_timer_cb refresh_ui;
    qvn_timer_cb delayed_seek_cb;
    void *pCallbackData;
} TQVNHandle, *PQVNHandle;

typedef struct TQVNVideoInfo {
    char *szCodec;
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t nDepth;
    uint32_t nFramerateNum;
    uint32_t nFramerateDenom;
    uint32_t nParNum;
    uint32_t nParDenom;
    int32_t bInterlaced;
    uint32_t nBitrate;
    uint32_t nMaxBitrate;
    int32_t bImage;
} TQVNVideoInfo;

typedef struct TQVNAudioInfo {
    char *szCodec;
    uint32_t nSampleRate;
    uint32_t nChannels;
    uint32_t nDepth;
    uint32_t nBitrate;
    uint32_t nMaxBitrate;
    char *szLangCode;
} TQVNAudioInfo;

#define QVN_MI_ENTRIES 50

typedef struct TQVNMediaInfo {
    int32_t nStreams;
    int32_t nVideo;
    int32_t nAudio;
    int32_t nSubtitle;
    char *szContainer;
    int32_t bSeekable;
    uint64_t ullDuration;
    TQVNVideoInfo stVideo;
    TQVNAudioInfo stAudio[QVN_MI_ENTRIES];
    char *szSubtitleLang[QVN_MI_ENTRIES];
} TQVNMediaInfo, *PQVNMediaInfo;

typedef struct TQVNImage {
    char *szLocation;
    char *szFileName;
    char *szType;
    int32_t nWidth;
    int32_t nHeight;
    int32_t nParNum;
    int32_t nParDenom;
    uint32_t nReserved1;
    uint32_t nReserved2;
    uint32_t nReserved3;
} TQVNImage, *PQVNImage;

#pragma pack(pop)

/* ---- library frame ---------------------------------------------------- */

/* Allocates a handle (zeroed; no desired position, rate 1.0) and sets up the
 * media framework and the "Qvnkit" log category at DEBUG. Engine thread.
 * Returns the handle, which qvn_close frees. */
QVN_API PQVNHandle qvn_init(void);
/* Writes the media framework's version into h->stVersion as major, micro,
 * minor, nano (the player shows major.minor.micro). Returns 1, or 0 for a
 * null handle. Any thread. */
QVN_API int32_t qvn_version(PQVNHandle h);
/* Tears down what qvn_main_loop's end left (a handle whose loop never ran)
 * and frees the handle. Engine thread, after qvn_main_loop has returned; the
 * handle is invalid afterwards. */
QVN_API void qvn_close(PQVNHandle h);
/* Stores the user-data pointer and the callbacks, in this order: error, end
 * of stream, state changed, duration changed, buffering, clock lost (bus
 * handlers), the 250 ms timer, and the delayed-seek slot (kept, never
 * called by the engine). Any of them may be null. Before qvn_open, on the
 * engine thread: qvn_open connects what is set then. */
QVN_API void qvn_set_callback(PQVNHandle h, void *user_data, qvn_message_cb error_cb,
                              qvn_message_cb eos_cb, qvn_message_cb state_changed_cb,
                              qvn_message_cb duration_cb, qvn_message_cb buffering_cb,
                              qvn_message_cb clock_lost_cb, qvn_timer_cb refresh_ui,
                              qvn_timer_cb delayed_seek_cb);
/* Sets GST_DEBUG_DUMP_DOT_DIR, where the media framework writes pipeline
 * graphs. Before qvn_init; the string is copied. */
QVN_API void qvn_set_dot_dir(const char *dir);

/* ---- pipeline and main loop -------------------------------------------- */

/* Builds the playback pipeline and its video chain, starts the video output
 * and makes the handle's main loop with its bus watch and timer. Engine
 * thread, once per handle, after qvn_set_callback. When the pipeline cannot
 * be made, h->pPipeline stays null and every playback call does nothing. */
QVN_API void qvn_open(PQVNHandle h);
/* Runs the handle's main loop, on which the callbacks arrive, until
 * qvn_quit_main_loop; then stops the pipeline and lets it go (eTarget_State
 * becomes QVN_STATE_NULL). Engine thread, after qvn_open. */
QVN_API void qvn_main_loop(PQVNHandle h);
/* Makes a running qvn_main_loop of this handle return, from any thread.
 * Called before the loop runs, the loop returns as soon as it starts. */
QVN_API void qvn_quit_main_loop(PQVNHandle h);

/* ---- playback control (any thread after qvn_open) ----------------------- */

/* Names the media the next start plays (a URI, copied) and forgets the known
 * duration (llDuration = -1). A null URI only forgets the duration. */
QVN_API void qvn_set_uri(PQVNHandle h, const char *uri);
/* Asks for playing / paused / stopped (eTarget_State QVN_STATE_PLAYING,
 * QVN_STATE_PAUSED, QVN_STATE_READY). They return at once: the change
 * completes on the framework's threads and is reported through the
 * state-changed callback. A live source sets h->bLive. A stop keeps the
 * video output for the next start and takes its window out of the view, so
 * the caller may destroy the view afterwards. */
QVN_API void qvn_play(PQVNHandle h);
QVN_API void qvn_pause(PQVNHandle h);
QVN_API void qvn_stop(PQVNHandle h);
/* Seeks back to the start at the normal rate. Returns 1 when the seek was
 * sent, 0 otherwise. */
QVN_API int32_t qvn_reset(PQVNHandle h);
/* Seeks to `position` (ns) at the current rate, stopping at the cached
 * duration when it is known. Returns 1 when sent (or kept for the end of a
 * start in progress), 0 when refused, QVN_SEEK_INVALID for position -1, and
 * QVN_SEEK_THROTTLED when a seek was carried out less than
 * QVN_SEEK_THROTTLE_NS before (llLast_Seek_Time, on the monotonic clock):
 * then only llDesired_Position is written and the caller seeks again later. */
QVN_API int32_t qvn_seek(PQVNHandle h, int64_t position);
/* Plays on at `rate` (1.0 normal, negative backwards) from the current
 * position; kept for the end of a start in progress. Rate 0 is ignored. */
QVN_API void qvn_set_rate(PQVNHandle h, double rate);
/* Write the current position / the duration (ns) to the pointer and return 1
 * when the framework knows it; return 0 and leave the target alone when not. */
QVN_API int32_t qvn_query_position(PQVNHandle h, int64_t *position);
QVN_API int32_t qvn_query_duration(PQVNHandle h, int64_t *duration);

/* ---- player settings and video output (any thread after qvn_open, but
 * qvn_init_volume, which comes before it) ------------------------------------ */

/* The volume (0.0-1.0) qvn_open starts the pipeline with. */
QVN_API void qvn_init_volume(PQVNHandle h, double volume);
/* The playback volume, 0.0-1.0. */
QVN_API void qvn_set_volume(PQVNHandle h, double volume);
/* Network buffering: bytes, and nanoseconds of media. */
QVN_API void qvn_set_buffer_size(PQVNHandle h, int32_t bytes);
QVN_API void qvn_set_buffer_duration(PQVNHandle h, int64_t ns);
/* Shifts sound against pictures by `ns` (positive: sound later). */
QVN_API void qvn_set_av_offset(PQVNHandle h, int64_t ns);
/* Non-zero keeps the picture's aspect ratio inside the view (bands at the
 * sides); zero stretches it to fill. Redraws the shown picture at once. */
QVN_API void qvn_set_force_aspect_ratio(PQVNHandle h, int32_t force);
/* Read / write the player flags (QVN_FLAG_...): read-modify-write to change
 * one bit. */
QVN_API void qvn_get_flag(PQVNHandle h, uint32_t *flags);
QVN_API void qvn_set_flag(PQVNHandle h, uint32_t flags);
/* Turns or mirrors the picture: the media framework's video-flip method
 * (0 none, 1 clockwise 90, 2 180, 3 counter-clockwise 90, 4 horizontal,
 * 5 vertical, ...). */
QVN_API void qvn_set_flip(PQVNHandle h, int32_t method);
/* Sets the colour-balance channel whose label contains `channel`
 * ("BRIGHTNESS", "CONTRAST", "HUE", "SATURATION") to `value`, clamped to the
 * channel's own range. */
QVN_API void qvn_set_color_channel(PQVNHandle h, const char *channel, int32_t value);
/* Hands the video output the X11 window to draw into (0: none). The output
 * leaves pointer and keyboard events to the window's owner. Before qvn_play
 * of each file. The window must outlive the playback: stop before it is
 * destroyed, as the output's own window inside it goes with it, and a
 * picture drawn after that is drawn at whatever size the failed query of the
 * gone window left. */
QVN_API void qvn_set_window(PQVNHandle h, uintptr_t window);
/* Redraws the last picture at the view's current size (after a resize or an
 * expose, also while paused). */
QVN_API void qvn_overlay_expose(PQVNHandle h);
/* Draws the picture into this rectangle of the window (pixels). Returns 1
 * when the output took it, 0 otherwise. */
QVN_API int32_t qvn_set_window_rect(PQVNHandle h, int32_t x, int32_t y, int32_t width,
                                    int32_t height);
/* Writes the shown picture's size, its width corrected for the pixel aspect,
 * and returns 1; 0 (nothing written) before the first picture. */
QVN_API int32_t qvn_get_media_size(PQVNHandle h, int32_t *width, int32_t *height);
/* Fills h->stDecoderInfo with the names of the decoders whose name contains
 * `pattern` (at most QVN_NAME_ENTRIES), and prints every decoder's name. */
QVN_API void qvn_get_decoder(PQVNHandle h, const char *pattern);
/* Prefers (non-zero) or disables (zero) the element factory named `factory`
 * for automatic plugging, process-wide. Returns 1 when done, 0 when the
 * registry refused, QVN_ERR_NO_FACTORY when there is no such factory. */
QVN_API int32_t qvn_set_enable_factory(PQVNHandle h, const char *factory, int32_t enable);

/* ---- subtitles (any thread after qvn_open) ------------------------------- */

/* Names the external subtitle file (a URI, copied) for the next start; ""
 * means none. */
QVN_API void qvn_set_subtitle_uri(PQVNHandle h, const char *uri);
/* The subtitle font, as a font description ("NanumGothic Bold 20"). */
QVN_API void qvn_set_subtitle_font(PQVNHandle h, const char *font);
/* The character set subtitle files without a byte-order mark are read in
 * ("UHC", "UTF-8", ...). */
QVN_API void qvn_set_subtitle_encodings(PQVNHandle h, const char *encoding);
/* The number of rows of the engine's character-set table. Any thread. */
QVN_API int32_t qvn_get_encodings_count(void);
/* Copies row `index` of that table: its character-set name and its display
 * name, each into a caller's buffer of at least QVN_NAME_SIZE bytes. An index out of
 * range writes nothing. Any thread. */
QVN_API void qvn_get_subtitle_encoding_index(int32_t index, char *encoding, char *display);
/* Shows subtitle track `index` (0-based, of h->stStreamsInfo.nText); updates
 * nText and nCurText. */
QVN_API void qvn_set_subtitle_track(PQVNHandle h, int32_t index);
/* Delays subtitles by `tenths` tenths of a second (negative: earlier),
 * counted from their own times, not added to the delay before. */
QVN_API void qvn_set_subtitle_sync(PQVNHandle h, int32_t tenths);

/* ---- stream analysis (any thread after qvn_open) ------------------------- */

/* Fills h->stStreamsInfo with the playing media's stream counts, current
 * tracks, codecs and languages (at most QVN_NAME_ENTRIES each), and prints a
 * report. Meaningful once the duration is known. */
QVN_API void qvn_analyze_streams(PQVNHandle h);
/* Plays audio track `index` (0-based, of nAudio). */
QVN_API void qvn_set_audio_track(PQVNHandle h, int32_t index);

/* ---- on-screen text (any thread after qvn_open) -------------------------- */

/* The text's colour (ARGB), placement (QVN_OSD_HALIGN_..., QVN_OSD_VALIGN_...),
 * outline colour (ARGB) and whether outline and shadow are drawn (non-zero). */
QVN_API void qvn_set_osd_init(PQVNHandle h, uint32_t color, int32_t halign, int32_t valign,
                              uint32_t outline_color, int32_t draw_outline,
                              int32_t draw_shadow);
/* The text's font, as a font description ("NanumGothic bold, 20"). */
QVN_API void qvn_set_osd_font(PQVNHandle h, const char *font);
/* Each of the four below changes one part of what qvn_set_osd_init set: the
 * text's colour (ARGB); its placement (QVN_OSD_HALIGN_..., QVN_OSD_VALIGN_...);
 * the outline's colour (ARGB) and whether it is drawn (non-zero); whether the
 * shadow is drawn (non-zero). */
QVN_API void qvn_set_osd_color(PQVNHandle h, uint32_t color);
QVN_API void qvn_set_osd_alignment(PQVNHandle h, int32_t halign, int32_t valign);
QVN_API void qvn_set_osd_outline(PQVNHandle h, uint32_t outline_color, int32_t draw_outline);
QVN_API void qvn_set_osd_shadow(PQVNHandle h, int32_t draw_shadow);
/* Shows `text` drawn into the picture until the next call; "" or null clears
 * it. A paused picture is drawn again with it. */
QVN_API void qvn_set_osd(PQVNHandle h, const char *text);

/* ---- frame capture and pixel-order converters -------------------------- */

/* Saves the picture shown last, at its full size, as an image file at `path`
 * in the image format `type` ("jpeg", "png"). Returns 1 when written, 0 when
 * there is no picture or it cannot be saved. Any thread after qvn_open. */
QVN_API int32_t qvn_capture_video(PQVNHandle h, const char *path, const char *type);
/* Swap red and blue of `height` contiguous rows of `width` pixels (4 or 3
 * bytes each) from `src` into `dst` (the same size; may be `src`). Any
 * thread. */
QVN_API void ConvertBetweenBGRAandRGBA(const uint8_t *src, int32_t width, int32_t height,
                                       uint8_t *dst);
QVN_API void ConvertBetweenBGRandRGB(const uint8_t *src, int32_t width, int32_t height,
                                     uint8_t *dst);

/* ---- media information (any thread; no handle needed) -------------------- */

/* Allocates an empty record; qvn_mediainfo_close frees it with every string
 * the engine put into it. */
QVN_API PQVNMediaInfo qvn_mediainfo_init(void);
/* Describes the media at `uri` without playing it, waiting at most
 * `timeout_s` seconds, and fills `info` (strings owned by the record).
 * Returns 0 on success or a QVN_MI_... code. Blocks the calling thread: call
 * it off the user-interface thread. */
QVN_API int32_t qvn_mediainfo_get_info(PQVNMediaInfo info, const char *uri, int32_t timeout_s);
/* Frees the record and every string in it; null does nothing. */
QVN_API void qvn_mediainfo_close(PQVNMediaInfo info);

/* ---- file snapshot (any thread; no handle needed) ------------------------ */

/* Allocates an empty request; the caller fills szLocation (the media's URI),
 * szFileName (for qvn_image_snapshot), szType ("jpeg", "png"), nWidth,
 * nHeight and the pixel aspect nParNum/nParDenom (all positive), keeps the
 * strings alive while it is used, and frees it with qvn_image_close (which
 * does not free those strings). */
QVN_API PQVNImage qvn_image_init(void);
/* Decodes the picture at `position` (ns; negative: the first picture),
 * scaled to nWidth x nHeight, and saves it to szFileName. Returns 1 when
 * written, 0 otherwise. Blocks: call it off the user-interface thread. */
QVN_API int32_t qvn_image_snapshot(PQVNImage image, int64_t position);
/* The same into memory: returns the encoded image and writes its size, or
 * null. The buffer is the caller's, freed with
 * qvn_image_snapshot_to_binary_destroy (returns 1, or 0 for null). */
QVN_API void *qvn_image_snapshot_to_binary(PQVNImage image, int64_t position, size_t *size);
QVN_API int32_t qvn_image_snapshot_to_binary_destroy(void *buffer);
/* Frees the request itself, not the caller's strings; null does nothing. */
QVN_API void qvn_image_close(PQVNImage image);

/* ---- data symbols ------------------------------------------------------ */
/* The library's own version, as text and as a number; read-only. */
QVN_API extern const char QvnkitVersionString[];
QVN_API extern const double QvnkitVersionNumber;
QVN_API extern void *pVideobin; /* GstElement* of the snapshot being built */

#ifdef __cplusplus
} /* extern "C" */

/* The layout is shared with the player, which reads fields by offset: a
 * change here must be a deliberate change of the interface. */
static_assert(sizeof(TQVNVersion) == 16, "TQVNVersion layout");
static_assert(sizeof(TQVNStreamsInfo) == 24 + 4 * 2500, "TQVNStreamsInfo layout");
static_assert(sizeof(TQVNDecoderInfo) == 4 + 2500, "TQVNDecoderInfo layout");
static_assert(offsetof(TQVNHandle, stStreamsInfo) == 16, "TQVNHandle layout");
static_assert(offsetof(TQVNHandle, stDecoderInfo) == 10040, "TQVNHandle layout");
static_assert(offsetof(TQVNHandle, pPipeline) == 12544, "TQVNHandle layout");
static_assert(offsetof(TQVNHandle, eState) == 12632, "TQVNHandle layout");
static_assert(offsetof(TQVNHandle, eTarget_State) == 12636, "TQVNHandle layout");
static_assert(offsetof(TQVNHandle, llDuration) == 12640, "TQVNHandle layout");
static_assert(offsetof(TQVNHandle, llDesired_Position) == 12648, "TQVNHandle layout");
static_assert(offsetof(TQVNHandle, dRate) == 12656, "TQVNHandle layout");
static_assert(offsetof(TQVNHandle, llLast_Seek_Time) == 12664, "TQVNHandle layout");
static_assert(offsetof(TQVNHandle, bLive) == 12676, "TQVNHandle layout");
static_assert(offsetof(TQVNHandle, dVolume) == 12680, "TQVNHandle layout");
static_assert(offsetof(TQVNHandle, nTextSec) == 12688, "TQVNHandle layout");
static_assert(offsetof(TQVNHandle, pSubpad) == 12700, "TQVNHandle layout");
static_assert(offsetof(TQVNHandle, error_cb) == 12716, "TQVNHandle layout");
static_assert(offsetof(TQVNHandle, pCallbackData) == 12780, "TQVNHandle layout");
static_assert(sizeof(TQVNHandle) == 12788, "TQVNHandle layout");
/* The fields shared between threads sit on 8-byte boundaries (the allocation
 * itself is at least 8-aligned), so they can be accessed atomically. */
static_assert(offsetof(TQVNHandle, llDuration) % 8 == 0, "atomic field alignment");
static_assert(offsetof(TQVNHandle, llDesired_Position) % 8 == 0, "atomic field alignment");
static_assert(offsetof(TQVNHandle, dRate) % 8 == 0, "atomic field alignment");
static_assert(offsetof(TQVNHandle, llLast_Seek_Time) % 8 == 0, "atomic field alignment");
static_assert(offsetof(TQVNHandle, pMainloop) % 8 == 0, "atomic field alignment");
static_assert(sizeof(TQVNVideoInfo) == 52, "TQVNVideoInfo layout");
static_assert(sizeof(TQVNAudioInfo) == 36, "TQVNAudioInfo layout");
static_assert(offsetof(TQVNMediaInfo, szContainer) == 16, "TQVNMediaInfo layout");
static_assert(offsetof(TQVNMediaInfo, ullDuration) == 28, "TQVNMediaInfo layout");
static_assert(offsetof(TQVNMediaInfo, stVideo) == 36, "TQVNMediaInfo layout");
static_assert(offsetof(TQVNMediaInfo, stAudio) == 88, "TQVNMediaInfo layout");
static_assert(offsetof(TQVNMediaInfo, szSubtitleLang) == 1888, "TQVNMediaInfo layout");
static_assert(sizeof(TQVNMediaInfo) == 2288, "TQVNMediaInfo layout");
static_assert(sizeof(TQVNImage) == 52, "TQVNImage layout");
#endif

#endif /* QVNKIT_H */
