// The decoded pictures of a playback reach the video chain in the decoder's
// pooled pictures, not each copied into memory of its own on the way out of
// the decoder: a stream whose pictures refer back to earlier ones keeps
// those mapped in the decoder while they travel on.
#include "EngineHarness.h"
#include "TestMedia.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

struct PictureCount {
    std::atomic<int> all{0};
    std::atomic<int> outside_pool{0};
};

GstPadProbeReturn count_picture(GstPad *, GstPadProbeInfo *info, gpointer data) {
    auto *count = static_cast<PictureCount *>(data);
    ++count->all;
    if (!GST_PAD_PROBE_INFO_BUFFER(info)->pool)
        ++count->outside_pool;
    return GST_PAD_PROBE_OK;
}

TEST(DecodedPictures, ReachTheChainInPooledPictures) {
    // Every picture after the first refers back to the one before it.
    const std::string clip = testmedia::make(
        "referring-pictures-640x360.mkv",
        "videotestsrc num-buffers=40 pattern=ball ! video/x-raw,width=640,height=360,"
        "framerate=30/1 ! x264enc speed-preset=ultrafast key-int-max=250 ! h264parse "
        "! matroskamux ! filesink location={out}");
    Engine e;
    ASSERT_NE(e.h->pVideoScale, nullptr);
    PictureCount count;
    GstPad *pad = gst_element_get_static_pad(GST_ELEMENT(e.h->pVideoScale), "sink");
    ASSERT_NE(pad, nullptr);
    const gulong probe =
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, count_picture, &count, nullptr);
    qvn_set_uri(e.h, testmedia::uri(clip).c_str());
    qvn_play(e.h);
    ASSERT_TRUE(e.wait([&] { return e.eos > 0 || e.errors > 0; }, std::chrono::seconds(120)));
    EXPECT_EQ(e.errors, 0);
    qvn_stop(e.h);
    gst_pad_remove_probe(pad, probe);
    gst_object_unref(pad);
    // Late pictures may be skipped on a busy machine; most come through.
    EXPECT_GE(count.all.load(), 20);
    EXPECT_EQ(count.outside_pool.load(), 0) << "of " << count.all.load() << " pictures";
}

} // namespace
