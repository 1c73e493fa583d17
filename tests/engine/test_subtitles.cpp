// Subtitles: external files and their character set, the delay probe, the
// subtitle track, and the table of character sets.
#include "EngineHarness.h"
#include "TestMedia.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <ostream>
#include <cstring>
#include <set>

using namespace std::chrono_literals;

namespace {

constexpr GstClockTime kSec = GST_SECOND;
// Cue start times shared by every subtitle file below.
const GstClockTime kCues[] = {1 * kSec, 2 * kSec, 3 * kSec};

// Hangul that exists in CP949 (UHC) only, not in EUC-KR.
const char kHangul[] = "\xeb\x98\xa0\xeb\xb0\xa9\xea\xb0\x81\xed\x95\x98 \xeb\xb7\x81"; // 똠방각하 뷁

// Files are kept above the 129 bytes the subtitle type finder looks at.
std::string srt_text(const std::string &line) {
    std::string s;
    const char *times[] = {"00:00:01,000 --> 00:00:01,300", "00:00:02,000 --> 00:00:02,300",
                           "00:00:03,000 --> 00:00:03,300"};
    for (int i = 0; i < 3; ++i)
        s += std::to_string(i + 1) + "\n" + times[i] + "\n" + line + ", cue " +
             std::to_string(i + 1) + " of three\n\n";
    return s;
}

std::string sami_text(const std::string &line) {
    std::string s = "<SAMI>\n<HEAD>\n<TITLE>clip</TITLE>\n<STYLE TYPE=\"text/css\"><!--\n"
                    "P { margin-left:8pt; }\n.KRCC { Name:Korean; lang:ko-KR; }\n-->\n</STYLE>\n"
                    "</HEAD>\n<BODY>\n";
    for (int i = 0; i < 3; ++i)
        s += "<SYNC Start=" + std::to_string((i + 1) * 1000) + "><P Class=KRCC>" + line + " " +
             std::to_string(i + 1) + "\n<SYNC Start=" + std::to_string((i + 1) * 1000 + 300) +
             "><P Class=KRCC>&nbsp;\n";
    return s + "</BODY>\n</SAMI>\n";
}

std::string to_cp949(const std::string &utf8) {
    gsize written = 0;
    gchar *out = g_convert(utf8.data(), static_cast<gssize>(utf8.size()), "CP949", "UTF-8",
                           nullptr, &written, nullptr);
    EXPECT_NE(out, nullptr);
    std::string s(out ? out : "", written);
    g_free(out);
    return s;
}

std::string plain_srt() { return testmedia::write_file("plain.srt", srt_text("Line")); }

// Video with one subtitle stream of its own, Korean-tagged, cued like the files.
std::string clip_with_subtitles() {
    std::string srt = testmedia::write_file("embedded.srt", srt_text("Embedded"));
    return testmedia::make(
        "embedded-subs.mkv",
        "matroskamux name=m ! filesink location={out} "
        "videotestsrc num-buffers=150 ! video/x-raw,width=320,height=240,framerate=30/1 "
        "! videoconvert ! video/x-raw,format=I420 ! x264enc speed-preset=ultrafast "
        "key-int-max=30 ! h264parse ! queue ! m. "
        "filesrc location=\"" + srt + "\" ! subparse ! capssetter caps=text/x-raw,format=utf8 "
        "! taginject tags=\"language-code=kor\" ! queue ! m.subtitle_%u");
}

// Records what passes a pad: buffer time stamps and texts.
struct PadRecorder {
    std::mutex m;
    std::condition_variable cv;
    std::vector<GstClockTime> pts;
    std::vector<std::string> texts;
    GstPad *pad = nullptr;
    gulong id = 0;
    // Optional change made to each buffer before it is recorded (runs on the
    // streaming thread).
    std::function<void(GstPadProbeInfo *)> touch;

