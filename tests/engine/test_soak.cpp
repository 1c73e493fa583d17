// A long run of ordinary use on one handle: start, seek, pause and stop, over
// and over on alternating files, then the loop's end and the close. Nothing
// may crash, nothing may leak (checked by the leak sanitizer in the sanitizer
// build), and the open files and threads must not grow with the cycles.
#include "EngineHarness.h"
#include "TestMedia.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

constexpr int kCycles = 500;
// By now every lazily started part of the framework has started: the GL
// display and its threads, the decoders' and queues' streaming threads, the
// audio sink's ring buffer thread.
constexpr int kCheckpoint = 20;
constexpr int64_t kSec = 1'000'000'000;

// Streaming threads come from GLib thread pools that keep a few finished
// threads parked for reuse and retire them on their own timer, so the thread
// count at any instant moves by a few either way regardless of the engine. A
// leak of one thread (or one descriptor) per cycle would still show as
// hundreds over the run.
constexpr size_t kThreadSlack = 4;
constexpr size_t kFdSlack = 2;

struct Usage {
    size_t fds = 0;
    size_t threads = 0;
};

size_t entries(const char *dir) {
    size_t n = 0;
    for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(dir))
        ++n;
    return n;
}

Usage usage() { return {entries("/proc/self/fd"), entries("/proc/self/task")}; }

} // namespace

TEST(Soak, FiveHundredCyclesLeaveNoLeakAndNoGrowingTrail) {
    const std::string clips[] = {testmedia::uri(testmedia::video_clip()),
                                 testmedia::uri(testmedia::av_clip())};
    Usage early, late;
    {
        Engine e;
        auto *player = GST_ELEMENT(e.h->pPipeline);
        for (int i = 0; i < kCycles; ++i) {
            SCOPED_TRACE("cycle " + std::to_string(i));
            ASSERT_TRUE(e.play_uri(clips[i % 2]));
            // Each seek follows a completed one; the throttle window is reset
            // as the player's own later seeks would find it expired.
            e.h->llLast_Seek_Time = ~uint64_t{0};
            ASSERT_EQ(qvn_seek(e.h, kSec / 2 + (i % 4) * kSec / 4), 1);
            ASSERT_EQ(gst_element_get_state(player, nullptr, nullptr, 30 * GST_SECOND),
                      GST_STATE_CHANGE_SUCCESS);
            qvn_pause(e.h);
            ASSERT_TRUE(e.wait_state(GST_STATE_PAUSED));
            qvn_stop(e.h);
            ASSERT_TRUE(e.wait_state(GST_STATE_READY));
            if (i + 1 == kCheckpoint)
                early = usage();
        }
        late = usage();
        {
            std::lock_guard lock(e.m);
            EXPECT_EQ(e.errors, 0) << (e.error_texts.empty() ? "" : e.error_texts.front());
        }
        e.stop_loop();
        EXPECT_TRUE(e.loop_returned);
    }
    const Usage closed = usage();
    EXPECT_LE(late.fds, early.fds + kFdSlack);
    EXPECT_LE(late.threads, early.threads + kThreadSlack);
    EXPECT_LE(closed.fds, early.fds + kFdSlack);
    EXPECT_LE(closed.threads, early.threads + kThreadSlack);
    std::printf("descriptors %zu -> %zu -> %zu (closed), threads %zu -> %zu -> %zu (closed)\n",
                early.fds, late.fds, closed.fds, early.threads, late.threads, closed.threads);
}
