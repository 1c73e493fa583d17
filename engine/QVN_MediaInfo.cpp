// Media information: describes a file through the discoverer, without playing it.
#include "QVN_Internal.h"
#include "QVN_Ref.h"
#include "qvnkit.h"

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using qvn::adopt;
using qvn::Ref;

// The record hands out texts that the caller reads until qvn_mediainfo_close,
// and the language texts belong to the discoverer's stream objects. What keeps
// them alive hangs off a hidden tail behind the public record, so no global
// table (and no lock) is needed and records on different threads stay apart.
struct Kept {
    std::vector<Ref<gchar>> texts;
    std::vector<Ref<GObject>> streams;
};

struct Block {
    TQVNMediaInfo info; // first, so the public pointer is the block's address
    Kept *kept;
};

Block *block_of(PQVNMediaInfo info) { return reinterpret_cast<Block *>(info); }

Kept &kept_of(PQVNMediaInfo info) {
    Block *b = block_of(info);
    if (!b->kept)
        b->kept = new Kept();
    return *b->kept;
}

// Stores an owned text in the record; it lives until the record is closed, also
// after a later call has put another text in the same field.
char *keep_text(PQVNMediaInfo info, Ref<gchar> text) {
    char *p = text.get();
    if (p)
        kept_of(info).texts.push_back(std::move(text));
    return p;
}

void keep_stream(PQVNMediaInfo info, GstDiscovererStreamInfo *stream) {
    kept_of(info).streams.push_back(Ref<GObject>(G_OBJECT(gst_discoverer_stream_info_ref(stream))));
}

// A list of stream objects as the discoverer hands it out (transfer full).
struct StreamList {
    GList *list = nullptr;
    explicit StreamList(GList *l) : list(l) {}
    StreamList(const StreamList &) = delete;
    StreamList &operator=(const StreamList &) = delete;
    ~StreamList() {
        if (list)
            gst_discoverer_stream_info_list_free(list);
    }
};

Ref<GObject> take(GstDiscovererStreamInfo *stream) { return Ref<GObject>(G_OBJECT(stream)); }

GstDiscovererStreamInfo *as_stream(const Ref<GObject> &o) {
    return reinterpret_cast<GstDiscovererStreamInfo *>(o.get());
}

int32_t code_of(GstDiscovererResult result) {
    switch (result) {
    case GST_DISCOVERER_OK:
        return 0;
    case GST_DISCOVERER_URI_INVALID:
        return QVN_MI_URI_INVALID;
    case GST_DISCOVERER_ERROR:
        return QVN_MI_ERROR;
    case GST_DISCOVERER_TIMEOUT:
        return QVN_MI_TIMEOUT;
    case GST_DISCOVERER_BUSY:
        return QVN_MI_BUSY;
    case GST_DISCOVERER_MISSING_PLUGINS:
        return QVN_MI_MISSING_PLUGINS;
    default:
        return QVN_MI_OTHER;
    }
}

Ref<gchar> describe(const GstCaps *caps) {
    return adopt(gst_pb_utils_get_codec_description(caps));
}

struct Counters {
    int32_t video = 0, audio = 0, subtitle = 0;
};

void read_audio(PQVNMediaInfo info, int32_t n, GstDiscovererStreamInfo *stream, Ref<gchar> codec) {
    TQVNAudioInfo &a = info->stAudio[n];
    a.szCodec = keep_text(info, std::move(codec));
    // Caps that say audio on an object the discoverer did not make an audio
    // stream have no audio values; record zeros rather than ask for them.
    if (!GST_IS_DISCOVERER_AUDIO_INFO(stream)) {
        a.nChannels = a.nSampleRate = a.nDepth = a.nBitrate = a.nMaxBitrate = 0;
        a.szLangCode = nullptr;
        return;
    }
    auto *ai = GST_DISCOVERER_AUDIO_INFO(stream);
    keep_stream(info, stream);
    a.nChannels = gst_discoverer_audio_info_get_channels(ai);
    a.nSampleRate = gst_discoverer_audio_info_get_sample_rate(ai);
    a.nDepth = gst_discoverer_audio_info_get_depth(ai);
    a.nBitrate = gst_discoverer_audio_info_get_bitrate(ai);
    a.nMaxBitrate = gst_discoverer_audio_info_get_max_bitrate(ai);
    a.szLangCode = const_cast<char *>(gst_discoverer_audio_info_get_language(ai));
}

