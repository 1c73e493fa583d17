// The decoded pictures of a playback reach the video chain in the decoder's
// pooled pictures, not each copied into memory of its own on the way out of
// the decoder: a stream whose pictures refer back to earlier ones keeps
// those mapped in the decoder while they travel on.
#include "BufferProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

struct PictureCount {
    std::atomic<int> all{0};
    std::atomic<int> outside_pool{0};
};

// A picture after a gap in the stream (its start, pictures skipped because
// they came late) is marked as such on its way out, which takes a copy; the
// others reach the chain as the decoder made them.
GstPadProbeReturn count_picture(GstPad *, GstPadProbeInfo *info, gpointer data) {
    auto *count = static_cast<PictureCount *>(data);
    GstBuffer *picture = GST_PAD_PROBE_INFO_BUFFER(info);
    ++count->all;
    if (!picture->pool && !GST_BUFFER_FLAG_IS_SET(picture, GST_BUFFER_FLAG_DISCONT))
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
    PictureCount count;
    EXPECT_TRUE(play_under_probe(e, e.h->pVideoScale, count_picture, &count, clip,
                                 [] { return false; }));
    EXPECT_EQ(e.errors, 0);
    // Late pictures may be skipped on a busy machine; most come through.
    EXPECT_GE(count.all.load(), 20);
    EXPECT_EQ(count.outside_pool.load(), 0) << "of " << count.all.load() << " pictures";
}

} // namespace