    void attach(GstPad *p) {
        pad = GST_PAD(gst_object_ref(p));
        id = gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, on_buffer, this, nullptr);
    }
    ~PadRecorder() {
        if (pad) {
            gst_pad_remove_probe(pad, id);
            gst_object_unref(pad);
        }
    }
    static GstPadProbeReturn on_buffer(GstPad *, GstPadProbeInfo *info, gpointer data) {
        auto *self = static_cast<PadRecorder *>(data);
        if (self->touch)
            self->touch(info);
        GstBuffer *b = GST_PAD_PROBE_INFO_BUFFER(info);
        GstMapInfo map;
        std::string text;
        if (gst_buffer_map(b, &map, GST_MAP_READ)) {
            text.assign(reinterpret_cast<const char *>(map.data), map.size);
            gst_buffer_unmap(b, &map);
        }
        {
            std::lock_guard lock(self->m);
            self->pts.push_back(GST_BUFFER_PTS(b));
            self->texts.push_back(text);
        }
        self->cv.notify_all();
        return GST_PAD_PROBE_OK;
    }
    bool wait_for(size_t n) {
        std::unique_lock lock(m);
        return testsupport::WaitFor(lock, cv, [&] { return pts.size() >= n; });
    }
    std::vector<GstClockTime> seen() {
        std::lock_guard lock(m);
        return pts;
    }
    std::string all_text() {
        std::lock_guard lock(m);
        std::string s;
        for (auto &t : texts)
            s += t + "\n";
        return s;
    }
};

GstPad *text_pad(PQVNHandle h, int index) {
    GstPad *pad = nullptr;
    g_signal_emit_by_name(h->pPipeline, "get-text-pad", index, &pad);
    return pad;
}

// Opens media and a subtitle file paused, so the subtitle pads exist.
void open_paused(Engine &e, const std::string &media, const std::string &subtitle) {
    qvn_set_uri(e.h, testmedia::uri(media).c_str());
    qvn_set_subtitle_uri(e.h, testmedia::uri(subtitle).c_str());
    qvn_pause(e.h);
    ASSERT_TRUE(e.wait_state(GST_STATE_PAUSED));
}

// Plays from the start again, so every cue passes the pads once more.
void replay(Engine &e) {
    ASSERT_EQ(qvn_reset(e.h), 1);
    qvn_play(e.h);
    ASSERT_TRUE(e.wait_state(GST_STATE_PLAYING));
}

int probe_count(GstPad *pad) {
    int n = 0;
    GST_OBJECT_LOCK(pad);
    for (GHook *hook = g_hook_first_valid(&pad->probes, TRUE); hook;
         hook = g_hook_next_valid(&pad->probes, hook, TRUE))
        ++n;
    GST_OBJECT_UNLOCK(pad);
    return n;
}

// The pad field sits off its natural alignment in the packed handle: read it
// by value rather than binding a reference to it.
void *subpad(PQVNHandle h) { return h->pSubpad; }

bool probe_installed(PQVNHandle h) { return h->ulSubSynchdId != 0 && subpad(h) != nullptr; }

} // namespace

TEST(Subtitles, EncodingTable) {
    EXPECT_EQ(qvn_get_encodings_count(), 74);
    const struct {
        int index;
        const char *charset, *display;
    } rows[] = {{0, "", "Current Locale"},
                {1, "ISO-8859-6", "Arabic"},
                {50, "UHC", "Korean"},
                {62, "UTF-8", "Unicode"},
                {73, "WINDOWS-1258", "Vietnamese"}};
    for (const auto &r : rows) {
        char charset[50], display[50];
        std::memset(charset, 'x', sizeof charset);
        std::memset(display, 'x', sizeof display);
        qvn_get_subtitle_encoding_index(r.index, charset, display);
        EXPECT_STREQ(charset, r.charset) << r.index;
        EXPECT_STREQ(display, r.display) << r.index;
    }
}

// A subtitle file beside a clip in a character set the player names: CP949
// with the player's fallback "UHC", and UTF-8 without a byte-order mark named
// as such. The subtitle renderer receives the right UTF-8 text.
struct SubtitleFileCase {
    const char *name;
    const char *kind;
    bool cp949;
    const char *charset;
};
void PrintTo(const SubtitleFileCase &c, std::ostream *os) { *os << c.name; }
class SubtitleFile : public testing::TestWithParam<SubtitleFileCase> {};

