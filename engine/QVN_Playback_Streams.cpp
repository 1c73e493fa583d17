// Stream analysis and the choice of audio stream.
#include "QVN_Internal.h"
#include "QVN_Ref.h"

namespace qvn {
namespace {

// Streams beyond the handle's fixed arrays are reported but not stored.
bool has_slot(gint i) { return i < QVN_NAME_ENTRIES; }

// Calls the player's action signal named by `signal` for stream `i` and adopts the tag list it
// hands back; the result is null when the stream has no tags.
Ref<GstTagList> stream_tags(GstElement *p, const char *signal, gint i) {
    GstTagList *tags = nullptr;
    g_signal_emit_by_name(p, signal, i, &tags);
    return adopt(tags);
}

// Null when the stream has no tags or not this one.
Ref<gchar> tag_text(const GstTagList *tags, const char *tag) {
    // A null tag list leaves `text` null, so to the caller a missing list and a missing tag look
    // alike.
    gchar *text = nullptr;
    if (tags)
        gst_tag_list_get_string(tags, tag, &text);
    return adopt(text);
}

// Every analysed stream's entry is written, empty when the tag is missing, so
// no name of an earlier file stays on a stream of this one.
void store_name(char (&names)[QVN_NAME_ENTRIES][QVN_NAME_SIZE], gint i, const Ref<gchar> &text) {
    if (has_slot(i))
        copy_name(names[i], text.get());
}

void report_video(GstElement *p, TQVNStreamsInfo &info, gint n) {
    // The codec slot is written before the tags check, so a stream without tags still has its slot
    // overwritten; only the printing is skipped.
    for (gint i = 0; i < n; ++i) {
        auto tags = stream_tags(p, "get-video-tags", i);
        auto codec = tag_text(tags.get(), GST_TAG_VIDEO_CODEC);
        store_name(info.szVideoCodec, i, codec);
        if (!tags)
            continue;
        g_print("video stream %d:\n", i);
        g_print("codec: %s\n", codec ? codec.get() : "unknown");
    }
}

void report_audio(GstElement *p, TQVNStreamsInfo &info, gint n) {
    for (gint i = 0; i < n; ++i) {
        // Codec and language come from the same list but are stored apart, so a stream can keep a
        // codec while its language slot is empty.
        auto tags = stream_tags(p, "get-audio-tags", i);
        auto codec = tag_text(tags.get(), GST_TAG_AUDIO_CODEC);
        auto lang = tag_text(tags.get(), GST_TAG_LANGUAGE_CODE);
        store_name(info.szAudioCodec, i, codec);
        store_name(info.szAudioLang, i, lang);
        if (!tags)
            continue;
        g_print("audio stream %d:\n", i);
        if (codec)
            g_print("codec: %s\n", codec.get());
        if (lang)
            g_print("language: %s\n", lang.get());
        guint rate = 0;
        if (gst_tag_list_get_uint(tags.get(), GST_TAG_BITRATE, &rate))
            g_print("bitrate: %d\n", static_cast<gint>(rate));
    }
}

void report_text(GstElement *p, TQVNStreamsInfo &info, gint n) {
    for (gint i = 0; i < n; ++i) {
        // Unlike the video and audio reports, this heading comes before the tags are fetched, so
        // every subtitle stream gets a line, with "no tags found" when it has none.
        g_print("subtitle stream %d:\n", i);
        auto tags = stream_tags(p, "get-text-tags", i);
        auto lang = tag_text(tags.get(), GST_TAG_LANGUAGE_CODE);
        store_name(info.szLanguage, i, lang);
        if (!tags) {
            g_print("no tags found\n");
            continue;
        }
        if (lang)
            g_print("language: %s\n", lang.get());
    }
}

} // namespace
} // namespace qvn

using namespace qvn;

extern "C" {

QVN_API void qvn_analyze_streams(PQVNHandle h) {
    GstElement *p = pipeline(h);
    if (!p)
        return;
    TQVNStreamsInfo &info = h->stStreamsInfo;
    gint n_video = 0, n_audio = 0, n_text = 0;
    // The counts are stored as read, not capped, so nVideo, nAudio or nText can exceed the number
    // of name slots a report fills.
    g_object_get(p, "n-video", &n_video, "n-audio", &n_audio, "n-text", &n_text, nullptr);
    store(info.nVideo, static_cast<int32_t>(n_video));
    store(info.nAudio, static_cast<int32_t>(n_audio));
    store(info.nText, static_cast<int32_t>(n_text));

    g_print("%d video stream(s), %d audio stream(s), %d text stream(s)\n", n_video, n_audio,
            n_text);
    g_print("\n");
    report_video(p, info, n_video);
    g_print("\n");
    report_audio(p, info, n_audio);
    g_print("\n");
    report_text(p, info, n_text);

    // The selected indexes are read after the reports and stored beside the counts, so a caller
    // can match them against the name arrays.
    gint cur_video = -1, cur_audio = -1, cur_text = -1;
    g_object_get(p, "current-video", &cur_video, "current-audio", &cur_audio, "current-text",
                 &cur_text, nullptr);
    store(info.nCurVideo, static_cast<int32_t>(cur_video));
    store(info.nCurAudio, static_cast<int32_t>(cur_audio));
    store(info.nCurText, static_cast<int32_t>(cur_text));

    g_print("\n");
    g_print("Currently playing video stream %d, audio stream %d and subtitle stream %d\n",
            cur_video, cur_audio, cur_text);
    // The prompt is only printed; nothing here reads input.
    g_print("Type any number and hit ENTER to select a different subtitle stream\n");
}

QVN_API void qvn_set_audio_track(PQVNHandle h, int32_t index) {
    GstElement *p = pipeline(h);
    if (!p)
        return;
    // The index goes to the player unchecked against nAudio.
    g_object_set(p, "current-audio", static_cast<gint>(index), nullptr);
}

} // extern "C"
