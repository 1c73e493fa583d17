// The media-information report: its lines for generated files, the failure
// line, what it does while the engine is not bound, the engine calls it makes
// and the formats of its values.
#include "AppTestSupport.h"
#include "TestMedia.h"
#include "uMediaInfoReport.h"
#include "uQVNHeader.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <algorithm>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qh = uQVNHeader;

namespace {

// ---- media -------------------------------------------------------------------

std::string srt() {
    // Two half-second cues covering the first second; write_file returns the path that the clip's
    // filesrc reads.
    return testmedia::write_file("mir.srt", "1\n00:00:00,000 --> 00:00:00,500\nHello\n\n"
                                            "2\n00:00:00,500 --> 00:00:01,000\nWorld\n\n");
}

// A pipeline fragment for one tagged Vorbis stream of 43 × 1024 = 44032 samples, just under a
// second at 44100 Hz; it ends at "queue " so the caller appends the muxer pad.
std::string vorbis(const std::string &wave, const std::string &lang) {
    return "audiotestsrc wave=" + wave + " num-buffers=43 samplesperbuffer=1024 "
           "! audio/x-raw,rate=44100,channels=2 ! audioconvert ! vorbisenc "
           "! taginject tags=\"language-code=" + lang + "\" ! queue ";
}

// One H.264 video, two Vorbis audio streams and a picture subtitle, under a
// name with blanks and non-ASCII letters.
std::string two_audio_sub_clip() {
    // Thirty frames at 30/1 give one second of video; the subtitle caps are replaced with
    // subpicture/x-dvd so the muxer takes the text cues as a picture stream.
    return testmedia::make(
        "mir two audio \xC3\xBC.mkv",
        "matroskamux name=m ! filesink location={out} "
        "videotestsrc num-buffers=30 ! video/x-raw,width=320,height=240,framerate=30/1 "
        "! videoconvert ! video/x-raw,format=I420 ! x264enc speed-preset=ultrafast "
        "! h264parse ! queue ! m.video_0 " +
            vorbis("sine", "eng") + "! m.audio_0 " + vorbis("square", "fre") + "! m.audio_1 "
            "filesrc location=\"" + srt() + "\" ! subparse "
            "! capssetter join=false replace=true caps=subpicture/x-dvd "
            "! taginject tags=\"language-code=ger\" ! queue ! m.subtitle_0");
}

// Vorbis audio only, with no video or subtitle stream, for the empty-video-section case.
std::string audio_only_clip() {
    return testmedia::make("mir_audio.mkv", "audiotestsrc num-buffers=43 samplesperbuffer=1024 "
                                            "! audio/x-raw,rate=44100,channels=2 ! audioconvert "
                                            "! vorbisenc ! matroskamux ! filesink location={out}");
}

QString Q(const std::string &s) { return QString::fromStdString(s); }

// Percent-encoded file URI, so the blanks and the non-ASCII letter in the clip name reach the
// engine escaped; the first test compares it with what get_info received.
QByteArray UriOf(const std::string &path) { return QUrl::fromLocalFile(Q(path)).toEncoded(); }

// ---- watching the engine calls ----------------------------------------------
// The bound entry points are replaced by pass-throughs to the real ones, which
// count the calls and note what the engine wrote. A test may change the record
// after the engine filled it, to reach values no generated file has.

struct Calls {
    // Per-test counts of each wrapped call.
    int init = 0, get = 0, close = 0;
    // Stays -1 until get_info is called.
    int32_t timeout = -1;
    QByteArray uri;
    // The record init returned and the one close received, compared to show that the same record
    // is closed.
    PQVNMediaInfo made = nullptr, closed = nullptr;
    bool initGivesNull = false;
    bool raiseAfterGet = false;
    // Runs on the filled record after the copies below are taken, so those copies hold only the
    // engine's own streams.
    std::function<void(TQVNMediaInfo &)> alter;
    // What the engine wrote; its texts copied while they are valid.
    QString videoCodec;
    uint32_t videoBitrate = 0;
    std::vector<QString> audioCodec, audioLang, subtitleLang;
    std::vector<uint32_t> audioBitrate;
};

// Globals because the wrappers are captureless lambdas stored in plain function pointers, which
// cannot carry state.
Calls g_calls;
decltype(qh::qvn_mediainfo_init) g_realInit;
decltype(qh::qvn_mediainfo_get_info) g_realGetInfo;
decltype(qh::qvn_mediainfo_close) g_realClose;

// Must run after QVNLibraryload: it saves whatever is bound at that moment as the real entry
// points, then puts the wrappers in their place.
void Watch() {
    g_realInit = qh::qvn_mediainfo_init;
    g_realGetInfo = qh::qvn_mediainfo_get_info;
    g_realClose = qh::qvn_mediainfo_close;
    qh::qvn_mediainfo_init = []() -> PQVNMediaInfo {
        ++g_calls.init;
        if (g_calls.initGivesNull)
            return nullptr;
        // Records the record handed out before returning it, so close can be matched against it.
        return g_calls.made = g_realInit();
    };
    qh::qvn_mediainfo_get_info = [](PQVNMediaInfo info, const char *uri, int32_t timeout) {
        ++g_calls.get;
        g_calls.uri = uri;
        // Keeps the player's 5, while the engine call below gets max(5, 120) = 120.
        g_calls.timeout = timeout;
        // The time the player allows is what is checked; the engine itself is
        // given longer, as the files here are read in well under a second on
        // a quiet machine but may take more than the player's 5 s on a busy one.
        const int32_t result = g_realGetInfo(info, uri, std::max(timeout, 120));
        // Texts are copied only on success, and the loops run to the engine's own counts before
        // alter can change them.
        if (result == 0) {
            // The record's pointers sit at 4-byte offsets: read by value, never
            // bound by reference.
            const auto text = [](const char *p) { return QString::fromUtf8(p); };
            g_calls.videoCodec = text(info->stVideo.szCodec);
            g_calls.videoBitrate = info->stVideo.nBitrate;
            for (int i = 0; i < info->nAudio; ++i) {
                g_calls.audioCodec.push_back(text(info->stAudio[i].szCodec));
                g_calls.audioLang.push_back(text(info->stAudio[i].szLangCode));
                g_calls.audioBitrate.push_back(info->stAudio[i].nBitrate);
            }
            for (int i = 0; i < info->nSubtitle; ++i)
                g_calls.subtitleLang.push_back(QString::fromUtf8(info->szSubtitleLang[i]));
        }
        if (g_calls.alter)
            g_calls.alter(*info);
        // Thrown after alter and before returning, so the report sees the failure inside get_info
        // after a record was opened.
        if (g_calls.raiseAfterGet)
            throw std::runtime_error("raised inside the report");
        return result;
    };
    qh::qvn_mediainfo_close = [](PQVNMediaInfo info) {
        ++g_calls.close;
        g_calls.closed = info;
        // Forwards, so the real record is freed even in the tests that throw.
        g_realClose(info);
    };
}

class MediaInfoReportTest : public testing::Test {
protected:
    // g_calls is shared by all tests, so each starts from fresh counts and flags.
    void SetUp() override { g_calls = Calls(); }
    // Unbinding after each test leaves the next one with no engine unless it calls LoadEngine.
    void TearDown() override { qh::QVNLibraryFree(); }

