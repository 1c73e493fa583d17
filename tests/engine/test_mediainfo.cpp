// Media information: counts, descriptions and values of generated files, the
// result codes, the time-out handed to the discoverer and the record's life.
#include "TestMedia.h"
#include "qvnkit.h"

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <ostream>
#include <string>
#include <vector>

// ---- observing the discoverer ----------------------------------------------
// The library calls the discoverer through the dynamic linker, so definitions
// here come first: they record what the library asks for and what it gets,
// then hand over to the real functions.

namespace {
// Timeout last passed to gst_discoverer_new, in nanoseconds; the timeout test compares it with 5
// s, that is 5 × GST_SECOND = 5000000000.
std::atomic<GstClockTime> g_requested_timeout{0};
// The "timeout" property read back from the discoverer that the call above created; it keeps its
// old value when creation fails.
std::atomic<guint64> g_property_timeout{0};
// Live-object counters: watch adds one and the weak-reference callback takes one away when the
// object is finalized, so a counter back at its earlier value means every watched object of that
// kind was released.
std::atomic<int> g_alive_discoverers{0};
std::atomic<int> g_alive_results{0};
std::atomic<int> g_alive_streams{0};
// Languages of the picture subtitle streams of the last discovery, as the
// discoverer's own stream objects hold them. A sparse stream's tags may come
// after the discoverer is done with it, so a language can be missing.
std::vector<const gchar *> g_subtitle_langs;

// Weak-reference notify: the data pointer is the atomic counter given to watch; the finalized
// object itself is not used.
void count_down(gpointer counter, GObject *) { static_cast<std::atomic<int> *>(counter)->fetch_sub(1); }

// The increment comes before the weak reference, so the counter cannot dip below its starting
// value; the counters are namespace-scope globals and outlive every watched object.
void watch(gpointer object, std::atomic<int> &counter) {
    counter.fetch_add(1);
    g_object_weak_ref(G_OBJECT(object), count_down, &counter);
}

// RTLD_NEXT finds the next definition of the symbol after this one in lookup order, so the
// wrappers below reach GStreamer's own functions instead of calling themselves.
template <typename F>
F real(const char *name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
} // namespace

// Records the requested timeout, creates the discoverer through the real function and, on success
// only, records its timeout property and starts counting it as alive.
extern "C" GstDiscoverer *gst_discoverer_new(GstClockTime timeout, GError **err) {
    // Static, so the symbol is looked up once, on the first call.
    static auto next = real<GstDiscoverer *(*)(GstClockTime, GError **)>("gst_discoverer_new");
    g_requested_timeout = timeout;
    GstDiscoverer *d = next(timeout, err);
    if (d) {
        guint64 t = 0;
        // The property is a guint64, so the target must be a guint64 too.
        g_object_get(d, "timeout", &t, nullptr);
        g_property_timeout = t;
        watch(d, g_alive_discoverers);
    }
    return d;
}

// After the real discovery, counts the result and each of its streams as alive and gathers the
// languages of the picture subtitle streams; the weak references do not keep any of these objects
// alive.
extern "C" GstDiscovererInfo *gst_discoverer_discover_uri(GstDiscoverer *d, const gchar *uri, GError **err) {
    static auto next = real<GstDiscovererInfo *(*)(GstDiscoverer *, const gchar *, GError **)>(
        "gst_discoverer_discover_uri");
    GstDiscovererInfo *info = next(d, uri, err);
    if (info) {
        watch(info, g_alive_results);
        // The stream list holds its own references, which list_free drops again; the streams stay
        // alive only through whatever else holds them.
        GList *all = gst_discoverer_info_get_stream_list(info);
        for (GList *l = all; l; l = l->next)
            watch(l->data, g_alive_streams);
        gst_discoverer_stream_info_list_free(all);
        // Cleared only after a successful discovery, so a failed one leaves the previous languages
        // in place.
        g_subtitle_langs.clear();
        GList *subs = gst_discoverer_info_get_subtitle_streams(info);
        for (GList *l = subs; l; l = l->next) {
            auto *sub = static_cast<GstDiscovererSubtitleInfo *>(l->data);
            GstCaps *caps = gst_discoverer_stream_info_get_caps(GST_DISCOVERER_STREAM_INFO(sub));
            // Only caps whose structure name starts with "subpicture" count; the text stream of
            // subparse is skipped. The language pointer is the discoverer's own string, not a
            // copy, and may be null.
            if (g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "subpicture"))
                g_subtitle_langs.push_back(gst_discoverer_subtitle_info_get_language(sub));
            gst_caps_unref(caps);
        }
        gst_discoverer_stream_info_list_free(subs);
    }
    return info;
}

