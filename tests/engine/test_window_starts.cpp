// Playback into a window the caller owns must start every time.
#include "EngineHarness.h"
#include "TestMedia.h"

#include <gtest/gtest.h>
#include "XTestWindow.h"

#include <memory>

namespace {

std::string clip() {
    return testmedia::make("window-720p.mkv",
                           "videotestsrc num-buffers=150 ! video/x-raw,width=1280,height=720,framerate=30/1 "
                           "! videoconvert ! video/x-raw,format=I420 ! x264enc speed-preset=ultrafast "
                           "key-int-max=30 ! h264parse ! matroskamux ! filesink location={out}");
}


// Starts the clip into the window and waits for a picture to reach the sink.
void start_and_expect_frames(Engine &e, const XWindow &w, const std::string &uri, int round) {
    qvn_stop(e.h);
    qvn_set_window(e.h, w.window);
    qvn_set_uri(e.h, uri.c_str());
    qvn_play(e.h);
    ASSERT_TRUE(e.wait([&] { return e.player_state == GST_STATE_PLAYING || e.errors > 0; }))
        << "start " << round;
    ASSERT_EQ(e.errors, 0) << "start " << round << ": " << e.error_texts.front();
    bool shown = e.wait([&] {
        GstSample *s = nullptr;
        g_object_get(e.h->pVideoSink, "last-sample", &s, nullptr);
        if (s)
            gst_sample_unref(s);
        return s != nullptr;
    });
    EXPECT_TRUE(shown) << "start " << round;
}

constexpr int kStarts = 100;

} // namespace

TEST(WindowStarts, FreshHandleEveryTime) {
    XInitThreads();
    XWindow w(640, 360);
    ASSERT_NE(w.display, nullptr);
    const std::string uri = testmedia::uri(clip());
    for (int i = 0; i < kStarts; ++i) {
        Engine e;
        start_and_expect_frames(e, w, uri, i);
        if (HasFatalFailure())
            return;
    }
}

TEST(WindowStarts, OneHandleStopAndPlayAgain) {
    XInitThreads();
    XWindow w(640, 360);
    ASSERT_NE(w.display, nullptr);
    const std::string uri = testmedia::uri(clip());
    Engine e;
    for (int i = 0; i < kStarts; ++i) {
        start_and_expect_frames(e, w, uri, i);
        if (HasFatalFailure())
            return;
    }
}

// Into a window the caller owns, as the player plays, the pictures reach the
// sink in the byte order it draws: any other order it reorders with a drawing
// pass of its own, into a texture and a depth buffer more.
TEST(WindowStarts, PicturesReachTheSinkInTheOrderItDraws) {
    XInitThreads();
    XWindow w(640, 360);
    ASSERT_NE(w.display, nullptr);
    Engine e;
    start_and_expect_frames(e, w, testmedia::uri(clip()), 0);
    GstPad *src = gst_element_get_static_pad(GST_ELEMENT(e.h->pVideoConv), "src");
    ASSERT_NE(src, nullptr);
    GstCaps *caps = gst_pad_get_current_caps(src);
    gst_object_unref(src);
    ASSERT_NE(caps, nullptr);
    EXPECT_STREQ(gst_structure_get_string(gst_caps_get_structure(caps, 0), "format"), "RGBA");
    gst_caps_unref(caps);
}