    static void LoadEngine() {
        const QString folder = apptest::MakeBundleFolder(true);
        ASSERT_TRUE(qh::QVNLibraryload(folder + QLatin1String(qh::cQVNFrameworksDir)));
        Watch();
    }

    // Runs the report for `path` as the main window does.
    bool Report(const std::string &path) {
        // lines_ is the output; it starts with a leftover line, so each test shows whether the
        // report replaced it.
        return MediaInfoReport(UriOf(path), Q(path), lines_);
    }

    // One engine call of each kind, on one record, with the 5-second time-out.
    static void ExpectOneCallEach() {
        // Exactly one init, get_info and close each, the close on the very record init made, and 5
        // seconds asked for.
        EXPECT_EQ(g_calls.init, 1);
        EXPECT_EQ(g_calls.get, 1);
        EXPECT_EQ(g_calls.close, 1);
        EXPECT_EQ(g_calls.timeout, 5);
        EXPECT_NE(g_calls.made, nullptr);
        EXPECT_EQ(g_calls.closed, g_calls.made);
    }

    void ExpectLines(const QStringList &expected) const {
        // Checked first with ASSERT, so the loop below never indexes past either list; the message
        // joins the actual lines with '|'.
        ASSERT_EQ(lines_.size(), expected.size()) << lines_.join(QLatin1Char('|')).toStdString();
        for (qsizetype i = 0; i < expected.size(); ++i)
            EXPECT_EQ(lines_[i].toStdString(), expected[i].toStdString()) << "line " << i;
    }