// ---- media -------------------------------------------------------------------

namespace {

// Seconds, as the timeout argument of qvn_mediainfo_get_info; the timeout test shows 5 arriving at
// the discoverer as 5000000000 ns.
constexpr int32_t kTimeout = 30;

// Two cues covering 0 to 1 s; each call rewrites the same file and returns its path.
std::string srt() {
    return testmedia::write_file("mi.srt", "1\n00:00:00,000 --> 00:00:00,500\nHello\n\n"
                                           "2\n00:00:00,500 --> 00:00:01,000\nWorld\n\n");
}

// fps buffers at fps/1 make one second of video, e.g. h264(320, 240, 30) gives 30 frames at 30/1;
// the duration check of 900 to 1100 ms relies on this. The trailing queue and space let the caller
// append "! m.video_0".
std::string h264(int width, int height, int fps) {
    return "videotestsrc num-buffers=" + std::to_string(fps) + " ! video/x-raw,width=" +
           std::to_string(width) + ",height=" + std::to_string(height) + ",framerate=" +
           std::to_string(fps) + "/1 ! videoconvert ! video/x-raw,format=I420 "
           "! x264enc speed-preset=ultrafast ! h264parse ! queue ";
}

// 43 buffers × 1024 samples = 44032 samples, about 0.998 s at 44100 Hz, so the audio is as long as
// the video.
const char *kVorbis = "audiotestsrc num-buffers=43 samplesperbuffer=1024 ! audio/x-raw,rate=44100,channels=2 "
                      "! audioconvert ! vorbisenc ";

// A picture subtitle stream: the discoverer keeps its caps as they are.
std::string dvd_subtitle(const std::string &lang) {
    // replace=true throws away subparse's text caps and puts subpicture/x-dvd in their place, so
    // the discoverer sees a picture subtitle; taginject adds the three-letter code, which the
    // tests expect back in two-letter form, e.g. "ger" as "de".
    return "filesrc location=\"" + srt() + "\" ! subparse "
           "! capssetter join=false replace=true caps=subpicture/x-dvd "
           "! taginject tags=\"language-code=" + lang + "\" ! queue ";
}

// Video, audio and a picture subtitle, plus a text subtitle that is not counted.
std::string av_sub_clip() {
    // Four muxed streams: H.264 video, Vorbis audio tagged "fre", the picture subtitle tagged
    // "ger" and a text subtitle tagged "ita".
    return testmedia::make(
        "mi_avs.mkv", "matroskamux name=m ! filesink location={out} " + h264(320, 240, 30) + "! m.video_0 " +
                          kVorbis + "! taginject tags=\"language-code=fre\" ! queue ! m.audio_0 " +
                          dvd_subtitle("ger") + "! m.subtitle_0 filesrc location=\"" + srt() +
                          "\" ! subparse ! taginject tags=\"language-code=ita\" ! queue ! m.subtitle_1");
}

std::string audio_only_clip() {
    return testmedia::make("mi_audio.mkv", std::string(kVorbis) + "! matroskamux ! filesink location={out}");
}

// The second video stream is 160x120 at 15 fps, so the test can tell which stream the single video
// record describes.
std::string two_video_clip() {
    return testmedia::make("mi_2video.mkv", "matroskamux name=m ! filesink location={out} " +
                                                h264(320, 240, 30) + "! m.video_0 " + h264(160, 120, 15) +
                                                "! m.video_1");
}

std::string uri_of(const std::string &path) { return testmedia::uri(path); }

// Owns a record for one test.
struct Info {
    // A fresh record; the destructor closes it even when an ASSERT leaves the test early.
    PQVNMediaInfo p = qvn_mediainfo_init();
    ~Info() { qvn_mediainfo_close(p); }
    // Lets a test write info->field for the record's fields.
    TQVNMediaInfo *operator->() const { return p; }
    // Turns the path into a URI and returns the library's result code, 0 on success.
    int32_t get(const std::string &path, int32_t timeout = kTimeout) {
        return qvn_mediainfo_get_info(p, uri_of(path).c_str(), timeout);
    }
};

// Builds the expected text with the same pbutils call instead of writing it out, so the checks
// stay true whatever wording that call uses; gives an empty string when it returns null.
std::string description_of(const char *caps) {
    GstCaps *c = gst_caps_from_string(caps);
    gchar *d = gst_pb_utils_get_codec_description(c);
    std::string s = d ? d : "";
    g_free(d);
    gst_caps_unref(c);
    return s;
}

// Byte-by-byte check; on a whole record it also covers every pointer, which must be null.
bool all_zero(const void *p, size_t n) {
    auto *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i])
            return false;
    return true;
}