void read_video(PQVNMediaInfo info, GstDiscovererStreamInfo *stream, Ref<gchar> codec) {
    TQVNVideoInfo &v = info->stVideo;
    char *text = keep_text(info, std::move(codec));
    if (!GST_IS_DISCOVERER_VIDEO_INFO(stream)) {
        v = TQVNVideoInfo{};
        v.szCodec = text;
        return;
    }
    auto *vi = GST_DISCOVERER_VIDEO_INFO(stream);
    keep_stream(info, stream);
    v.szCodec = text;
    v.nWidth = gst_discoverer_video_info_get_width(vi);
    v.nHeight = gst_discoverer_video_info_get_height(vi);
    v.nDepth = gst_discoverer_video_info_get_depth(vi);
    v.nFramerateNum = gst_discoverer_video_info_get_framerate_num(vi);
    v.nFramerateDenom = gst_discoverer_video_info_get_framerate_denom(vi);
    v.nParNum = gst_discoverer_video_info_get_par_num(vi);
    v.nParDenom = gst_discoverer_video_info_get_par_denom(vi);
    v.bInterlaced = gst_discoverer_video_info_is_interlaced(vi) ? 1 : 0;
    v.nBitrate = gst_discoverer_video_info_get_bitrate(vi);
    v.nMaxBitrate = gst_discoverer_video_info_get_max_bitrate(vi);
    v.bImage = gst_discoverer_video_info_is_image(vi) ? 1 : 0;
}

void read_subtitle(PQVNMediaInfo info, int32_t n, GstDiscovererStreamInfo *stream) {
    if (!GST_IS_DISCOVERER_SUBTITLE_INFO(stream)) {
        info->szSubtitleLang[n] = nullptr;
        return;
    }
    keep_stream(info, stream);
    info->szSubtitleLang[n] =
        const_cast<char *>(gst_discoverer_subtitle_info_get_language(GST_DISCOVERER_SUBTITLE_INFO(stream)));
}

// Reads one stream into the record by the name of its caps. Returns false when
// the stream has no caps or no structure. The record has room for a fixed
// number of audio and subtitle streams; further ones are left out, so the
// counts always say how many entries are valid.
bool read_stream(PQVNMediaInfo info, GstDiscovererStreamInfo *stream, Counters &count) {
    if (!stream)
        return false;
    Ref<GstCaps> caps = adopt(gst_discoverer_stream_info_get_caps(stream));
    if (!caps)
        return false;
    GST_LOG("Stream: %" GST_PTR_FORMAT "\n", caps.get());
    const GstStructure *s = gst_caps_get_structure(caps.get(), 0);
    if (!s)
        return false;
    Ref<gchar> codec = describe(caps.get());
    const char *name = gst_structure_get_name(s);
    if (g_str_has_prefix(name, "audio/")) {
        if (count.audio < QVN_MI_ENTRIES)
            read_audio(info, count.audio++, stream, std::move(codec));
    } else if (g_str_has_prefix(name, "video/")) {
        read_video(info, stream, std::move(codec));
        count.video++;
    } else if (g_str_has_prefix(name, "subpicture") || g_str_has_prefix(name, "application")) {
        if (count.subtitle < QVN_MI_ENTRIES)
            read_subtitle(info, count.subtitle++, stream);
    }
    return true;
}

void store_counts(PQVNMediaInfo info, const Counters &count) {
    info->nVideo = count.video;
    info->nAudio = count.audio;
    info->nSubtitle = count.subtitle;
    info->nStreams = count.video + count.audio + count.subtitle;
}

// A file that is one elementary stream (a plain MP3, a FLAC file) has no
// container at the top; a tag wrapper (ID3) in front of it shows up as a chain
// of single streams. Follow the chain to the first container, or else to the
// stream at its end, which is the one the file carries.
Ref<GObject> described_stream(Ref<GObject> top) {
    while (!GST_IS_DISCOVERER_CONTAINER_INFO(as_stream(top))) {
        Ref<GObject> next = take(gst_discoverer_stream_info_get_next(as_stream(top)));
        if (!next)
            break;
        top = std::move(next);
    }
    return top;
}