    QStringList lines_{QStringLiteral("left from before")};
};

// One expected entry: the label, then the value when given.
QString L(const char *label, const QString &value = QString()) {
    return QLatin1String(label) + value;
}

} // namespace

TEST_F(MediaInfoReportTest, VideoTwoAudioAndSubtitleGiveTwentyFiveEntries) {
    LoadEngine();
    const std::string path = two_audio_sub_clip();
    // Twenty-five entries: title, six video, audio header and count, six per audio stream for two
    // streams, subtitle header and count, and two for the one subtitle, so 1+6+2+12+2+2.
    ASSERT_TRUE(Report(path));
    ExpectOneCallEach();
    EXPECT_EQ(g_calls.uri, UriOf(path));
    ASSERT_EQ(g_calls.audioCodec.size(), 2u);
    ASSERT_EQ(g_calls.subtitleLang.size(), 1u);
    EXPECT_TRUE(g_calls.videoCodec.startsWith(QLatin1String("H.264")))
        << g_calls.videoCodec.toStdString();
    EXPECT_TRUE(g_calls.audioCodec[0].contains(QLatin1String("Vorbis")));

    // The video header and its codec share one entry, joined by "\r\n"; the languages read "en"
    // and "fr" from the tags "eng" and "fre".
    ExpectLines({
        L(" * Media Info - ", Q(path)),
        L("  ------------Video------------\r\n   Codec : ", g_calls.videoCodec),
        L("   Width : 320"),
        L("   Heigit : 240"),
        L("   Framerate : 30"),
        L("   Bitrate : ", QString::number(g_calls.videoBitrate)),
        L("   bInterlace : 0"),
        L("  ------------Audio------------"),
        L("   Total Audio Count : 2"),
        L("   -Audio Track Num[1]"),
        L("   Codec : ", g_calls.audioCodec[0]),
        L("   Bitrate : ", QString::number(g_calls.audioBitrate[0])),
        L("   Channels : 2"),
        L("   Samplerate : 44100"),
        L("   Language : en"),
        L("   -Audio Track Num[2]"),
        L("   Codec : ", g_calls.audioCodec[1]),
        L("   Bitrate : ", QString::number(g_calls.audioBitrate[1])),
        L("   Channels : 2"),
        L("   Samplerate : 44100"),
        L("   Language : fr"),
        L("  ------------Subtitle------------"),
        L("   Total Subtitle Count : 1"),
        L("   -Subtitle Num[1]"),
        L("   Language : ", g_calls.subtitleLang[0]),
    });
    EXPECT_GT(g_calls.audioBitrate[0], 0u) << "Vorbis streams carry a bit rate";
}

TEST_F(MediaInfoReportTest, AudioOnlyFileHasAnEmptyVideoSectionAndNoSubtitleSection) {
    LoadEngine();
    const std::string path = audio_only_clip();
    ASSERT_TRUE(Report(path));
    ExpectOneCallEach();
    ASSERT_EQ(g_calls.audioCodec.size(), 1u);
    // Fifteen entries: the video section stays, with zero sizes and an empty codec and rate, and
    // the subtitle section is absent.
    ExpectLines({
        L(" * Media Info - ", Q(path)),
        L("  ------------Video------------\r\n   Codec : "),
        L("   Width : 0"),
        L("   Heigit : 0"),
        L("   Framerate : "),
        L("   Bitrate : 0"),
        L("   bInterlace : 0"),
        L("  ------------Audio------------"),
        L("   Total Audio Count : 1"),
        L("   -Audio Track Num[1]"),
        L("   Codec : ", g_calls.audioCodec[0]),
        L("   Bitrate : ", QString::number(g_calls.audioBitrate[0])),
        L("   Channels : 2"),
        L("   Samplerate : 44100"),
        L("   Language : ", g_calls.audioLang[0]),
    });
}

struct FailureCase {
    const char *label;
    // A function rather than a path, so the file is written when the test runs, not when the cases
    // are listed.
    std::string (*path)();
};

// Lets gtest print a case by its label.
void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.label; }

class ReportFailure : public MediaInfoReportTest,
                      public testing::WithParamInterface<FailureCase> {};