TEST_P(SubtitleFile, TextReachesTheRendererAsUtf8) {
    const SubtitleFileCase &c = GetParam();
    const std::string kind = c.kind;
    const std::string utf8 = kind == "srt" ? srt_text(kHangul) : sami_text(kHangul);
    const std::string bytes = c.cp949 ? to_cp949(utf8) : utf8;
    const std::string file = testmedia::write_file(std::string("korean-") + c.name + "." + kind, bytes);
    EXPECT_EQ(g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr), !c.cp949);

    EngineOptions o;
    o.before_loop = [&c](PQVNHandle h) {
        qvn_set_subtitle_font(h, "NanumGothic bold, 20");
        qvn_set_subtitle_encodings(h, c.charset);
    };
    Engine e(o);
    gchar *charset = nullptr;
    g_object_get(e.h->pPipeline, "subtitle-encoding", &charset, nullptr);
    EXPECT_STREQ(charset, c.charset);
    g_free(charset);

    // The renderer is the subtitles' overlay of the video bin.
    PadRecorder renderer;
    GstElement *overlay = gst_bin_get_by_name(
        GST_BIN(GST_OBJECT_PARENT(GST_ELEMENT(e.h->pTextSink))), "subtitle_overlay");
    ASSERT_NE(overlay, nullptr);
    GstPad *text_pad = gst_element_get_static_pad(overlay, "text_sink");
    renderer.attach(text_pad);
    gst_object_unref(text_pad);

    qvn_set_uri(e.h, testmedia::uri(testmedia::long_clip()).c_str());
    qvn_set_subtitle_uri(e.h, testmedia::uri(file).c_str());
    qvn_play(e.h);
    ASSERT_TRUE(e.wait_state(GST_STATE_PLAYING));
    ASSERT_TRUE(renderer.wait_for(1)) << "no subtitle reached the renderer";
    const std::string seen = renderer.all_text();
    EXPECT_NE(seen.find(kHangul), std::string::npos) << seen;
    EXPECT_TRUE(g_utf8_validate(seen.data(), static_cast<gssize>(seen.size()), nullptr));
    gchar *font = nullptr;
    g_object_get(overlay, "font-desc", &font, nullptr);
    EXPECT_STREQ(font, "NanumGothic bold, 20");
    g_free(font);
    gst_object_unref(overlay);
    EXPECT_EQ(e.errors, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SubtitleFile,
    testing::Values(SubtitleFileCase{"Cp949Srt", "srt", true, "UHC"},
                    SubtitleFileCase{"Cp949Sami", "sami", true, "UHC"},
                    SubtitleFileCase{"Utf8Srt", "srt", false, "UTF-8"},
                    SubtitleFileCase{"Utf8Sami", "sami", false, "UTF-8"}),
    [](const testing::TestParamInfo<SubtitleFileCase> &info) { return std::string(info.param.name); });

// The delay moves every subtitle time stamp by tenths of a second; a buffer
// without a time stamp passes unchanged, and a buffer someone else still holds
// is copied, not changed under them.
class SubtitleDelay : public testing::TestWithParam<int> {};

TEST_P(SubtitleDelay, ShiftsEverySubtitleTimeStamp) {
    const int tenths = GetParam();
    const GstClockTimeDiff shift = static_cast<GstClockTimeDiff>(tenths) * 100'000'000;
    Engine e;
    open_paused(e, testmedia::long_clip(), plain_srt());
    GstPad *pad = text_pad(e.h, 0);
    ASSERT_NE(pad, nullptr);

    // Ahead of the engine's probe: keep the first and last cues (so they are
    // shared) and strip the second cue's time stamp.
    std::mutex held_m;
    // Each with the time stamp it had when it passed.
    std::vector<std::pair<GstBuffer *, GstClockTime>> held;
    PadRecorder before;
    before.touch = [&](GstPadProbeInfo *info) {
        GstBuffer *b = GST_PAD_PROBE_INFO_BUFFER(info);
        if (GST_BUFFER_PTS(b) == kCues[1]) {
            b = gst_buffer_make_writable(b);
            GST_BUFFER_PTS(b) = GST_CLOCK_TIME_NONE;
            GST_PAD_PROBE_INFO_DATA(info) = b;
        } else {
            std::lock_guard lock(held_m);
            held.emplace_back(gst_buffer_ref(b), GST_BUFFER_PTS(b));
        }
    };
    before.attach(pad);

    qvn_set_subtitle_sync(e.h, tenths);
    EXPECT_EQ(e.h->nTextSec, tenths);
    ASSERT_TRUE(probe_installed(e.h));
    EXPECT_EQ(subpad(e.h), pad);
    const uint32_t id = e.h->ulSubSynchdId;
    qvn_set_subtitle_sync(e.h, tenths); // again: the probe stays as it is
    EXPECT_EQ(e.h->ulSubSynchdId, id);
    EXPECT_EQ(subpad(e.h), pad);

    // A cue moved to start before the start shows from the start; one that
    // has ended by then is not sent at all.
    auto shifted = [&](GstClockTime cue) {
        const GstClockTimeDiff t = static_cast<GstClockTimeDiff>(cue) + shift;
        return static_cast<GstClockTime>(t < 0 ? 0 : t);
    };
    std::vector<GstClockTime> expected = {GST_CLOCK_TIME_NONE};
    for (GstClockTime cue : {kCues[0], kCues[2]})
        if (static_cast<GstClockTimeDiff>(cue) + 300'000'000 + shift > 0)
            expected.push_back(shifted(cue));

    PadRecorder after;
    after.attach(pad);
    replay(e);
    ASSERT_TRUE(after.wait_for(expected.size()));
    for (GstClockTime t : after.seen())
        EXPECT_NE(std::find(expected.begin(), expected.end(), t), expected.end())
            << "unexpected time stamp " << t;
    for (GstClockTime t : expected) {
        auto seen = after.seen();
        EXPECT_NE(std::find(seen.begin(), seen.end(), t), seen.end()) << "missing " << t;
    }
    std::lock_guard lock(held_m);
    for (auto [b, pts] : held) {
        EXPECT_EQ(GST_BUFFER_PTS(b), pts) << "a shared buffer was changed in place";
        gst_buffer_unref(b);
    }
    gst_object_unref(pad);
    EXPECT_EQ(e.errors, 0);
}