int32_t read_streams(PQVNMediaInfo info, GstDiscovererInfo *result) {
    Ref<GObject> top = take(gst_discoverer_info_get_stream_info(result));
    if (!top)
        return QVN_MI_ERROR;
    {
        Ref<GstCaps> caps = adopt(gst_discoverer_stream_info_get_caps(as_stream(top)));
        if (!caps || !gst_caps_get_structure(caps.get(), 0))
            return QVN_MI_ERROR;
        info->szContainer = keep_text(info, describe(caps.get()));
    }

    Counters count;
    Ref<GObject> stream = described_stream(std::move(top));
    if (!GST_IS_DISCOVERER_CONTAINER_INFO(as_stream(stream))) {
        bool ok = read_stream(info, as_stream(stream), count);
        store_counts(info, count);
        return ok ? 0 : QVN_MI_ERROR;
    }

    StreamList streams(gst_discoverer_container_info_get_streams(
        GST_DISCOVERER_CONTAINER_INFO(as_stream(stream))));
    if (!streams.list)
        return QVN_MI_ERROR;
    bool ok = true;
    for (GList *l = streams.list; l && ok; l = l->next)
        ok = read_stream(info, static_cast<GstDiscovererStreamInfo *>(l->data), count);
    store_counts(info, count);
    return ok ? 0 : QVN_MI_ERROR;
}

// The discoverer builds its pipeline for each discovery; the source is made
// before any decoder, so the pipeline is watched from then on: pictures too
// large to show are refused, and a decoder gets one thread.
void watch_discovery(GstDiscoverer *, GstElement *source, gpointer) {
    static GQuark watched = qvn::quark("qvn-discovery-watched");
    GstObject *top = GST_OBJECT(source);
    while (GstObject *parent = GST_OBJECT_PARENT(top))
        top = parent;
    if (!GST_IS_BIN(top) || g_object_get_qdata(G_OBJECT(top), watched))
        return;
    g_object_set_qdata(G_OBJECT(top), watched, GINT_TO_POINTER(1));
    qvn::bound_pictures_in(GST_ELEMENT(top));
    qvn::one_decoder_thread_in(GST_ELEMENT(top));
}

} // namespace

extern "C" {

QVN_API PQVNMediaInfo qvn_mediainfo_init(void) {
    return &static_cast<Block *>(g_malloc0_n(1, sizeof(Block)))->info;
}

QVN_API int32_t qvn_mediainfo_get_info(PQVNMediaInfo info, const char *uri, int32_t timeout_s) {
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    static const bool pbutils_ready = (gst_pb_utils_init(), true);
    (void)pbutils_ready;

    GError *raw_error = nullptr;
    const gint64 timeout = static_cast<gint64>(timeout_s) * 1000000000;
    Ref<GObject> discoverer(G_OBJECT(gst_discoverer_new(static_cast<GstClockTime>(timeout), &raw_error)));
    Ref<GError> error = adopt(raw_error);
    if (error || !discoverer)
        return QVN_MI_ERROR;
    g_signal_connect(discoverer.get(), "source-setup", G_CALLBACK(watch_discovery), nullptr);

    raw_error = nullptr;
    // Held by the discoverer until it goes.
    const std::string pinned = qvn::pin_file_uri(discoverer.get(), "qvn-held-media", uri);
    Ref<GObject> result(G_OBJECT(gst_discoverer_discover_uri(GST_DISCOVERER(discoverer.get()),
                                                             pinned.c_str(), &raw_error)));
    error = adopt(raw_error);
    GST_INFO("discovering uri '%s'", uri);
    if (error || !result)
        return QVN_MI_ERROR;

    auto *found = GST_DISCOVERER_INFO(result.get());
    const GstDiscovererResult code = gst_discoverer_info_get_result(found);
    if (code != GST_DISCOVERER_OK)
        return code_of(code);

    info->ullDuration = gst_discoverer_info_get_duration(found);
    info->bSeekable = gst_discoverer_info_get_seekable(found) ? 1 : 0;
    GST_INFO("result: %d", static_cast<int>(code));

    return read_streams(info, found);
}

QVN_API void qvn_mediainfo_close(PQVNMediaInfo info) {
    if (!info)
        return;
    delete block_of(info)->kept;
    g_free(block_of(info));
}

} // extern "C"
