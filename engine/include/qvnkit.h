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

/* ---- result codes ---------------------------------------------------- */
enum {
    QVN_SEEK_INVALID = -1,
    QVN_ERR_NO_FACTORY = 10000,
    QVN_SEEK_THROTTLED = 10001,
    QVN_MI_URI_INVALID = 10002,
    QVN_MI_ERROR = 10003,
    QVN_MI_TIMEOUT = 10004,
    QVN_MI_BUSY = 10005,
    QVN_MI_MISSING_PLUGINS = 10006,
    QVN_MI_OTHER = 20000
};

#define QVN_NAME_ENTRIES 50
#define QVN_NAME_SIZE 50

/* Bus-message handler: (bus, message, user data). Bus and message stay owned
 * by the media framework. Typed as void* so callers need no GStreamer headers. */
typedef void (*qvn_message_cb)(void *bus, void *message, void *user_data);
/* Timer callback: non-zero keeps the timer running. */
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
QVN_API PQVNHandle qvn_init(void);
QVN_API int32_t qvn_version(PQVNHandle h);
QVN_API void qvn_close(PQVNHandle h);
QVN_API void qvn_set_callback(PQVNHandle h, void *user_data, qvn_message_cb error_cb,
                              qvn_message_cb eos_cb, qvn_message_cb state_changed_cb,
                              qvn_message_cb duration_cb, qvn_message_cb buffering_cb,
                              qvn_message_cb clock_lost_cb, qvn_timer_cb refresh_ui,
                              qvn_timer_cb delayed_seek_cb);
QVN_API void qvn_set_dot_dir(const char *dir);

/* ---- pipeline and main loop -------------------------------------------- */
QVN_API void qvn_open(PQVNHandle h);
QVN_API void qvn_main_loop(PQVNHandle h);
/* Makes a running qvn_main_loop of this handle return, from any thread.
 * Called before the loop runs, the loop returns as soon as it starts. */
QVN_API void qvn_quit_main_loop(PQVNHandle h);

/* ---- playback control -------------------------------------------------- */
QVN_API void qvn_set_uri(PQVNHandle h, const char *uri);
QVN_API void qvn_play(PQVNHandle h);
QVN_API void qvn_pause(PQVNHandle h);
QVN_API void qvn_stop(PQVNHandle h);
QVN_API int32_t qvn_reset(PQVNHandle h);
QVN_API int32_t qvn_seek(PQVNHandle h, int64_t position);
QVN_API void qvn_set_rate(PQVNHandle h, double rate);
QVN_API int32_t qvn_query_position(PQVNHandle h, int64_t *position);
QVN_API int32_t qvn_query_duration(PQVNHandle h, int64_t *duration);

/* ---- player settings and video output ---------------------------------- */
QVN_API void qvn_init_volume(PQVNHandle h, double volume);
QVN_API void qvn_set_volume(PQVNHandle h, double volume);
QVN_API void qvn_set_buffer_size(PQVNHandle h, int32_t bytes);
QVN_API void qvn_set_buffer_duration(PQVNHandle h, int64_t ns);
QVN_API void qvn_set_av_offset(PQVNHandle h, int64_t ns);
QVN_API void qvn_set_force_aspect_ratio(PQVNHandle h, int32_t force);
QVN_API void qvn_get_flag(PQVNHandle h, uint32_t *flags);
QVN_API void qvn_set_flag(PQVNHandle h, uint32_t flags);
QVN_API void qvn_set_flip(PQVNHandle h, int32_t method);
QVN_API void qvn_set_color_channel(PQVNHandle h, const char *channel, int32_t value);
// The window the video is drawn into. It must outlive the playback: stop
// before the window is destroyed. The video output draws into a window of its
// own inside it, which goes with it, and a picture drawn after that is drawn
// at whatever size the failed query of the gone window left.
QVN_API void qvn_set_window(PQVNHandle h, uintptr_t window);
QVN_API void qvn_overlay_expose(PQVNHandle h);
QVN_API int32_t qvn_set_window_rect(PQVNHandle h, int32_t x, int32_t y, int32_t width,
                                    int32_t height);
QVN_API int32_t qvn_get_media_size(PQVNHandle h, int32_t *width, int32_t *height);
QVN_API void qvn_get_decoder(PQVNHandle h, const char *pattern);
QVN_API int32_t qvn_set_enable_factory(PQVNHandle h, const char *factory, int32_t enable);

/* ---- subtitles --------------------------------------------------------- */
QVN_API void qvn_set_subtitle_uri(PQVNHandle h, const char *uri);
QVN_API void qvn_set_subtitle_font(PQVNHandle h, const char *font);
QVN_API void qvn_set_subtitle_encodings(PQVNHandle h, const char *encoding);
QVN_API int32_t qvn_get_encodings_count(void);
QVN_API void qvn_get_subtitle_encoding_index(int32_t index, char *encoding, char *display);
QVN_API void qvn_set_subtitle_track(PQVNHandle h, int32_t index);
QVN_API void qvn_set_subtitle_sync(PQVNHandle h, int32_t tenths);

/* ---- stream analysis --------------------------------------------------- */
QVN_API void qvn_analyze_streams(PQVNHandle h);
QVN_API void qvn_set_audio_track(PQVNHandle h, int32_t index);

/* ---- on-screen text ---------------------------------------------------- */
QVN_API void qvn_set_osd_init(PQVNHandle h, uint32_t color, int32_t halign, int32_t valign,
                              uint32_t outline_color, int32_t draw_outline,
                              int32_t draw_shadow);
QVN_API void qvn_set_osd_font(PQVNHandle h, const char *font);
QVN_API void qvn_set_osd_color(PQVNHandle h, uint32_t color);
QVN_API void qvn_set_osd_alignment(PQVNHandle h, int32_t halign, int32_t valign);
QVN_API void qvn_set_osd_outline(PQVNHandle h, uint32_t outline_color, int32_t draw_outline);
QVN_API void qvn_set_osd_shadow(PQVNHandle h, int32_t draw_shadow);
QVN_API void qvn_set_osd(PQVNHandle h, const char *text);

/* ---- frame capture and pixel-order converters -------------------------- */
QVN_API int32_t qvn_capture_video(PQVNHandle h, const char *path, const char *type);
QVN_API void ConvertBetweenBGRAandRGBA(const uint8_t *src, int32_t width, int32_t height,
                                       uint8_t *dst);
QVN_API void ConvertBetweenBGRandRGB(const uint8_t *src, int32_t width, int32_t height,
                                     uint8_t *dst);

/* ---- media information ------------------------------------------------- */
QVN_API PQVNMediaInfo qvn_mediainfo_init(void);
QVN_API int32_t qvn_mediainfo_get_info(PQVNMediaInfo info, const char *uri, int32_t timeout_s);
QVN_API void qvn_mediainfo_close(PQVNMediaInfo info);

/* ---- file snapshot ----------------------------------------------------- */
QVN_API PQVNImage qvn_image_init(void);
QVN_API int32_t qvn_image_snapshot(PQVNImage image, int64_t position);
QVN_API void *qvn_image_snapshot_to_binary(PQVNImage image, int64_t position, size_t *size);
QVN_API int32_t qvn_image_snapshot_to_binary_destroy(void *buffer);
QVN_API void qvn_image_close(PQVNImage image);

/* ---- data symbols ------------------------------------------------------ */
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