INSTANTIATE_TEST_SUITE_P(Tenths, SubtitleDelay, testing::Values(5, -5, 0, -12, -15));

TEST(Subtitles, DelayWithoutSubtitleStreamIsOnlyStored) {
    qvn_set_subtitle_sync(nullptr, 3); // no handle: nothing
    Engine e;
    qvn_set_subtitle_sync(e.h, 7); // no media
    EXPECT_EQ(e.h->nTextSec, 7);
    EXPECT_EQ(e.h->ulSubSynchdId, 0u);
    EXPECT_EQ(subpad(e.h), nullptr);

    ASSERT_TRUE(e.play_uri(testmedia::uri(testmedia::long_clip()))); // no subtitles
    qvn_set_subtitle_sync(e.h, -2);
    EXPECT_EQ(e.h->nTextSec, -2);
    EXPECT_EQ(e.h->ulSubSynchdId, 0u);
    EXPECT_EQ(subpad(e.h), nullptr);
}

// An empty name clears the subtitle: as a name, the player would build a
// source for it that fails inside the next start.
TEST(Subtitles, AnEmptyNameLeavesNoSubtitleSource) {
    Engine e;
    const std::string subtitle = testmedia::uri(testmedia::write_file(
        "empty-name.srt", "1\n00:00:00,100 --> 00:00:01,000\nA line\n\n"));
    qvn_set_subtitle_uri(e.h, subtitle.c_str());
    const auto suburi = [&] {
        gchar *value = nullptr;
        g_object_get(e.h->pPipeline, "suburi", &value, nullptr);
        std::string text = value ? value : "(none)";
        g_free(value);
        return text;
    };
    // The player is handed the file itself, held open, rather than its name.
    const auto fileOf = [](const std::string &uri) {
        struct stat info {};
        gchar *path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
        const bool found = path && stat(path, &info) == 0;
        g_free(path);
        return found ? std::pair{info.st_dev, info.st_ino} : std::pair<dev_t, ino_t>{};
    };
    EXPECT_NE(fileOf(subtitle), (std::pair<dev_t, ino_t>{}));
    EXPECT_EQ(fileOf(suburi()), fileOf(subtitle));
    qvn_set_subtitle_uri(e.h, "");
    EXPECT_EQ(suburi(), "(none)");
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(e.play_uri(testmedia::uri(testmedia::long_clip())));
        qvn_stop(e.h);
        ASSERT_TRUE(e.wait_state(GST_STATE_READY));
        qvn_set_subtitle_uri(e.h, "");
    }
    EXPECT_EQ(e.errors, 0);
}

TEST(Subtitles, StopRemovesTheProbeAndTheNextDelayInstallsIt) {
    Engine e;
    open_paused(e, testmedia::long_clip(), plain_srt());
    qvn_set_subtitle_sync(e.h, 5);
    ASSERT_TRUE(probe_installed(e.h));

    qvn_stop(e.h);
    EXPECT_EQ(e.h->ulSubSynchdId, 0u);
    EXPECT_EQ(subpad(e.h), nullptr);
    EXPECT_EQ(e.h->nTextSec, 5) << "the delay itself persists";
    ASSERT_TRUE(e.wait_state(GST_STATE_READY));

    qvn_pause(e.h);
    ASSERT_TRUE(e.wait_state(GST_STATE_PAUSED));
    qvn_set_subtitle_sync(e.h, 2);
    EXPECT_TRUE(probe_installed(e.h));

    // A new subtitle file removes it too.
    qvn_set_subtitle_uri(e.h, testmedia::uri(plain_srt()).c_str());
    EXPECT_EQ(e.h->ulSubSynchdId, 0u);
    EXPECT_EQ(subpad(e.h), nullptr);
}

