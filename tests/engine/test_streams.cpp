// Stream analysis: the printed report, the handle's counts and name arrays,
// and switching the audio stream.
#include "EngineHarness.h"
#include "TestMedia.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// One H.264 video stream and two PCM audio streams tagged English and French
// (PCM carries no bit rate, so the report has no bit-rate lines).
std::string two_audio_clip() {
    // Each call gives one PCM branch of 130 × 1024 samples at 44100 Hz, about 3.02 s, tagged with
    // a three-letter language code; the report later shows "eng" and "fra" as en and fr.
    auto audio = [](const char *wave, const char *lang) {
        return std::string("audiotestsrc wave=") + wave +
               " num-buffers=130 samplesperbuffer=1024 "
               "! audio/x-raw,rate=44100,channels=2,format=S16LE "
               "! taginject tags=\"language-code=" + lang + "\" ! queue ! m. ";
    };
    // The video runs 90 frames at 30 fps, 3 s. The sine branch is appended before the square one,
    // so audio stream 0 is the English one.
    return testmedia::make(
        "two-audio.mkv",
        "matroskamux name=m ! filesink location={out} "
        "videotestsrc num-buffers=90 ! video/x-raw,width=320,height=240,framerate=30/1 "
        "! videoconvert ! video/x-raw,format=I420 ! x264enc speed-preset=ultrafast "
        "key-int-max=30 ! h264parse ! queue ! m. " +
            audio("sine", "eng") + audio("square", "fra"));
}

// A subtitle file beside the clip.
std::string subtitle_file() {
    // Long enough for the type finder, which looks at the first 129 bytes.
    return testmedia::write_file("two-audio.srt",
                                 "1\n00:00:00,500 --> 00:00:01,000\nHello\n\n"
                                 "2\n00:00:01,500 --> 00:00:02,000\nSecond line\n\n"
                                 "3\n00:00:02,500 --> 00:00:03,000\nThe third and last line\n\n");
}

// Captures stdout around qvn_analyze_streams and returns the printed report.
std::string analyze(PQVNHandle h) {
    testing::internal::CaptureStdout();
    qvn_analyze_streams(h);
    return testing::internal::GetCapturedStdout();
}

// Opens media paused, so its streams are known without racing its end.
void open_paused(Engine &e, const std::string &media, const std::string &subtitle = {}) {
    // The URIs are set before the pause; the pause is followed by a wait for PAUSED, so the
    // streams are known once this returns.
    qvn_set_uri(e.h, testmedia::uri(media).c_str());
    if (!subtitle.empty())
        qvn_set_subtitle_uri(e.h, testmedia::uri(subtitle).c_str());
    qvn_pause(e.h);
    ASSERT_TRUE(e.wait_state(GST_STATE_PAUSED));
}

} // namespace

// The subtitle parser announces its format as a tag; dropping that gives a
// subtitle stream without any tags.
void drop_subtitle_tags(GstElement *player) {
    // deep-element-added fires for elements added at any depth inside the player, so the subparse
    // created while opening the subtitle file is caught by its factory name.
    g_signal_connect(player, "deep-element-added",
                     G_CALLBACK(+[](GstBin *, GstBin *, GstElement *el, gpointer) {
                         // An element may have no factory, so that case is filtered out before the
                         // name comparison.
                         GstElementFactory *f = gst_element_get_factory(el);
                         if (!f || std::strcmp(GST_OBJECT_NAME(f), "subparse") != 0)
                             return;
                         // gst_element_get_static_pad returns a reference, which is dropped once
                         // the probe is added; the probe itself stays on the pad.
                         GstPad *src = gst_element_get_static_pad(el, "src");
                         gst_pad_add_probe(
                             src, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
                             [](GstPad *, GstPadProbeInfo *info, gpointer) {
                                 // Only tag events are dropped, and every other downstream event
                                 // passes unchanged.
                                 return GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) ==
                                                GST_EVENT_TAG
                                            ? GST_PAD_PROBE_DROP
                                            : GST_PAD_PROBE_OK;
                             },
                             nullptr, nullptr);
                         gst_object_unref(src);
                     }),
                     nullptr);
}