TEST_P(ReportFailure, GivesTheOneFailureLine) {
    LoadEngine();
    // Failure still opens and closes one record, and the leftover line is replaced by the single
    // failure line.
    EXPECT_FALSE(Report(GetParam().path()));
    ExpectLines({QStringLiteral("Not Media File formated...")});
    ExpectOneCallEach();
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ReportFailure,
    testing::Values(FailureCase{"MissingFile",
                                [] { return testmedia::dir() + "/mir-no-such-file.mkv"; }},
                    FailureCase{"TextFile",
                                [] {
                                    std::string text;
                                    // 200 copies of a 38-character phrase, 7600 bytes with nothing
                                    // the engine can read as media.
                                    for (int i = 0; i < 200; ++i)
                                        text += "plain words, no media in here at all. ";
                                    return testmedia::write_file("mir_words.txt", text);
                                }}),
    [](const auto &param) { return std::string(param.param.label); });

TEST_F(MediaInfoReportTest, WithoutTheLibraryNothingIsWritten) {
    // No LoadEngine here, and the previous TearDown left nothing bound, so the report returns
    // false and empties the list.
    EXPECT_FALSE(Report(audio_only_clip()));
    EXPECT_TRUE(lines_.isEmpty());
}

// A library that lacks one of the three entry points is not called at all.
class PartlyBound : public MediaInfoReportTest, public testing::WithParamInterface<int> {};

TEST_P(PartlyBound, CallsNothingAndWritesNothing) {
    LoadEngine();
    // The three slots are taken as void** so the parameter 0, 1 or 2 can null one without regard
    // to its type; the other two keep their wrappers, whose counters show they are never entered.
    void **slots[] = {reinterpret_cast<void **>(&qh::qvn_mediainfo_init),
                      reinterpret_cast<void **>(&qh::qvn_mediainfo_get_info),
                      reinterpret_cast<void **>(&qh::qvn_mediainfo_close)};
    *slots[GetParam()] = nullptr;
    EXPECT_FALSE(Report(audio_only_clip()));
    EXPECT_TRUE(lines_.isEmpty());
    EXPECT_EQ(g_calls.init + g_calls.get + g_calls.close, 0);
}

std::string EntryPointName(const testing::TestParamInfo<int> &param) {
    return param.param == 0 ? "Init" : param.param == 1 ? "GetInfo" : "Close";
}

// One instance per entry point, named by EntryPointName.
INSTANTIATE_TEST_SUITE_P(Missing, PartlyBound, testing::Values(0, 1, 2), EntryPointName);

TEST_F(MediaInfoReportTest, NoRecordLeavesTheReportEmpty) {
    LoadEngine();
    // With no record there is nothing to query or close, so get_info and close stay at zero.
    g_calls.initGivesNull = true;
    EXPECT_FALSE(Report(audio_only_clip()));
    EXPECT_TRUE(lines_.isEmpty());
    EXPECT_EQ(g_calls.init, 1);
    EXPECT_EQ(g_calls.get, 0);
    EXPECT_EQ(g_calls.close, 0);
}

TEST_F(MediaInfoReportTest, RecordIsClosedWhenSomethingRaises) {
    LoadEngine();
    g_calls.raiseAfterGet = true;
    // The exception leaves Report, yet the one record is still closed and no line is written.
    EXPECT_THROW(Report(two_audio_sub_clip()), std::runtime_error);
    ExpectOneCallEach();
    EXPECT_TRUE(lines_.isEmpty());
}

TEST_F(MediaInfoReportTest, LoopsStopAtTheRecordsRoomAndCountsShowAsGiven) {
    LoadEngine();
    // The record holds fifty audio and fifty subtitle entries, so counts of 60 and 55 are shown as
    // given but only fifty of each are listed, 1 + 6 + 2 + 300 + 2 + 100 = 411 entries.
    g_calls.alter = [](TQVNMediaInfo &info) {
        info.nAudio = 60;
        info.nSubtitle = 55;
    };
    ASSERT_TRUE(Report(two_audio_sub_clip()));
    ExpectOneCallEach();
    // Title, video section, audio header and count, fifty audio entries,
    // subtitle header and count, fifty subtitle entries.
    ASSERT_EQ(lines_.size(), 1 + 6 + 2 + 50 * 6 + 2 + 50 * 2);
    EXPECT_EQ(lines_[8], L("   Total Audio Count : 60"));
    // Audio entry k starts at index 9 + (k-1)·6, so the fiftieth starts at 303; the subtitle
    // header follows at 309 and its count at 310.
    EXPECT_EQ(lines_[9 + 49 * 6], L("   -Audio Track Num[50]"));
    EXPECT_EQ(lines_[9 + 50 * 6], L("  ------------Subtitle------------"));
    EXPECT_EQ(lines_[10 + 50 * 6], L("   Total Subtitle Count : 55"));
    EXPECT_EQ(lines_[lines_.size() - 2], L("   -Subtitle Num[50]"));
    // Entries past the engine's own streams are blank in a fresh record.
    EXPECT_EQ(lines_[9 + 2 * 6 + 1], L("   Codec : "));
    EXPECT_EQ(lines_[9 + 2 * 6 + 2], L("   Bitrate : 0"));
    EXPECT_EQ(lines_.last(), L("   Language : "));
}