// The player sends cues on well ahead of the picture. A delay change while
// playing sends those already past the probe through it again, from the
// current position, with the new delay.
TEST(Subtitles, ADelayChangeWhilePlayingReachesCuesAlreadySentOn) {
    Engine e;
    open_paused(e, testmedia::long_clip(), plain_srt());
    GstPad *pad = text_pad(e.h, 0);
    ASSERT_NE(pad, nullptr);
    qvn_set_subtitle_sync(e.h, 0);
    ASSERT_TRUE(probe_installed(e.h));
    qvn_play(e.h);
    ASSERT_TRUE(e.wait_state(GST_STATE_PLAYING));
    // The parser has sent the whole small file on by now.
    ASSERT_TRUE(e.wait([&] {
        int64_t position = 0;
        return qvn_query_position(e.h, &position) && position > 300'000'000;
    }));

    PadRecorder later;
    later.attach(pad);
    qvn_set_subtitle_sync(e.h, 20);
    ASSERT_TRUE(later.wait_for(1)) << "no cue passed the probe again";
    for (GstClockTime t : later.seen())
        EXPECT_NE(std::find(std::begin(kCues), std::end(kCues), t - 2 * kSec), std::end(kCues))
            << t;
    gst_object_unref(pad);
    EXPECT_EQ(e.errors, 0);
}

// Three seconds of picture and sound with cues through twelve seconds, in the
// file or in a file beside it.
std::string cues_through_twelve_seconds() {
    std::string s;
    for (int i = 0; i < 6; ++i)
        s += std::to_string(i + 1) + "\n00:00:" + (i < 5 ? "0" : "") + std::to_string(i * 2) +
             ",000 --> 00:00:" + (i < 4 ? "0" : "") + std::to_string(i * 2 + 2) +
             ",000\nA cue that runs on past the picture, number " + std::to_string(i + 1) + "\n\n";
    return testmedia::write_file("through-twelve-seconds.srt", s);
}

// `seconds` of picture and sound, with the cues of `srt` in the file when one
// is named.
std::string picture_and_sound(int seconds, const std::string &srt) {
    const std::string av =
        "videotestsrc num-buffers=" + std::to_string(seconds * 10) +
        " ! video/x-raw,width=320,height=240,framerate=10/1 "
        "! videoconvert ! video/x-raw,format=I420 ! x264enc speed-preset=ultrafast "
        "key-int-max=10 ! h264parse ! queue ! m. "
        "audiotestsrc num-buffers=" + std::to_string(seconds * 44100 / 1024 + 1) +
        " samplesperbuffer=1024 ! audio/x-raw,rate=44100 ! audioconvert ! vorbisenc ! queue ! m. ";
    const std::string name = std::to_string(seconds) + "-seconds";
    if (srt.empty())
        return testmedia::make(name + ".mkv", "matroskamux name=m ! filesink location={out} " + av);
    return testmedia::make(name + "-with-cues.mkv",
                           "matroskamux name=m ! filesink location={out} " + av + "filesrc location=\"" +
                               srt + "\" ! subparse ! capssetter caps=text/x-raw,format=utf8 "
                               "! queue ! m.subtitle_%u");
}

struct LongSubtitleCase {
    const char *name;
    bool embedded;
};
void PrintTo(const LongSubtitleCase &c, std::ostream *os) { *os << c.name; }
class LongSubtitles : public testing::TestWithParam<LongSubtitleCase> {};