TEST(Streams, ReportAndArraysForOneVideoTwoAudioOneSubtitle) {
    Engine e;
    // This must be connected before open_paused, or the subparse would be added before anything is
    // watching.
    drop_subtitle_tags(GST_ELEMENT(e.h->pPipeline));
    TQVNStreamsInfo &info = e.h->stStreamsInfo;
    // The seeded entries show which ones the analysis rewrites: entry 0 is cleared for the tagless
    // subtitle, and entry 1, past the only text stream, keeps "kept".
    std::strcpy(info.szLanguage[0], "old");
    std::strcpy(info.szLanguage[1], "kept");
    open_paused(e, two_audio_clip(), subtitle_file());

    const std::string report = analyze(e.h);
    EXPECT_EQ(report,
              "1 video stream(s), 2 audio stream(s), 1 text stream(s)\n"
              "\n"
              "video stream 0:\n"
              "codec: H.264 (Constrained Baseline Profile)\n"
              "\n"
              "audio stream 0:\n"
              "codec: Raw 16-bit PCM audio\n"
              "language: en\n"
              "audio stream 1:\n"
              "codec: Raw 16-bit PCM audio\n"
              "language: fr\n"
              "\n"
              "subtitle stream 0:\n"
              "no tags found\n"
              "\n"
              "Currently playing video stream 0, audio stream 0 and subtitle stream 0\n"
              "Type any number and hit ENTER to select a different subtitle stream\n");

    EXPECT_EQ(info.nVideo, 1);
    EXPECT_EQ(info.nAudio, 2);
    EXPECT_EQ(info.nText, 1);
    EXPECT_EQ(info.nCurVideo, 0);
    EXPECT_EQ(info.nCurAudio, 0);
    EXPECT_EQ(info.nCurText, 0);
    EXPECT_STREQ(info.szVideoCodec[0], "H.264 (Constrained Baseline Profile)");
    EXPECT_STREQ(info.szAudioCodec[0], "Raw 16-bit PCM audio");
    EXPECT_STREQ(info.szAudioCodec[1], "Raw 16-bit PCM audio");
    EXPECT_STREQ(info.szAudioLang[0], "en");
    EXPECT_STREQ(info.szAudioLang[1], "fr");
    EXPECT_STREQ(info.szLanguage[0], "") << "a stream without tags gets an empty entry";
    EXPECT_STREQ(info.szLanguage[1], "kept") << "entries past the streams stay";
    // The handle is fresh, so this entry past the two audio streams is still empty.
    EXPECT_STREQ(info.szAudioCodec[2], "") << "nothing written past the streams";
}

TEST(Streams, SubtitleTagsWithAndWithoutLanguage) {
    // A subtitle stream of the clip's own tagged Korean, and a subtitle file
    // whose tags name no language.
    std::string srt = testmedia::write_file(
        "tagged.srt", "1\n00:00:00,500 --> 00:00:01,000\nA subtitle of the clip itself\n\n"
                      "2\n00:00:01,500 --> 00:00:02,000\nAnd its second line, the last\n\n");
    // A video stream plus an embedded subtitle stream: the .srt is parsed, forced to UTF-8 text
    // caps, tagged with the language "kor", and linked to the muxer's subtitle_%u request pad.
    // Together with the external file, this gives two text streams.
    std::string clip = testmedia::make(
        "tagged-subs.mkv",
        "matroskamux name=m ! filesink location={out} "
        "videotestsrc num-buffers=60 ! video/x-raw,width=320,height=240,framerate=30/1 "
        "! videoconvert ! video/x-raw,format=I420 ! x264enc speed-preset=ultrafast "
        "! h264parse ! queue ! m. filesrc location=\"" + srt + "\" ! subparse "
        "! capssetter caps=text/x-raw,format=utf8 ! taginject tags=\"language-code=kor\" "
        "! queue ! m.subtitle_%u");
    Engine e;
    TQVNStreamsInfo &info = e.h->stStreamsInfo;
    std::strcpy(info.szLanguage[0], "old");
    std::strcpy(info.szLanguage[1], "old");
    open_paused(e, clip, subtitle_file());
    const std::string report = analyze(e.h);
    ASSERT_EQ(info.nText, 2);
    // The two sources announce their streams in either order.
    const int tagged = std::strcmp(info.szLanguage[0], "ko") == 0 ? 0 : 1;
    EXPECT_STREQ(info.szLanguage[tagged], "ko");
    EXPECT_STREQ(info.szLanguage[1 - tagged], "") << "no language: an empty entry";
    // A "language:" line follows the header of the tagged stream only.
    const std::string section =
        tagged == 0 ? "\nsubtitle stream 0:\nlanguage: ko\nsubtitle stream 1:\n\nCurrently"
                    : "\nsubtitle stream 0:\nsubtitle stream 1:\nlanguage: ko\n\nCurrently";
    EXPECT_NE(report.find(section), std::string::npos) << report;
}

