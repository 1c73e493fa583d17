// Files played in turn on one handle: each shows its own picture in the view
// it is given, whatever the caller did with the view it gave before, and the
// video output goes with the player.
#include "EngineHarness.h"
#include "TestMedia.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include "XTestWindow.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

using namespace std::chrono_literals;
using testsupport::WaitFor;

namespace {

std::string solid_clip(const char *pattern) {
    return testmedia::make(std::string("solid-") + pattern + ".mkv",
                           std::string("videotestsrc num-buffers=600 pattern=") + pattern +
                               " ! video/x-raw,width=320,height=240,framerate=30/1 ! videoconvert "
                               "! x264enc speed-preset=ultrafast key-int-max=30 ! h264parse "
                               "! matroskamux ! filesink location={out}");
}

// The colour at the middle of the window as it shows on the screen.
unsigned long middle_pixel(const XWindow &w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(w.display, w.window, &a))
        return 0;
    XImage *img = XGetImage(w.display, w.window, a.width / 2, a.height / 2, 1, 1, AllPlanes, ZPixmap);
    if (!img)
        return 0;
    const unsigned long pixel = XGetPixel(img, 0, 0) & 0xFFFFFF;
    XDestroyImage(img);
    return pixel;
}

bool shows(const XWindow &w, unsigned long rgb) {
    const unsigned long p = middle_pixel(w);
    for (int shift : {0, 8, 16}) {
        const int got = static_cast<int>((p >> shift) & 0xFF);
        const int want = static_cast<int>((rgb >> shift) & 0xFF);
        if (std::abs(got - want) > 40)
            return false;
    }
    return true;
}

constexpr unsigned long kRed = 0xFF0000, kBlue = 0x0000FF;

// Whether the X server still knows the window (errors are only counted here).
bool window_exists(Display *display, Window window) {
    int (*previous)(Display *, XErrorEvent *) = XSetErrorHandler(XWindow::ignore_errors);
    XWindowAttributes a;
    const bool exists = XGetWindowAttributes(display, window, &a) != 0;
    XSetErrorHandler(previous);
    return exists;
}

class LaterFiles : public ::testing::Test {
protected:
    void SetUp() override {
        first = std::make_unique<XWindow>(320, 240);
        ASSERT_NE(first->display, nullptr) << "no X display";
        // Any X error in the video output ends the process, as it does in
        // the player.
        XSetErrorHandler(nullptr);
    }
    std::unique_ptr<XWindow> first;
};

} // namespace

TEST_F(LaterFiles, EachShowsItsPictureInTheViewItIsGiven) {
    Engine e;
    qvn_set_window(e.h, first->window);
    ASSERT_TRUE(e.play_uri(testmedia::uri(solid_clip("red"))));
    EXPECT_TRUE(WaitFor([&] { return shows(*first, kRed); })) << "the first file's picture";

    qvn_stop(e.h);
    // Nothing of the output stays in a view once its playback has stopped:
    // the caller may do what it likes with the view.
    EXPECT_EQ(first->children(), 0u);
    first.reset();
    // Between playbacks, with the last view gone and the next not drawn in
    // yet, a redraw has nothing to do.
    qvn_set_force_aspect_ratio(e.h, 0);
    qvn_overlay_expose(e.h);

    XWindow second(400, 300);
    qvn_set_window(e.h, second.window);
    qvn_set_force_aspect_ratio(e.h, 1);
    ASSERT_TRUE(e.play_uri(testmedia::uri(solid_clip("blue"))));
    EXPECT_TRUE(WaitFor([&] { return shows(second, kBlue); })) << "the later file's picture";
    EXPECT_EQ(e.errors, 0);

    // Stopped and played again with no new view: the same view once more.
    qvn_stop(e.h);
    qvn_play(e.h);
    ASSERT_TRUE(e.wait_state(GST_STATE_PLAYING));
    EXPECT_TRUE(WaitFor([&] { return second.children() == 1 && shows(second, kBlue); }))
        << "the picture after a stop and a play";
}

TEST_F(LaterFiles, TheOutputGoesWithThePlayer) {
    Engine e;
    qvn_set_window(e.h, first->window);
    ASSERT_TRUE(e.play_uri(testmedia::uri(solid_clip("red"))));
    ASSERT_TRUE(WaitFor([&] { return shows(*first, kRed); }));
    const Window output = first->only_child();
    ASSERT_NE(output, 0u);
    auto *sink = GST_ELEMENT(gst_object_ref(e.h->pVideoSink));

    // Whether the output waits for a later file or not, the player's end
    // takes it.
    qvn_stop(e.h);
    e.stop_loop();
    EXPECT_EQ(GST_STATE(sink), GST_STATE_NULL);
    EXPECT_FALSE(window_exists(first->display, output));
    gst_object_unref(sink);
}