class MediaInfo : public ::testing::Test {
protected:
    // Runs before each test; further gst_init calls after the first do nothing.
    void SetUp() override {
        gst_init(nullptr, nullptr);
        gst_pb_utils_init();
    }
};

} // namespace

// ---- tests -------------------------------------------------------------------

TEST_F(MediaInfo, InitGivesAZeroRecordAndCloseOfNullDoesNothing) {
    PQVNMediaInfo p = qvn_mediainfo_init();
    ASSERT_NE(p, nullptr);
    // The whole record, pointers included, starts as zero bytes.
    EXPECT_TRUE(all_zero(p, sizeof(*p)));
    qvn_mediainfo_close(p);
    qvn_mediainfo_close(nullptr);
}

TEST_F(MediaInfo, ContainerWithVideoAudioAndSubtitle) {
    Info info;
    ASSERT_EQ(info.get(av_sub_clip()), 0);
    EXPECT_EQ(info->nVideo, 1);
    EXPECT_EQ(info->nAudio, 1);
    EXPECT_EQ(info->nSubtitle, 1) << "the text subtitle stream is not counted";
    // 1 video + 1 audio + 1 picture subtitle; the text subtitle adds nothing here either.
    EXPECT_EQ(info->nStreams, 3);
    EXPECT_STREQ(info->szContainer, description_of("video/x-matroska").c_str());
    EXPECT_EQ(info->bSeekable, 1);
    const uint64_t duration = info->ullDuration; // packed: read by value
    EXPECT_GT(duration, 900 * GST_MSECOND);
    EXPECT_LT(duration, 1100 * GST_MSECOND);

    // Copied out by value, as the duration is above, because the record is packed.
    const TQVNVideoInfo v = info->stVideo;
    ASSERT_NE(v.szCodec, nullptr);
    EXPECT_TRUE(g_str_has_prefix(v.szCodec, "H.264")) << v.szCodec;
    EXPECT_EQ(v.nWidth, 320u);
    EXPECT_EQ(v.nHeight, 240u);
    EXPECT_EQ(v.nFramerateNum, 30u);
    EXPECT_EQ(v.nFramerateDenom, 1u);
    EXPECT_EQ(v.nParNum, 1u);
    EXPECT_EQ(v.nParDenom, 1u);
    EXPECT_EQ(v.bInterlaced, 0);
    EXPECT_EQ(v.bImage, 0);

    const TQVNAudioInfo &a = info->stAudio[0];
    EXPECT_STREQ(a.szCodec, description_of("audio/x-vorbis").c_str());
    EXPECT_EQ(a.nSampleRate, 44100u);
    EXPECT_EQ(a.nChannels, 2u);
    EXPECT_GT(a.nBitrate, 0u);
    EXPECT_STREQ(a.szLangCode, "fr");
    ASSERT_EQ(g_subtitle_langs.size(), 1u);
    // Pointer equality: the record holds the discoverer's own string, and two null pointers also
    // compare equal when the language never arrived.
    EXPECT_EQ(info->szSubtitleLang[0], g_subtitle_langs[0]) << "the discoverer's own text";
    // Only one picture subtitle, so the next entry stays as init left it.
    EXPECT_EQ(info->szSubtitleLang[1], nullptr);
}

TEST_F(MediaInfo, SubtitleLanguageIsTheStreamsLanguage) {
    // The discoverer does not wait for a sparse stream's tags; try until it has them.
    for (int attempt = 0; attempt < 20; ++attempt) {
        Info info;
        ASSERT_EQ(info.get(av_sub_clip()), 0);
        ASSERT_EQ(g_subtitle_langs.size(), 1u);
        if (!g_subtitle_langs[0])
            continue;
        EXPECT_STREQ(info->szSubtitleLang[0], "de");
        return;
    }
    FAIL() << "the discoverer never reported the subtitle language";
}

