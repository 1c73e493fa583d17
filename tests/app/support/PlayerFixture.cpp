/*
 * Builds the clips the player tests open by handing encoding pipelines to testmedia::make, with
 * {out} marking the output location. Also provides the fixture that opens the main window, waits
 * for the engine and checks playback; the managed variant runs openbox around each test.
 */
#include "PlayerFixture.h"

#include "TestMedia.h"
#include "uZOLTVars.h"

#include <QTest>

namespace apptest {

// Video runs at 10 frames per second to match the 10/1 caps; audio buffers hold 1024 samples at
// 44100 Hz, with the division rounded down and one added. Example: 3 seconds gives 30 frames and
// 3*44100/1024+1 = 130 buffers, about 3.02 s.
std::string SolidClip(const std::string &name, uint32_t argb, int seconds) {
    char colour[16];
    // Writes the colour as 0x and eight hex digits for foreground-color.
    snprintf(colour, sizeof colour, "0x%08x", argb);
    const int frames = seconds * 10;
    const int audioBuffers = seconds * 44100 / 1024 + 1;
    return testmedia::make(
        name, std::string("matroskamux name=m ! filesink location={out} "
                          "videotestsrc pattern=solid-color foreground-color=") +
                  colour + " num-buffers=" + std::to_string(frames) +
                  " ! video/x-raw,width=320,height=240,framerate=10/1 ! videoconvert "
                  "! video/x-raw,format=I420 ! x264enc speed-preset=ultrafast key-int-max=10 "
                  "! h264parse ! queue ! m. audiotestsrc volume=0.1 num-buffers=" +
                  std::to_string(audioBuffers) +
                  " samplesperbuffer=1024 ! audio/x-raw,rate=44100,channels=2 ! audioconvert "
                  "! vorbisenc ! queue ! m.");
}

// Both subtitle cues end by 2.8 s, inside the 3 s video (90 frames at 30/1); each audio stream is
// 130 buffers of 1024 samples, about 3.02 s.
std::string MultiStreamClip() {
    const std::string srt = testmedia::write_file(
        "multi-stream.srt", "1\n00:00:00,500 --> 00:00:01,500\nThe first line of the clip\n\n"
                            "2\n00:00:02,000 --> 00:00:02,800\nAnd the second line, the last\n\n");
    auto audio = [](const char *wave, const char *lang) {
        return std::string("audiotestsrc wave=") + wave +
               " volume=0.1 num-buffers=130 samplesperbuffer=1024 "
               "! audio/x-raw,rate=44100,channels=2 ! audioconvert ! vorbisenc "
               "! taginject tags=\"language-code=" + lang + "\" ! queue ! m. ";
    };
    return testmedia::make(
        "multi-stream.mkv",
        "matroskamux name=m ! filesink location={out} "
        "videotestsrc num-buffers=90 ! video/x-raw,width=320,height=240,framerate=30/1 "
        "! videoconvert ! video/x-raw,format=I420 ! x264enc speed-preset=ultrafast "
        "key-int-max=30 ! h264parse ! queue ! m. " +
            audio("sine", "eng") + audio("square", "fra") + "filesrc location=\"" + srt +
            "\" ! subparse ! capssetter caps=text/x-raw,format=utf8 "
            "! taginject tags=\"language-code=kor\" ! queue ! m.subtitle_%u");
}

// A test that never opened a window leaves w empty and nothing happens; otherwise the window is
// closed first, then destroyed.
void PlayerTest::TearDown() {
    if (w) {
        w->close();
        w.reset();
    }
}

void ManagedPlayerTest::SetUp() {
    wm.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    ASSERT_TRUE(wm.waitForStarted());
    ASSERT_TRUE(testsupport::WaitFor([] { return WindowManagerRunning(); }));
}

// The base teardown runs first, so the window is gone before openbox is terminated.
void ManagedPlayerTest::TearDown() {
    PlayerTest::TearDown();
    wm.terminate();
    wm.waitForFinished();
}

// With no folder, each call makes a fresh bundle folder. The readiness wait is an EXPECT, so a
// timeout marks the test failed but the window is still returned.
TFrmVireoMain &PlayerTest::Open(bool waitReady, const QString &folder) {
    w = std::make_unique<TFrmVireoMain>(folder.isEmpty() ? MakeBundleFolder(true) : folder);
    w->show();
    if (waitReady)
        EXPECT_TRUE(testsupport::WaitFor([&] {
            return GIsQVNReady.load() && w->ReadyQVNHandle() && w->pnlMainCtrl->isEnabled();
        }));
    return *w;
}

bool PlayerTest::Plays(const QString &path) const {
    // The path is compared as an exact string, so another spelling of the same file does not
    // count.
    return w->IsMediaPlay() && w->CurrMediaName() == path && w->MediaDuration() > 0;
}

bool PlayerTest::WaitPlays(const QString &path) const {
    return testsupport::WaitFor([&] { return Plays(path); });
}

} // namespace apptest