TEST(Streams, SecondFileEmptiesMissingNamesAndLeavesTheHigherEntries) {
    // Ogg, unlike Matroska, gives a stream no language of its own.
    const std::string untagged =
        testmedia::make("vorbis-no-language.ogg",
                        "audiotestsrc num-buffers=100 ! audioconvert ! vorbisenc ! oggmux "
                        "! filesink location={out}");
    Engine e;
    TQVNStreamsInfo &info = e.h->stStreamsInfo;
    // The first file fills two audio entries with en and fr.
    open_paused(e, two_audio_clip());
    analyze(e.h);
    ASSERT_STREQ(info.szAudioLang[0], "en");
    ASSERT_STREQ(info.szAudioLang[1], "fr");

    // The player is stopped to READY before the second file is opened.
    qvn_stop(e.h);
    ASSERT_TRUE(e.wait_state(GST_STATE_READY));
    open_paused(e, untagged); // one Vorbis stream without a language, no video
    const std::string report = analyze(e.h);
    // rfind with position 0 is a starts-with test.
    EXPECT_EQ(report.rfind("0 video stream(s), 1 audio stream(s), 0 text stream(s)\n", 0), 0u)
        << report;
    EXPECT_EQ(report.find("language:"), std::string::npos) << report;
    EXPECT_EQ(info.nAudio, 1);
    EXPECT_EQ(info.nText, 0);
    // Without any text stream, the current subtitle index is -1.
    EXPECT_EQ(info.nCurText, -1);
    EXPECT_STREQ(info.szAudioCodec[0], "Vorbis");
    // Entries within the new file's stream count are rewritten even when the file has no value for
    // them.
    EXPECT_STREQ(info.szAudioLang[0], "") << "no language tag: nothing of the first file";
    // Entries past the streams of this file keep what the first one left.
    EXPECT_STREQ(info.szVideoCodec[0], "H.264 (Constrained Baseline Profile)");
    EXPECT_STREQ(info.szAudioCodec[1], "Raw 16-bit PCM audio");
    EXPECT_STREQ(info.szAudioLang[1], "fr");
}

TEST(Streams, NoMediaGivesOnlyTheFrameOfTheReport) {
    Engine e;
    TQVNStreamsInfo &info = e.h->stStreamsInfo;
    std::strcpy(info.szVideoCodec[0], "old");
    // With no URI set, only the frame of the report is printed: the count line, the blank
    // separators and all current indices at -1.
    EXPECT_EQ(analyze(e.h),
              "0 video stream(s), 0 audio stream(s), 0 text stream(s)\n"
              "\n"
              "\n"
              "\n"
              "\n"
              "Currently playing video stream -1, audio stream -1 and subtitle stream -1\n"
              "Type any number and hit ENTER to select a different subtitle stream\n");
    EXPECT_EQ(info.nCurAudio, -1);
    // No streams means no entry is touched.
    EXPECT_STREQ(info.szVideoCodec[0], "old");
}

TEST(Streams, AudioTrackSwitch) {
    Engine e;
    open_paused(e, two_audio_clip());
    qvn_play(e.h);
    ASSERT_TRUE(e.wait_state(GST_STATE_PLAYING));

    // After the switch, analyze refreshes nCurAudio, and the player's own current-audio property
    // is read as well to confirm it.
    qvn_set_audio_track(e.h, 1);
    analyze(e.h);
    EXPECT_EQ(e.h->stStreamsInfo.nCurAudio, 1);
    gint current = -1;
    g_object_get(e.h->pPipeline, "current-audio", &current, nullptr);
    EXPECT_EQ(current, 1);

    qvn_set_audio_track(e.h, 1); // the current one again: nothing changes
    qvn_set_audio_track(e.h, 0);
    analyze(e.h);
    EXPECT_EQ(e.h->stStreamsInfo.nCurAudio, 0);
    EXPECT_EQ(e.errors, 0);
}

TEST(Streams, NullHandleAndMissingPlayerDoNothing) {
    testing::internal::CaptureStdout();
    qvn_analyze_streams(nullptr);
    qvn_set_audio_track(nullptr, 1);
    // A handle that was never opened has no player, so both calls print nothing and leave the
    // counts at zero.
    PQVNHandle h = qvn_init(); // never opened: no player
    qvn_analyze_streams(h);
    qvn_set_audio_track(h, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(h->stStreamsInfo.nVideo, 0);
    qvn_close(h);
}