TEST_F(MediaInfo, AudioOnlyContainerLeavesTheVideoRecordZero) {
    Info info;
    ASSERT_EQ(info.get(audio_only_clip()), 0);
    EXPECT_EQ(info->nVideo, 0);
    EXPECT_EQ(info->nAudio, 1);
    EXPECT_EQ(info->nStreams, 1);
    // With no video stream nothing writes the video record, so it keeps init's zero bytes.
    EXPECT_TRUE(all_zero(&info->stVideo, sizeof(info->stVideo)));
}

TEST_F(MediaInfo, TwoVideoStreamsDescribeTheLast) {
    Info info;
    ASSERT_EQ(info.get(two_video_clip()), 0);
    EXPECT_EQ(info->nVideo, 2);
    EXPECT_EQ(info->nStreams, 2);
    // Every video stream overwrites the one video record, so the 160x120 at 15 fps stream, muxed
    // second, is what remains.
    EXPECT_EQ(info->stVideo.nWidth, 160u);
    EXPECT_EQ(info->stVideo.nHeight, 120u);
    EXPECT_EQ(info->stVideo.nFramerateNum, 15u);
}

// A file that is one stream, with no container around it.
struct SingleCase {
    const char *label;
    const char *name;
    const char *description;
    int32_t audio, video;
    bool top_is_stream; // no tag wrapper: the top-level stream is the stream itself
};

// Makes gtest print the case label instead of the raw bytes of the struct.
void PrintTo(const SingleCase &c, std::ostream *os) { *os << c.label; }

class SingleStream : public MediaInfo, public ::testing::WithParamInterface<SingleCase> {};

TEST_P(SingleStream, IsDescribedAsOneStreamOfItsKind) {
    const SingleCase &c = GetParam();
    Info info;
    ASSERT_EQ(info.get(testmedia::make(c.name, c.description)), 0);
    EXPECT_EQ(info->nAudio, c.audio);
    EXPECT_EQ(info->nVideo, c.video);
    EXPECT_EQ(info->nSubtitle, 0);
    EXPECT_EQ(info->nStreams, 1);
    ASSERT_NE(info->szContainer, nullptr);
    const char *codec = c.audio ? info->stAudio[0].szCodec : info->stVideo.szCodec;
    ASSERT_NE(codec, nullptr);
    // Without a tag wrapper, the container description is the stream's codec description; for the
    // tagged MP3 only a non-null container is required.
    if (c.top_is_stream)
        EXPECT_STREQ(info->szContainer, codec);
    // 44100 Hz comes from AUDIO_SRC and 320 from the H.264 case's caps.
    if (c.audio)
        EXPECT_EQ(info->stAudio[0].nSampleRate, 44100u);
    else
        EXPECT_EQ(info->stVideo.nWidth, 320u);
}

#define AUDIO_SRC "audiotestsrc num-buffers=40 ! audio/x-raw,rate=44100,channels=2 ! audioconvert "
INSTANTIATE_TEST_SUITE_P(
    Files, SingleStream,
    ::testing::Values(
        SingleCase{"PlainMp3", "mi_plain.mp3", AUDIO_SRC "! lamemp3enc ! filesink location={out}", 1, 0, true},
        SingleCase{"TaggedMp3", "mi_tagged.mp3", AUDIO_SRC "! lamemp3enc ! id3v2mux ! filesink location={out}", 1, 0, false},
        SingleCase{"Flac", "mi_plain.flac", AUDIO_SRC "! flacenc ! filesink location={out}", 1, 0, true},
        SingleCase{"H264ElementaryStream", "mi_plain.h264",
                   "videotestsrc num-buffers=10 ! video/x-raw,width=320,height=240 ! videoconvert "
                   "! x264enc speed-preset=ultrafast ! video/x-h264,stream-format=byte-stream "
                   "! filesink location={out}",
                   0, 1, true}),
    [](const auto &param) { return std::string(param.param.label); });

struct FailCase {
    const char *name;
    // The URI is built only when the test runs, so a case writes its file only then.
    std::string (*uri)();
    int32_t code;
};

