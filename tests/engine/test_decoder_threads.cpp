// The threads of a playback's video decoder: fitted to the picture, never
// more than the processors the process may run on, and for giant pictures no
// more than the pictures they hold fit in a budget.
#include "EngineHarness.h"
#include "TestMedia.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// The video decoder inside `bin`, with a reference, or null.
GstElement *video_decoder_in(GstBin *bin) {
    GstIterator *it = gst_bin_iterate_recurse(bin);
    GValue item = G_VALUE_INIT;
    GstElement *found = nullptr;
    while (!found && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto *element = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory *factory = gst_element_get_factory(element);
        const char *klass = factory ? gst_element_factory_get_metadata(
                                          factory, GST_ELEMENT_METADATA_KLASS)
                                    : nullptr;
        if (klass && std::strstr(klass, "Decoder") && std::strstr(klass, "Video"))
            found = GST_ELEMENT(gst_object_ref(element));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

// Sets the processors of every thread of this process, as `taskset -a` does:
// the threads it starts later (the engine's, the media framework's) take
// them on from whichever thread starts them.
bool set_processors(const cpu_set_t &set) {
    bool all = true;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task"))
        all = sched_setaffinity(std::stoi(task.path().filename().string()), sizeof set, &set) == 0 &&
              all;
    return all;
}

// Keeps the process to the first `count` of the processors it may use.
bool keep_to_processors(int count) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < count)
        return false;
    cpu_set_t kept;
    CPU_ZERO(&kept);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &kept);
            ++taken;
        }
    return set_processors(kept);
}

struct ThreadsCase {
    const char *name;
    int processors;
    int width, height;
    // 3 for a 1080p picture, at least 2, at most the processors; an 8K
    // picture is 50 MB decoded, and five of them fill the budget of 256 MB
    int threads;
};
class DecoderThreads : public testing::TestWithParam<ThreadsCase> {
protected:
    void SetUp() override { sched_getaffinity(0, sizeof before_, &before_); }
    void TearDown() override { set_processors(before_); }

private:
    cpu_set_t before_{};
};

TEST_P(DecoderThreads, FitThePictureWithinTheProcessors) {
    const ThreadsCase c = GetParam();
    if (!keep_to_processors(c.processors))
        GTEST_SKIP() << "the test may not run on " << c.processors << " processors";
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    const std::string clip = testmedia::make(
        "threads-" + size + ".mkv",
        "videotestsrc num-buffers=2 ! video/x-raw,width=" + std::to_string(c.width) +
            ",height=" + std::to_string(c.height) +
            ",framerate=10/1 ! x264enc speed-preset=ultrafast ! h264parse ! matroskamux "
            "! filesink location={out}");
    Engine e;
    qvn_set_uri(e.h, testmedia::uri(clip).c_str());
    qvn_play(e.h);
    // The count is set as the decoder meets the picture's size, before it
    // decodes anything: an 8K start need not be waited out.
    gint threads = 0;
    ASSERT_TRUE(e.wait(
        [&] {
            GstElement *decoder = video_decoder_in(GST_BIN(e.h->pPipeline));
            if (decoder) {
                g_object_get(decoder, "max-threads", &threads, nullptr);
                gst_object_unref(decoder);
            }
            return threads > 0 || e.errors > 0;
        },
        std::chrono::seconds(120)));
    EXPECT_EQ(e.errors, 0);
    EXPECT_EQ(threads, c.threads);
    EXPECT_LE(threads, c.processors);
    qvn_stop(e.h);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, DecoderThreads,
    testing::Values(ThreadsCase{"FullHdOnTwoProcessors", 2, 1920, 1080, 2},
                    ThreadsCase{"FullHdOnFourProcessors", 4, 1920, 1080, 3},
                    ThreadsCase{"SmallOnFourProcessors", 4, 320, 240, 2},
                    ThreadsCase{"SmallOnOneProcessor", 1, 320, 240, 1},
                    ThreadsCase{"EightKOnSixProcessors", 6, 7680, 4320, 5}),
    [](const testing::TestParamInfo<ThreadsCase> &info) { return std::string(info.param.name); });

} // namespace