TEST_F(MediaInfoReportTest, ValuesShowUnsignedDecodedAndWithoutANotANumberRate) {
    LoadEngine();
    // "Vidéo 映像" in UTF-8.
    static const char kCodec[] = "Vid\xC3\xA9o \xE6\x98\xA0\xE5\x83\x8F";
    g_calls.alter = [](TQVNMediaInfo &info) {
        // The field is char*; the static array outlives the report.
        info.stVideo.szCodec = const_cast<char *>(kCodec);
        // 0x80000000 shows as 2147483648, not as a negative number, so these fields print
        // unsigned.
        info.stVideo.nWidth = 0x80000000u;
        info.stVideo.nHeight = 0xFFFFFFFFu;
        info.stVideo.nFramerateNum = 30;
        // A zero denominator leaves the rate empty rather than printing a division result.
        info.stVideo.nFramerateDenom = 0;
        info.stVideo.nBitrate = 0x80000001u;
        // bInterlaced prints signed, as -1.
        info.stVideo.bInterlaced = -1;
        info.stAudio[0].szLangCode = nullptr;
        info.stAudio[0].nSampleRate = 0xFFFFFFFEu;
        // A negative subtitle count drops the whole section: 1 + 6 + 2 + 12 = 21 entries, the last
        // being the second audio's language.
        info.nSubtitle = -3;
    };
    ASSERT_TRUE(Report(two_audio_sub_clip()));
    ExpectOneCallEach();
    ASSERT_EQ(lines_.size(), 1 + 6 + 2 + 2 * 6) << "no subtitle section for a negative count";
    EXPECT_EQ(lines_[1], L("  ------------Video------------\r\n   Codec : ") +
                             QString::fromUtf8(kCodec));
    // The Unicode escapes show that the bytes were decoded as UTF-8.
    EXPECT_TRUE(lines_[1].endsWith(QStringLiteral(u"Vid\u00E9o \u6620\u50CF")));
    EXPECT_EQ(lines_[2], L("   Width : 2147483648"));
    EXPECT_EQ(lines_[3], L("   Heigit : 4294967295"));
    EXPECT_EQ(lines_[4], L("   Framerate : "));
    EXPECT_EQ(lines_[5], L("   Bitrate : 2147483649"));
    EXPECT_EQ(lines_[6], L("   bInterlace : -1"));
    // Index 13 is the first audio's sample rate: 9 opens the entry, then come codec, bitrate,
    // channels, rate, and language at 14.
    EXPECT_EQ(lines_[13], L("   Samplerate : 4294967294"));
    EXPECT_EQ(lines_[14], L("   Language : "));
    EXPECT_EQ(lines_.last(), L("   Language : fr"));
}

struct RateCase {
    uint32_t num, den;
    const char *shown;
};

void PrintTo(const RateCase &c, std::ostream *os) { *os << c.num << "/" << c.den; }

class FrameRate : public testing::TestWithParam<RateCase> {};

TEST_P(FrameRate, ShowsAtMostTwoDecimals) {
    EXPECT_EQ(FormatFrameRate(GetParam().num, GetParam().den).toStdString(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, FrameRate,
    testing::Values(RateCase{30000, 1001, "29.97"}, RateCase{24000, 1001, "23.98"},
                    RateCase{60000, 1001, "59.94"}, RateCase{25, 1, "25"}, RateCase{1, 2, ".5"},
                    RateCase{3, 2, "1.5"}, RateCase{1, 3, ".33"}, RateCase{2, 3, ".67"},
                    RateCase{1, 20, ".05"}, RateCase{0, 1, ""}, RateCase{5, 0, ""},
                    RateCase{0, 0, ""}, RateCase{4294967295u, 1, "4294967295"},
                    RateCase{4294967295u, 4294967295u, "1"}));