void PrintTo(const FailCase &c, std::ostream *os) { *os << c.name; }

// The discoverer reports a URI it cannot handle with an error object, which
// outranks its result code.
class Failure : public MediaInfo, public ::testing::WithParamInterface<FailCase> {};

TEST_P(Failure, GivesItsCodeAndWritesNothing) {
    Info info;
    // Uses the raw string instead of Info::get, since some cases are no path at all.
    EXPECT_EQ(qvn_mediainfo_get_info(info.p, GetParam().uri().c_str(), kTimeout), GetParam().code);
    // A failing call leaves every byte of the record as init made it.
    EXPECT_TRUE(all_zero(info.p, sizeof(*info.p)));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, Failure,
    ::testing::Values(
        FailCase{"MissingFile", [] { return uri_of(testmedia::dir() + "/mi-no-such-file.mkv"); }, QVN_MI_ERROR},
        FailCase{"NotMedia",
                 [] {
                     // 200 copies of a 38-character sentence: 7600 bytes of plain text.
                     std::string text;
                     for (int i = 0; i < 200; ++i)
                         text += "plain words, no media in here at all. ";
                     return uri_of(testmedia::write_file("mi_words.txt", text));
                 },
                 QVN_MI_ERROR},
        FailCase{"UnknownScheme", [] { return std::string("no-such-scheme-qvn:///nothing"); }, QVN_MI_ERROR},
        FailCase{"NotAUri", [] { return std::string("not a uri"); }, QVN_MI_ERROR}),
    [](const auto &param) { return std::string(param.param.name); });

TEST_F(MediaInfo, TimeoutReachesTheDiscovererInNanoseconds) {
    Info info;
    ASSERT_EQ(info.get(audio_only_clip(), 5), 0);
    // Both the argument and the property are 5 × GST_SECOND.
    EXPECT_EQ(g_requested_timeout.load(), 5000000000ull);
    EXPECT_EQ(g_property_timeout.load(), 5000000000ull);
}

TEST_F(MediaInfo, ReusedRecordKeepsWhatTheNewFileDoesNotWrite) {
    Info info;
    ASSERT_EQ(info.get(av_sub_clip()), 0);
    const TQVNVideoInfo first = info->stVideo;
    const char *first_container = info->szContainer;
    const char *first_subtitle = info->szSubtitleLang[0];
    // A copy taken now, so the last check shows whether the first call's pointer still holds the
    // same text.
    const std::string first_container_text = first_container;

    ASSERT_EQ(info.get(audio_only_clip()), 0);
    EXPECT_EQ(info->nVideo, 0);
    EXPECT_EQ(info->nSubtitle, 0);
    EXPECT_EQ(info->nStreams, 1);
    // A byte comparison, so the codec pointer too must be the first call's.
    EXPECT_EQ(std::memcmp(&info->stVideo, &first, sizeof(first)), 0);
    EXPECT_TRUE(g_str_has_prefix(info->stVideo.szCodec, "H.264"));
    EXPECT_EQ(info->szSubtitleLang[0], first_subtitle) << "entries past the count are left as they were";
    // Texts of the first call stay readable until the record is closed.
    EXPECT_EQ(first_container_text, first_container);
}

TEST_F(MediaInfo, StreamObjectsLiveUntilCloseAndNothingElseOutlivesTheCall) {
    // Counts are taken relative to the value on entry.
    const int streams_before = g_alive_streams;
    PQVNMediaInfo p = qvn_mediainfo_init();
    ASSERT_EQ(qvn_mediainfo_get_info(p, uri_of(av_sub_clip()).c_str(), kTimeout), 0);
    // After the call the discoverer and its result are finalized, while the three stream objects
    // whose texts the record points to are still alive.
    EXPECT_EQ(g_alive_discoverers.load(), 0);
    EXPECT_EQ(g_alive_results.load(), 0);
    // Video, audio and subtitle streams hold the language texts.
    EXPECT_EQ(g_alive_streams - streams_before, 3);
    EXPECT_STREQ(p->stAudio[0].szLangCode, "fr");
    EXPECT_EQ(p->szSubtitleLang[0], g_subtitle_langs.at(0));
    qvn_mediainfo_close(p);
    // Closing the record releases those stream objects.
    EXPECT_EQ(g_alive_streams.load(), streams_before);
}