// The playback ends with its picture and its sound, not at the last cue nor
// never.
TEST_P(LongSubtitles, EndWithThePictureAndTheSound) {
    const bool embedded = GetParam().embedded;
    Engine e;
    qvn_set_uri(e.h, testmedia::uri(picture_and_sound(3, embedded ? cues_through_twelve_seconds() : ""))
                         .c_str());
    if (!embedded)
        qvn_set_subtitle_uri(e.h, testmedia::uri(cues_through_twelve_seconds()).c_str());
    qvn_play(e.h);
    ASSERT_TRUE(e.wait_state(GST_STATE_PLAYING));
    gint texts = 0;
    g_object_get(e.h->pPipeline, "n-text", &texts, nullptr);
    ASSERT_EQ(texts, 1);
    // Far longer than the cues run: a playback held by them never ends.
    ASSERT_TRUE(e.wait([&] { return e.eos > 0; }, 60s)) << "the playback never ends";
    gint64 position = -1;
    ASSERT_TRUE(gst_element_query_position(GST_ELEMENT(e.h->pPipeline), GST_FORMAT_TIME, &position));
    EXPECT_LT(position, 5 * static_cast<gint64>(kSec)) << "it ran on with the cues";
    EXPECT_EQ(e.errors, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Places, LongSubtitles,
    testing::Values(LongSubtitleCase{"InTheFile", true}, LongSubtitleCase{"BesideTheFile", false}),
    [](const testing::TestParamInfo<LongSubtitleCase> &info) { return std::string(info.param.name); });

// Thirty seconds of picture with cues back to back, two seconds each, and
// each text naming its number.
std::string back_to_back_cues() {
    std::string s;
    const auto at = [](int second) {
        char t[32];
        std::snprintf(t, sizeof t, "00:00:%02d,000", second);
        return std::string(t);
    };
    for (int i = 0; i < 15; ++i)
        s += std::to_string(i + 1) + "\n" + at(2 * i) + " --> " + at(2 * i + 2) + "\nCue number " +
             std::to_string(i) + " of the back to back file\n\n";
    return testmedia::write_file("back-to-back.srt", s);
}

// What passes the subtitle pad after the delay's probe, by the segments that
// start each run: the run's start, the seek it answers, and the numbers of its
// cues with the positions at which they show, for those that show at all.
struct CueRuns {
    struct Cue {
        int number;
        GstClockTime at;
    };
    struct Run {
        GstClockTime start;
        guint32 seek;
        std::vector<Cue> cues;
    };
    std::mutex m;
    std::condition_variable cv;
    std::vector<Run> runs;
    GstSegment segment;
    // The seeks that went up past the pad, the last of them, and the one
    // whose flush came down last: a run answers the seek that flushed the
    // stream before it, and a run still under way when the next seek goes up
    // answers the one before.
    std::set<guint32> seeks;
    guint32 asked = GST_SEQNUM_INVALID;
    guint32 flushed = GST_SEQNUM_INVALID;
    GstPad *pad;
    gulong id;

    explicit CueRuns(GstPad *p) : pad(GST_PAD(gst_object_ref(p))) {
        gst_segment_init(&segment, GST_FORMAT_TIME);
        id = gst_pad_add_probe(pad,
                               static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                            GST_PAD_PROBE_TYPE_EVENT_BOTH |
                                                            GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                               on_data, this, nullptr);
    }
    ~CueRuns() {
        gst_pad_remove_probe(pad, id);
        gst_object_unref(pad);
    }
    static GstPadProbeReturn on_data(GstPad *, GstPadProbeInfo *info, gpointer data) {
        auto self = static_cast<CueRuns *>(data);
        std::lock_guard lock(self->m);
        if (GST_PAD_PROBE_INFO_TYPE(info) &
            (GST_PAD_PROBE_TYPE_EVENT_BOTH | GST_PAD_PROBE_TYPE_EVENT_FLUSH)) {
            GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
            if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
                self->asked = gst_event_get_seqnum(event);
                self->seeks.insert(self->asked);
            } else if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) {
                self->flushed = self->asked;
            } else if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
                const GstSegment *segment = nullptr;
                gst_event_parse_segment(event, &segment);
                gst_segment_copy_into(segment, &self->segment);
                self->runs.push_back({segment->start, self->flushed, {}});
            }
        } else if (!self->runs.empty()) {
            GstBuffer *b = GST_PAD_PROBE_INFO_BUFFER(info);
            GstMapInfo map;
            int number = -1;
            if (gst_buffer_map(b, &map, GST_MAP_READ)) {
                const std::string text(reinterpret_cast<const char *>(map.data), map.size);
                const size_t at = text.find("number ");
                if (at != std::string::npos)
                    number = std::atoi(text.c_str() + at + 7);
                gst_buffer_unmap(b, &map);
            }
            // What a renderer shows of it: the part inside the segment.
            const GstClockTime pts = GST_BUFFER_PTS(b);
            const GstClockTime end = GST_BUFFER_DURATION_IS_VALID(b)
                                         ? pts + GST_BUFFER_DURATION(b)
                                         : GST_CLOCK_TIME_NONE;
            guint64 from = 0;
            if (GST_CLOCK_TIME_IS_VALID(pts) &&
                gst_segment_clip(&self->segment, GST_FORMAT_TIME, pts, end, &from, nullptr))
                self->runs.back().cues.push_back(
                    {number, gst_segment_to_stream_time(&self->segment, GST_FORMAT_TIME, from)});
        }
        self->cv.notify_all();
        return GST_PAD_PROBE_OK;
    }
    // The first two cues of a run that answers a seek not among `earlier`
    // and starts at `from` or later. Each seek reaches the subtitle parser
    // more than once, each time with a run of its own, and the parser may
    // send a run from where it stood before it takes up a seek.
    bool wait_two_cues(const std::set<guint32> &earlier, GstClockTime from, Run &run) {
        std::unique_lock lock(m);
        const bool ok = testsupport::WaitFor(lock, cv, [&] {
            return !runs.empty() && !earlier.count(runs.back().seek) &&
                   runs.back().start >= from && runs.back().cues.size() >= 2;
        });
        if (ok)
            run = runs.back();
        return ok;
    }
    std::set<guint32> seeks_so_far() {
        std::lock_guard lock(m);
        return seeks;
    }
};

