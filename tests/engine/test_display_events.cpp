// The GL display of the video output: let go of with its handle, its events
// read where they are, and nothing woken by the drawing's own replies.
#include "EngineHarness.h"
#include "TestMedia.h"
#include "WaitFor.h"

#include <gtest/gtest.h>
#include "XTestWindow.h"

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The task folders of this process's threads named `name`.
std::vector<std::string> threads_named(const std::string &name) {
    std::vector<std::string> found;
    DIR *dir = opendir("/proc/self/task");
    if (!dir)
        return found;
    while (dirent *entry = readdir(dir)) {
        const std::string task = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream comm(task + "/comm");
        std::string line;
        if (std::getline(comm, line) && line == name)
            found.push_back(task);
    }
    closedir(dir);
    return found;
}

// How often the threads named `name` have woken from a wait so far.
long wakes_of(const std::string &name) {
    long total = 0;
    for (const std::string &task : threads_named(name)) {
        std::ifstream status(task + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                total += std::stol(line.substr(line.find(':') + 1));
    }
    return total;
}

// Open file descriptors of this process.
int open_fds() {
    int n = 0;
    if (DIR *dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++n;
        closedir(dir);
    }
    return n;
}

const char *const kDisplayThread = "gldisplay-event";

// Plays the clip with sound into the window until a picture has been drawn.
void play_into(Engine &e, const XWindow &w) {
    qvn_set_window(e.h, w.window);
    ASSERT_TRUE(e.play_uri(testmedia::uri(testmedia::long_clip())));
    ASSERT_TRUE(e.wait_picture());
}

class DisplayEvents : public testing::Test {
protected:
    void SetUp() override {
        XInitThreads();
        w = std::make_unique<XWindow>(320, 240);
        ASSERT_NE(w->display, nullptr);
    }
    std::unique_ptr<XWindow> w;
};

} // namespace

// A player with sound hands its contexts to the audio chain too, one of
// whose elements the framework keeps after the player is gone: a display
// that reached it stayed, with an X connection and a thread, per handle.
TEST_F(DisplayEvents, AClosedHandleLeavesNoDisplayBehind) {
    {
        Engine first;
        play_into(first, *w);
    }
    const int fds = open_fds();
    for (int round = 0; round < 3; ++round) {
        Engine e;
        play_into(e, *w);
        if (HasFatalFailure())
            return;
    }
    EXPECT_TRUE(testsupport::WaitFor([] { return threads_named(kDisplayThread).empty(); },
                                     std::chrono::seconds(10)))
        << threads_named(kDisplayThread).size() << " display threads left";
    EXPECT_EQ(open_fds(), fds);
}

// The drawing's replies come in on the display's connection several times a
// picture; the display's own thread no longer waits on it.
TEST_F(DisplayEvents, DrawingDoesNotWakeTheDisplayThread) {
    Engine e;
    play_into(e, *w);
    ASSERT_FALSE(threads_named(kDisplayThread).empty());
    const long before = wakes_of(kDisplayThread);
    // Two seconds of pictures, each bringing several replies.
    testsupport::Sleep(std::chrono::seconds(2));
    EXPECT_LT(wakes_of(kDisplayThread) - before, 10);
}

// A paused picture painted over by someone else and then exposed, as a
// window uncovered is, shows again.
TEST_F(DisplayEvents, AnExposedPausedPictureIsDrawnAgain) {
    Engine e;
    play_into(e, *w);
    qvn_pause(e.h);
    ASSERT_TRUE(e.wait_state(GST_STATE_PAUSED));
    ASSERT_TRUE(testsupport::WaitFor([&] { return w->only_child() != 0; },
                                     std::chrono::seconds(10)));
    const Window drawn = w->only_child();
    ASSERT_TRUE(testsupport::WaitFor([&] { return w->lit_pixels() > 0; },
                                     std::chrono::seconds(10)));

    // Painted black until it stays so: a redraw of the window's mapping may
    // still be on its way.
    GC gc = XCreateGC(w->display, drawn, 0, nullptr);
    XSetForeground(w->display, gc, BlackPixel(w->display, DefaultScreen(w->display)));
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            XFillRectangle(w->display, drawn, gc, 0, 0, 320, 240);
            XSync(w->display, False);
            return w->lit_pixels() == 0;
        },
        std::chrono::seconds(10)));
    XFreeGC(w->display, gc);

    XClearArea(w->display, drawn, 0, 0, 0, 0, True);
    XSync(w->display, False);
    EXPECT_TRUE(testsupport::WaitFor([&] { return w->lit_pixels() > 0; },
                                     std::chrono::seconds(10)));
}

// Redraws asked for while the view changes size under a playing picture
// with a message on it, as a rate change and full screen bring them: the
// sink's own pictures keep coming meanwhile, and neither may take the
// message's drawing from under the other.
TEST_F(DisplayEvents, RedrawsWhileAPlayingPictureWithAMessageChangesSizeLeaveItWhole) {
    Engine e;
    play_into(e, *w);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        qvn_set_osd(e.h, i % 2 ? "Current rate: 1.1" : "Current rate: 1");
        XResizeWindow(w->display, w->window, i % 2 ? 320 : 480, i % 2 ? 240 : 300);
        XSync(w->display, False);
        for (int j = 0; j < 20; ++j) {
            qvn_overlay_expose(e.h);
            testsupport::Sleep(std::chrono::milliseconds(1));
        }
    }
    EXPECT_EQ(e.errors, 0);
    EXPECT_TRUE(testsupport::WaitFor([&] { return w->lit_pixels() > 0; },
                                     std::chrono::seconds(10)));
}