TEST_F(MediaInfo, ManyCallsOnFreshRecordsReleaseEverything) {
    const std::string uri = uri_of(av_sub_clip());
    for (int i = 0; i < 20; ++i) {
        PQVNMediaInfo p = qvn_mediainfo_init();
        ASSERT_EQ(qvn_mediainfo_get_info(p, uri.c_str(), kTimeout), 0);
        // A second call on the same record before close: after close every counter is zero, so
        // neither call leaves anything behind.
        ASSERT_EQ(qvn_mediainfo_get_info(p, uri.c_str(), kTimeout), 0);
        qvn_mediainfo_close(p);
        ASSERT_EQ(g_alive_streams.load(), 0);
        ASSERT_EQ(g_alive_discoverers.load(), 0);
        ASSERT_EQ(g_alive_results.load(), 0);
    }
}

// 52 audio streams at distinct rates 8000 + i, each with a picture subtitle, so every entry shows
// which stream filled it.
TEST_F(MediaInfo, MoreThanFiftyAudioAndSubtitleStreamsKeepTheFirstFifty) {
    std::string d = "matroskamux name=m ! filesink location={out} ";
    for (int i = 0; i < 52; ++i) {
        d += "audiotestsrc num-buffers=5 samplesperbuffer=800 ! audio/x-raw,format=S16LE,rate=" +
             std::to_string(8000 + i) + ",channels=1 ! queue ! m.audio_" + std::to_string(i) + " ";
        d += dvd_subtitle("eng") + "! m.subtitle_" + std::to_string(i) + " ";
    }
    Info info;
    ASSERT_EQ(info.get(testmedia::make("mi_many.mkv", d)), 0);
    EXPECT_EQ(info->nAudio, QVN_MI_ENTRIES);
    EXPECT_EQ(info->nSubtitle, QVN_MI_ENTRIES);
    // nStreams counts only the kept entries: QVN_MI_ENTRIES audio plus QVN_MI_ENTRIES subtitles.
    EXPECT_EQ(info->nStreams, 2 * QVN_MI_ENTRIES);
    // The discoverer itself reports all 52 picture subtitles; the cut is the record's.
    ASSERT_EQ(g_subtitle_langs.size(), 52u);
    // Entry i is the i-th stream, for audio and for subtitles alike.
    for (int i = 0; i < QVN_MI_ENTRIES; ++i) {
        EXPECT_EQ(info->stAudio[i].nSampleRate, 8000u + i) << i;
        EXPECT_EQ(info->szSubtitleLang[i], g_subtitle_langs[i]) << i;
    }
}

// The log lines go to the core library's default category.
TEST_F(MediaInfo, LogsToTheDefaultCategory) {
    struct Seen {
        bool discovering = false, result = false, stream = false;
    } seen;
    // A captureless lambda, so it converts to a GstLogFunction; messages from categories other
    // than GST_CAT_DEFAULT are ignored.
    GstLogFunction log = [](GstDebugCategory *cat, GstDebugLevel level, const gchar *, const gchar *, gint, GObject *,
                  GstDebugMessage *message, gpointer data) {
        if (cat != GST_CAT_DEFAULT)
            return;
        auto *s = static_cast<Seen *>(data);
        const gchar *text = gst_debug_message_get(message);
        if (level == GST_LEVEL_INFO && g_str_has_prefix(text, "discovering uri '"))
            s->discovering = true;
        if (level == GST_LEVEL_INFO && g_strcmp0(text, "result: 0") == 0)
            s->result = true;
        if (level == GST_LEVEL_LOG && g_str_has_prefix(text, "Stream: video/x-h264"))
            s->stream = true;
    };
    // Without this the LOG-level "Stream:" line would not be emitted for the default category.
    gst_debug_set_threshold_for_name("default", GST_LEVEL_LOG);
    gst_debug_add_log_function(log, &seen, nullptr);
    Info info;
    ASSERT_EQ(info.get(av_sub_clip()), 0);
    // Removed before seen goes out of scope, since the function writes through a pointer to it.
    gst_debug_remove_log_function(log);
    EXPECT_TRUE(seen.discovering);
    EXPECT_TRUE(seen.result);
    EXPECT_TRUE(seen.stream);
}
