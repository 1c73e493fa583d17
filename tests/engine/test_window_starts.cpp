// Playback into a window the caller owns must start every time.
#include "EngineHarness.h"
#include "TestMedia.h"

#include <gst/base/gstbasetransform.h>

#include <gtest/gtest.h>
#include "XTestWindow.h"

#include <atomic>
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
    EXPECT_TRUE(e.wait_picture()) << "start " << round;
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

// A clip playing into a window the caller owns.
class WindowPlayback : public testing::Test {
protected:
    void SetUp() override {
        XInitThreads();
        w = std::make_unique<XWindow>(640, 360);
        ASSERT_NE(w->display, nullptr);
        start_and_expect_frames(e, *w, testmedia::uri(clip()), 0);
    }
    std::unique_ptr<XWindow> w;
    Engine e;
};

// Into a window the caller owns, as the player plays, the pictures reach the
// sink in the byte order it draws: any other order it reorders with a drawing
// pass of its own, into a texture and a depth buffer more.
TEST_F(WindowPlayback, PicturesReachTheSinkInTheOrderItDraws) {
    GstPad *src = gst_element_get_static_pad(GST_ELEMENT(e.h->pVideoConv), "src");
    ASSERT_NE(src, nullptr);
    GstCaps *caps = gst_pad_get_current_caps(src);
    gst_object_unref(src);
    ASSERT_NE(caps, nullptr);
    EXPECT_STREQ(gst_structure_get_string(gst_caps_get_structure(caps, 0), "format"), "RGBA");
    gst_caps_unref(caps);
}

namespace {

GstPadProbeReturn count_picture(GstPad *, GstPadProbeInfo *, gpointer data) {
    static_cast<std::atomic<int> *>(data)->fetch_add(1);
    return GST_PAD_PROBE_OK;
}

// The pool the conversion in front of the sink writes its pictures into, and
// the number of pictures it makes up front.
GstBufferPool *conversion_pool(PQVNHandle h, guint &made_up_front) {
    GstBufferPool *pool = gst_base_transform_get_buffer_pool(GST_BASE_TRANSFORM(h->pVideoConv));
    made_up_front = 0;
    if (!pool)
        return nullptr;
    GstStructure *config = gst_buffer_pool_get_config(pool);
    guint size = 0, max = 0;
    gst_buffer_pool_config_get_params(config, nullptr, &size, &made_up_front, &max);
    gst_structure_free(config);
    return pool;
}

int child_height(const XWindow &w) {
    XWindowAttributes a;
    const Window child = w.only_child();
    return child && XGetWindowAttributes(w.display, child, &a) ? a.height : 0;
}

} // namespace

// The pictures the conversion writes into are the sink's GL pictures, each
// made on the sink's GL thread, which is busy with its first drawing just as
// the clock starts. The playback keeps three in use (the one shown, the one
// drawn next, the one being converted): all are made before the first
// picture, and a window that changes size keeps them while the picture keeps
// the size it is shown at (here the window's width).
TEST_F(WindowPlayback, TheSinkPicturesAreMadeUpFrontAndKeptWhenTheWindowChangesSize) {
    guint made = 0;
    GstBufferPool *pool = conversion_pool(e.h, made);
    ASSERT_NE(pool, nullptr);
    EXPECT_GE(made, 3u);

    std::atomic<int> pictures{0};
    GstPad *sink = gst_element_get_static_pad(GST_ELEMENT(e.h->pVideoConv), "src");
    ASSERT_NE(sink, nullptr);
    const gulong probe =
        gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_BUFFER, count_picture, &pictures, nullptr);
    XResizeWindow(w->display, w->window, 640, 450);
    XSync(w->display, False);
    // The sink fits its window to the new size as it draws; then a second of
    // pictures more.
    ASSERT_TRUE(e.wait([&] { return child_height(*w) == 450; })) << "the sink's window kept its size";
    const int at_resize = pictures.load();
    ASSERT_TRUE(e.wait([&] { return pictures.load() >= at_resize + 30 || e.errors > 0; }));
    EXPECT_EQ(e.errors, 0);
    gst_pad_remove_probe(sink, probe);
    gst_object_unref(sink);

    guint made_after = 0;
    GstBufferPool *after = conversion_pool(e.h, made_after);
    EXPECT_EQ(after, pool) << "the window's new size replaced the sink's pictures";
    if (after)
        gst_object_unref(after);
    gst_object_unref(pool);
}
