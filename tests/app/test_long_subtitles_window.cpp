// A file whose subtitles run on past its picture and sound: the player comes to
// its end with them, and the position shown never passes the length.
#include "PlayerFixture.h"
#include "TestMedia.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

using apptest::Q;
using testsupport::WaitFor;

namespace {

class LongSubtitles : public apptest::PlayerTest {};

// Three seconds of picture and sound, with cues muxed in through twelve.
std::string ThreeSecondsWithCuesToTwelve() {
    std::string cues;
    for (int i = 0; i < 6; ++i) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "%d\n00:00:%02d,000 --> 00:00:%02d,000\nA cue past the picture, number %d\n\n",
                      i + 1, 2 * i, 2 * i + 2, i + 1);
        cues += line;
    }
    const std::string srt = testmedia::write_file("app-cues-to-twelve.srt", cues);
    return testmedia::make(
        "app-three-seconds-cues-to-twelve.mkv",
        "matroskamux name=m ! filesink location={out} "
        "videotestsrc num-buffers=30 ! video/x-raw,width=320,height=240,framerate=10/1 "
        "! videoconvert ! video/x-raw,format=I420 ! x264enc speed-preset=ultrafast "
        "key-int-max=10 ! h264parse ! queue ! m. "
        "audiotestsrc volume=0.1 num-buffers=130 samplesperbuffer=1024 ! audio/x-raw,rate=44100 "
        "! audioconvert ! vorbisenc ! queue ! m. "
        "filesrc location=\"" + srt + "\" ! subparse ! capssetter caps=text/x-raw,format=utf8 "
        "! queue ! m.subtitle_%u");
}

} // namespace

TEST_F(LongSubtitles, ThePlaybackEndsAndTheTimeStaysWithinTheLength) {
    const QString clip = Q(ThreeSecondsWithCuesToTwelve());
    TFrmVireoMain &w = Open();
    w.SelectOpenFile(clip);
    ASSERT_TRUE(WaitPlays(clip));
    // The labels read "hh:mm:ss", which compare as text as they do as times.
    QString latest, length;
    bool beyond = false;
    // Far longer than the cues run: a playback they hold never ends.
    const bool ended = WaitFor(
        [&] {
            if (!w.IsMediaPlay())
                return true;
            latest = w.lbCurrTime->text();
            length = w.lbDurTime->text();
            beyond = beyond || latest > length;
            return false;
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(ended) << "still playing at " << latest.toStdString() << " of "
                       << length.toStdString();
    EXPECT_FALSE(beyond) << latest.toStdString() << " past " << length.toStdString();
}