// Steps of the delay in tenths, taken one after another while playing.
struct DelayStepsCase {
    const char *name;
    std::vector<int> steps;
};
void PrintTo(const DelayStepsCase &c, std::ostream *os) { *os << c.name; }
class DelaySteps : public testing::TestWithParam<DelayStepsCase> {};

// After each step every cue shows at its time plus the delay: the cue due then
// at once, from the position on, and the next one at its own time.
TEST_P(DelaySteps, EveryCueShowsAtItsTimePlusTheDelay) {
    Engine e;
    const std::string clip = picture_and_sound(30, "");
    open_paused(e, clip, back_to_back_cues());
    GstPad *pad = text_pad(e.h, 0);
    ASSERT_NE(pad, nullptr);
    qvn_set_subtitle_sync(e.h, 0);
    ASSERT_TRUE(probe_installed(e.h));
    qvn_play(e.h);
    ASSERT_TRUE(e.wait_state(GST_STATE_PLAYING));
    ASSERT_TRUE(e.wait([&] {
        int64_t position = 0;
        return qvn_query_position(e.h, &position) && position > 9'300'000'000;
    }));

    CueRuns seen(pad);
    auto picture_sink = static_cast<GstElement *>(e.h->pVideoSink);
    int delay = 0;
    for (int step : GetParam().steps) {
        delay += step;
        const std::set<guint32> earlier = seen.seeks_so_far();
        gint64 picture = 0;
        int64_t position = 0;
        ASSERT_TRUE(e.wait([&] {
            return gst_element_query_position(picture_sink, GST_FORMAT_TIME, &picture) &&
                   qvn_query_position(e.h, &position) != 0;
        }));
        // The position is the picture's, whatever the subtitles' sink has let
        // through.
        EXPECT_LT(position, picture + static_cast<gint64>(kSec)) << "delay " << delay;
        qvn_set_subtitle_sync(e.h, delay);
        CueRuns::Run run;
        ASSERT_TRUE(seen.wait_two_cues(earlier, static_cast<GstClockTime>(position), run))
            << "no cue after the step to " << delay;
        // The step moves the cues, never the picture.
        EXPECT_LT(static_cast<gint64>(run.start), picture + static_cast<gint64>(kSec))
            << "delay " << delay;
        const GstClockTimeDiff shift = static_cast<GstClockTimeDiff>(delay) * 100'000'000;
        const GstClockTimeDiff from = static_cast<GstClockTimeDiff>(run.start);
        // The cue due at the position, and at once.
        const int due = static_cast<int>((from - shift) / (2 * static_cast<GstClockTimeDiff>(kSec)));
        EXPECT_EQ(run.cues[0].number, due) << "delay " << delay;
        EXPECT_EQ(run.cues[0].at, run.start) << "delay " << delay;
        // The next at its time plus the delay.
        EXPECT_EQ(run.cues[1].number, due + 1) << "delay " << delay;
        EXPECT_EQ(static_cast<GstClockTimeDiff>(run.cues[1].at),
                  (due + 1) * 2 * static_cast<GstClockTimeDiff>(kSec) + shift)
            << "delay " << delay;
    }
    gst_object_unref(pad);
    EXPECT_EQ(e.errors, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, DelaySteps,
    testing::Values(DelayStepsCase{"FiveSecondsLater", {50}},
                    DelayStepsCase{"HalfSecondsLater", {5, 5, 5}},
                    DelayStepsCase{"FiveSecondsEarlier", {-50}},
                    DelayStepsCase{"LaterThenEarlierThenBack", {50, -15, -40, 5}}),
    [](const testing::TestParamInfo<DelayStepsCase> &info) { return std::string(info.param.name); });

TEST(Subtitles, TrackSwitchMovesTheProbe) {
    Engine e;
    open_paused(e, clip_with_subtitles(), plain_srt());
    GstPad *first = text_pad(e.h, 0);
    GstPad *second = text_pad(e.h, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    const int probes_before = probe_count(first);
    qvn_set_subtitle_sync(e.h, 5);
    ASSERT_TRUE(probe_installed(e.h));
    ASSERT_EQ(subpad(e.h), first);
    EXPECT_EQ(probe_count(first), probes_before + 1);
    const uint32_t id = e.h->ulSubSynchdId;

    // The current stream and an index past the streams change nothing but the counts.
    e.h->stStreamsInfo.nText = 0;
    qvn_set_subtitle_track(e.h, 0);
    qvn_set_subtitle_track(e.h, 2);
    EXPECT_EQ(e.h->stStreamsInfo.nText, 2);
    EXPECT_EQ(e.h->stStreamsInfo.nCurText, 0);
    EXPECT_EQ(e.h->ulSubSynchdId, id);
    EXPECT_EQ(subpad(e.h), first);

    qvn_play(e.h); // the menu switches streams during playback
    ASSERT_TRUE(e.wait_state(GST_STATE_PLAYING));
    qvn_set_subtitle_track(e.h, 1);
    EXPECT_EQ(e.h->stStreamsInfo.nCurText, 1);
    ASSERT_TRUE(probe_installed(e.h));
    EXPECT_EQ(subpad(e.h), second);
    EXPECT_EQ(probe_count(first), probes_before) << "the old stream keeps no probe";

    // The switch flushes the subtitle branch, and a seek sent while that
    // settles can be refused: wait until the picture runs on past the switch.
    int64_t at_switch = 0;
    ASSERT_TRUE(e.wait([&] { return qvn_query_position(e.h, &at_switch) != 0; }));
    ASSERT_TRUE(e.wait([&] {
        int64_t now = 0;
        return qvn_query_position(e.h, &now) && now > at_switch + 300'000'000;
    }));

    // The delay now applies to the new stream.
    PadRecorder new_stream;
    new_stream.attach(second);
    replay(e);
    ASSERT_TRUE(new_stream.wait_for(1));
    for (GstClockTime t : new_stream.seen())
        EXPECT_NE(std::find(std::begin(kCues), std::end(kCues), t - 500'000'000),
                  std::end(kCues))
            << t;

    qvn_stop(e.h);
    EXPECT_FALSE(probe_installed(e.h));
    gst_object_unref(first);
    gst_object_unref(second);
}

TEST(Subtitles, SettersNeedAPlayer) {
    PQVNHandle h = qvn_init(); // never opened
    qvn_set_subtitle_uri(h, "file:///nowhere.srt");
    qvn_set_subtitle_font(h, "Sans, 12");
    qvn_set_subtitle_encodings(h, "UHC");
    qvn_set_subtitle_track(h, 1);
    qvn_set_subtitle_sync(h, 4);
    EXPECT_EQ(h->nTextSec, 0);
    qvn_set_subtitle_uri(nullptr, "file:///nowhere.srt");
    qvn_set_subtitle_track(nullptr, 1);
    qvn_close(h);

    Engine e; // null texts do nothing
    qvn_set_subtitle_encodings(e.h, "UHC");
    qvn_set_subtitle_encodings(e.h, nullptr);
    qvn_set_subtitle_font(e.h, nullptr);
    qvn_set_subtitle_uri(e.h, nullptr);
    gchar *charset = nullptr, *suburi = nullptr;
    g_object_get(e.h->pPipeline, "subtitle-encoding", &charset, "suburi", &suburi, nullptr);
    EXPECT_STREQ(charset, "UHC");
    EXPECT_EQ(suburi, nullptr);
    g_free(charset);
    g_free(suburi);
}
