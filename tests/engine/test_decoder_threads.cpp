// The software video decoder of a playback gets worker threads fitted to the
// picture: enough for its area, and for giant pictures no more than the
// pictures they hold fit in a budget.
#include "EngineHarness.h"
#include "TestMedia.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <cstring>

namespace {

struct Picture {
    const char *name;
    int width, height;
    int most_threads; // before the bound of the processors the process may use
};

// Three threads for 1080p; an 8K picture is 50 MB decoded, and five of them
// fill the budget of 256 MB.
const Picture kPictures[] = {
    {"p1080", 1920, 1080, 3},
    {"p4320", 7680, 4320, 5},
};

int usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
}

// The max-threads the player's video decoder was given, 0 while it has none.
int decoder_threads(GstElement *player) {
    int threads = 0;
    GstIterator *it = gst_bin_iterate_recurse(GST_BIN(player));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto *element = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory *factory = gst_element_get_factory(element);
        const char *klass =
            factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : nullptr;
        if (klass && std::strstr(klass, "Decoder") && std::strstr(klass, "Video") &&
            g_object_class_find_property(G_OBJECT_GET_CLASS(element), "max-threads"))
            g_object_get(element, "max-threads", &threads, nullptr);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return threads;
}

class DecoderThreads : public testing::TestWithParam<Picture> {};

} // namespace

TEST_P(DecoderThreads, FitThePicture) {
    const Picture &p = GetParam();
    const std::string clip = testmedia::make(
        std::string("threads-") + p.name + ".mkv",
        "videotestsrc num-buffers=2 ! video/x-raw,width=" + std::to_string(p.width) +
            ",height=" + std::to_string(p.height) +
            ",framerate=30/1 ! x264enc speed-preset=ultrafast ! h264parse ! matroskamux "
            "! filesink location={out}");
    Engine e;
    qvn_set_uri(e.h, testmedia::uri(clip).c_str());
    qvn_play(e.h);
    auto *player = static_cast<GstElement *>(e.h->pPipeline);
    // The count is set as the decoder meets the picture's size, before it
    // decodes anything.
    int threads = 0;
    ASSERT_TRUE(e.wait([&] { return (threads = decoder_threads(player)) > 0 || e.errors > 0; }));
    EXPECT_EQ(threads, std::min(p.most_threads, usable_processors()));
    qvn_stop(e.h);
}

INSTANTIATE_TEST_SUITE_P(Pictures, DecoderThreads, testing::ValuesIn(kPictures),
                         [](const testing::TestParamInfo<Picture> &info) { return info.param.name; });
