// File snapshots: one picture taken out of a media file at a chosen size,
// saved as a file or returned encoded in memory.
#include "TestImage.h"
#include "TestMedia.h"
#include "qvnkit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

using testimage::is_blue;
using testimage::is_red;

namespace {

constexpr int64_t kSec = 1'000'000'000;

// Builds a clip from the given raw video chain by converting it to I420, encoding it as H.264 with
// a keyframe at most every 15 frames, and muxing it into Matroska; the pipeline ends in a filesink
// whose location is the {out} placeholder handed to testmedia::make together with the file name.
std::string h264_clip(const std::string &name, const std::string &video) {
    return testmedia::make(name, video +
                                     " ! videoconvert ! video/x-raw,format=I420 "
                                     "! x264enc speed-preset=ultrafast key-int-max=15 "
                                     "! h264parse ! matroskamux ! filesink location={out}");
}

// Colour bars (red is the sixth bar of seven, blue the last) at several sizes.
std::string bars_clip(int width, int height) {
    // The size string goes into the file name so that each size gets its own clip; for example,
    // 322x182 gives "bars-322x182.mkv". 45 buffers at 30/1 is 1.5 s of video, so every position in
    // the table (0, 500 ms and 1 s) falls inside it.
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    return h264_clip("bars-" + size + ".mkv",
                     "videotestsrc num-buffers=45 ! video/x-raw,width=" + std::to_string(width) +
                         ",height=" + std::to_string(height) + ",framerate=30/1");
}

// Two video streams: a red one first, then a blue one.
std::string two_video_clip() {
    // Each call gives one independent videotestsrc branch that ends at "m.", a request pad of the
    // muxer named m; the red branch is appended before the blue one.
    auto stream = [](const char *pattern) {
        return std::string("videotestsrc pattern=") + pattern +
               " num-buffers=30 ! video/x-raw,width=320,height=240,framerate=30/1 "
               "! videoconvert ! video/x-raw,format=I420 ! x264enc speed-preset=ultrafast "
               "! h264parse ! queue ! m. ";
    };
    // The muxer is declared first under the name m so that both branches can link to it; the test
    // below expects the red branch to become the first video stream.
    return testmedia::make("two-video.mkv", "matroskamux name=m ! filesink location={out} " +
                                                 stream("red") + stream("blue"));
}

// Vorbis in Ogg gives a file without any video stream, which is used by the failure cases.
std::string audio_only_clip() {
    return testmedia::make("audio-only.ogg",
                           "audiotestsrc num-buffers=100 ! audioconvert ! vorbisenc ! oggmux "
                           "! filesink location={out}");
}

// A record filled for a 320x240 JPEG at pixel aspect 1/1.
struct Request {
    // The record comes from qvn_image_init and is released by qvn_image_close in the destructor;
    // its string fields point into this object's own strings, so they stay valid only while the
    // Request lives and those strings are not reassigned.
    PQVNImage rec = qvn_image_init();
    std::string location, file;
    Request(const std::string &media, const std::string &out, const char *type = "jpeg") {
        location = media;
        file = out;
        rec->szLocation = location.data();
        rec->szFileName = file.data();
        // The field is declared as a non-const char*, but it is only ever given the type literal
        // here.
        rec->szType = const_cast<char *>(type);
        // 320x240 at pixel aspect 1/1 is the size that every successful test checks in the decoded
        // picture, whatever size the source has.
        rec->nWidth = 320;
        rec->nHeight = 240;
        rec->nParNum = 1;
        rec->nParDenom = 1;
    }
    ~Request() { qvn_image_close(rec); }
};

// Captures stdout around the call, so the messages a failure prints can be compared; it returns
// the library's 1 or 0 unchanged.
int snapshot(PQVNImage rec, int64_t position, std::string *out) {
    testing::internal::CaptureStdout();
    int r = qvn_image_snapshot(rec, position);
    *out = testing::internal::GetCapturedStdout();
    return r;
}

// Gives the encoded buffer back through qvn_image_snapshot_to_binary_destroy even when an
// assertion leaves the test early; a null unique_ptr never calls the deleter.
struct BinaryDeleter {
    void operator()(void *p) const { qvn_image_snapshot_to_binary_destroy(p); }
};
using Binary = std::unique_ptr<void, BinaryDeleter>;

// This is the buffer form of snapshot; size is written only when a buffer comes back, which the
// failure table checks.
Binary snapshot_to_binary(PQVNImage rec, int64_t position, size_t *size, std::string *out) {
    testing::internal::CaptureStdout();
    Binary b(qvn_image_snapshot_to_binary(rec, position, size));
    *out = testing::internal::GetCapturedStdout();
    return b;
}

// Samples at a quarter of the height. The sixth of seven bars spans 10/14 to 12/14 of the width
// and the seventh spans 12/14 to 14/14, so 11/14 and 13/14 are their middles; at 320 wide these
// are x 251 and 297, with y at 60.
void expect_bars(GdkPixbuf *image) {
    const int w = gdk_pixbuf_get_width(image), h = gdk_pixbuf_get_height(image);
    auto red = testimage::pixel(image, w * 11 / 14, h / 4);
    auto blue = testimage::pixel(image, w * 13 / 14, h / 4);
    EXPECT_TRUE(is_red(red)) << describe(red);
    EXPECT_TRUE(is_blue(blue)) << describe(blue);
}

struct SizeCase {
    int width, height;
    int64_t position;
};

class SnapshotSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(SnapshotSizes, GivesTheRequestedSizeWhateverTheSource) {
    // Every source size differs from the requested 320x240 or from its timing: 176x144 is scaled
    // up, and 322x182 has another aspect ratio.
    const SizeCase &c = GetParam();
    testimage::TempDir dir;
    Request req(bars_clip(c.width, c.height), dir.file("snap.jpg"));
    std::string out;
    ASSERT_EQ(snapshot(req.rec, c.position, &out), 1) << out;
    // A successful snapshot prints nothing at all.
    EXPECT_EQ(out, "");
    auto d = testimage::decode_file(req.file);
    ASSERT_TRUE(d.image);
    EXPECT_EQ(d.format, "jpeg");
    EXPECT_EQ(gdk_pixbuf_get_width(d.image.get()), 320);
    EXPECT_EQ(gdk_pixbuf_get_height(d.image.get()), 240);
    expect_bars(d.image.get());
}

// Makes gtest show a case as, for example, "640x480 at 1000000000 ns" instead of raw bytes.
void PrintTo(const SizeCase &c, std::ostream *os) {
    *os << c.width << "x" << c.height << " at " << c.position << " ns";
}

INSTANTIATE_TEST_SUITE_P(Table, SnapshotSizes,
                         testing::Values(SizeCase{640, 480, 0}, SizeCase{640, 480, kSec},
                                         SizeCase{176, 144, 0}, SizeCase{320, 240, kSec / 2},
                                         SizeCase{322, 182, 0}),
                         [](const auto &info) {
                             // The test name uses milliseconds, so {320, 240, kSec / 2} becomes
                             // "320x240_at_500ms".
                             const SizeCase &c = info.param;
                             return std::to_string(c.width) + "x" + std::to_string(c.height) +
                                    "_at_" + std::to_string(c.position / 1'000'000) + "ms";
                         });

} // namespace

TEST(Snapshot, FileWithAudioAndVideo) {
    testimage::TempDir dir;
    Request req(testmedia::av_clip(), dir.file("snap.jpg"));
    std::string out;
    ASSERT_EQ(snapshot(req.rec, kSec, &out), 1) << out;
    auto d = testimage::decode_file(req.file);
    ASSERT_TRUE(d.image);
    expect_bars(d.image.get());
}

TEST(Snapshot, OnlyTheFirstVideoStreamFeedsThePicture) {
    testimage::TempDir dir;
    Request req(two_video_clip(), dir.file("snap.png"), "png");
    std::string out;
    ASSERT_EQ(snapshot(req.rec, 0, &out), 1) << out;
    auto d = testimage::decode_file(req.file);
    ASSERT_TRUE(d.image);
    EXPECT_EQ(d.format, "png");
    // Two corners and the centre of the 320x240 picture must all be red, so no part of the picture
    // comes from the blue second stream.
    for (auto [x, y] : {std::pair{5, 5}, {160, 120}, {314, 234}}) {
        auto c = testimage::pixel(d.image.get(), x, y);
        EXPECT_TRUE(is_red(c)) << x << "," << y << " " << describe(c);
    }
}

TEST(Snapshot, ToBinaryReturnsTheEncodedPictureAndItsSize) {
    // The buffer form is given an empty file name, and the pointer is then set to null.
    Request req(bars_clip(640, 480), "");
    req.rec->szFileName = nullptr; // not used by the buffer form
    size_t size = 0;
    std::string out;
    Binary bytes = snapshot_to_binary(req.rec, 0, &size, &out);
    ASSERT_TRUE(bytes) << out;
    EXPECT_EQ(out, "");
    ASSERT_GT(size, 0u);
    auto d = testimage::decode_bytes(bytes.get(), size);
    ASSERT_TRUE(d.image);
    EXPECT_EQ(d.format, "jpeg");
    EXPECT_EQ(gdk_pixbuf_get_width(d.image.get()), 320);
    EXPECT_EQ(gdk_pixbuf_get_height(d.image.get()), 240);
    expect_bars(d.image.get());
    // release() takes the buffer out of the unique_ptr so that destroy runs only once, and here,
    // where its result is checked; destroy gives 1 for a real buffer and 0 for null.
    EXPECT_EQ(qvn_image_snapshot_to_binary_destroy(bytes.release()), 1);
    EXPECT_EQ(qvn_image_snapshot_to_binary_destroy(nullptr), 0);
}

// Counts critical warnings of any log domain while it lives; they are still printed.
struct CriticalCounter {
    // The count is static because the handler is installed with null user data, and atomic because
    // the streaming threads can log.
    static inline std::atomic<int> count{0};
    GLogFunc previous;
    CriticalCounter() {
        count = 0;
        // g_log_set_default_handler returns the handler it replaces, which the destructor puts
        // back.
        previous = g_log_set_default_handler(record, nullptr);
    }
    ~CriticalCounter() { g_log_set_default_handler(previous, nullptr); }
    static void record(const gchar *domain, GLogLevelFlags level, const gchar *message,
                       gpointer) {
        if (level & G_LOG_LEVEL_CRITICAL)
            count++;
        // Forwards to GLib's built-in default handler, so the message is still printed.
        g_log_default_handler(domain, level, message, nullptr);
    }
};

TEST(Snapshot, NegativePositionTakesTheFirstPictureWithoutACritical) {
    CriticalCounter criticals;
    testimage::TempDir dir;
    Request req(bars_clip(640, 480), dir.file("snap.jpg"));
    std::string out;
    ASSERT_EQ(snapshot(req.rec, -1, &out), 1) << out;
    EXPECT_EQ(out, "");
    auto d = testimage::decode_file(req.file);
    ASSERT_TRUE(d.image);
    EXPECT_EQ(gdk_pixbuf_get_width(d.image.get()), 320);
    expect_bars(d.image.get());

    size_t size = 0;
    Binary bytes = snapshot_to_binary(req.rec, -1, &size, &out);
    ASSERT_TRUE(bytes) << out;
    EXPECT_GT(size, 0u);
    // Counted after both forms, so neither of them may raise a critical warning for position -1.
    EXPECT_EQ(criticals.count, 0);
}

constexpr const char *kFailedToPlay = "failed to play the file\n";
constexpr const char *kNoSnapshot = "could not make snapshot\n";

// Files that yield no picture: what is printed, for both forms. At position 0
// the pause is not waited for, so a file that fails fast may be caught either
// while pausing or while waiting for its picture.
struct FailureCase {
    const char *name;
    std::string (*media)();
    int64_t position;
    // EXPECT_THAT with Contains(out) passes when the captured output equals any one entry.
    std::vector<std::string> printed; // any one of these
};

class SnapshotFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(SnapshotFailures, ReturnFailureAndSayWhy) {
    const FailureCase &c = GetParam();
    testimage::TempDir dir;
    Request req(c.media(), dir.file("snap.jpg"));
    std::string out;
    EXPECT_EQ(snapshot(req.rec, c.position, &out), 0);
    EXPECT_THAT(c.printed, testing::Contains(out));
    // A failed call must not leave a file behind.
    EXPECT_FALSE(std::filesystem::exists(req.file));

    // 1234 is a sentinel value: if it is still there after a failure, nothing was written to size.
    size_t size = 1234;
    Binary bytes = snapshot_to_binary(req.rec, c.position, &size, &out);
    EXPECT_FALSE(bytes);
    EXPECT_THAT(c.printed, testing::Contains(out));
    EXPECT_EQ(size, 1234u) << "no size is written for a failure";
}

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Table, SnapshotFailures,
    testing::Values(
        FailureCase{"MissingFile",
                    [] { return testmedia::dir() + "/no-such-file.mkv"; },
                    0,
                    {kFailedToPlay}},
        FailureCase{"AudioOnlyAtZero", audio_only_clip, 0, {kNoSnapshot, kFailedToPlay}},
        // Given time, the pause itself is seen to fail.
        FailureCase{"AudioOnlyAtOneSecond", audio_only_clip, kSec, {kFailedToPlay}},
        FailureCase{"AudioOnlyWithoutTimeLimit", audio_only_clip, -1, {kFailedToPlay}},
        FailureCase{"Truncated",
                    [] {
                        return testmedia::truncated_copy(testmedia::video_clip(),
                                                         "video-truncated.mkv", 1500);
                    },
                    0,
                    {kNoSnapshot, kFailedToPlay}},
        FailureCase{"NotMedia",
                    [] {
                        // 4096 'x' bytes followed by plain text, under a .mkv name.
                        return testmedia::write_file("not-media.mkv",
                                                     std::string(4096, 'x') + "plain text");
                    },
                    0,
                    {kNoSnapshot, kFailedToPlay}}),
    [](const auto &info) { return std::string(info.param.name); });

// An unknown type returns 0 from both forms without printing any message.
TEST(Snapshot, UnknownTypeFailsSilently) {
    testimage::TempDir dir;
    Request req(bars_clip(640, 480), dir.file("snap.img"), "no-such-type");
    std::string out;
    EXPECT_EQ(snapshot(req.rec, 0, &out), 0);
    EXPECT_EQ(out, "");
    size_t size = 0;
    EXPECT_FALSE(snapshot_to_binary(req.rec, 0, &size, &out));
    EXPECT_EQ(out, "");
}

TEST(Snapshot, RecordLifeCycle) {
    PQVNImage rec = qvn_image_init();
    ASSERT_NE(rec, nullptr);
    const TQVNImage zero{};
    // The record from qvn_image_init must compare bytewise equal to a value-initialised TQVNImage.
    EXPECT_EQ(std::memcmp(rec, &zero, sizeof zero), 0);
    qvn_image_close(rec);
    // qvn_image_close accepts null.
    qvn_image_close(nullptr);
}

TEST(Snapshot, ManySnapshotsInARow) {
    testimage::TempDir dir;
    Request req(bars_clip(640, 480), dir.file("snap.jpg"));
    std::string out;
    for (int i = 0; i < 5; ++i) {
        // Removing the file before each call means the exists check proves that this very call
        // wrote it.
        std::filesystem::remove(req.file);
        // Positions 0, 250, 500, 750 and 1000 ms on one record.
        ASSERT_EQ(snapshot(req.rec, i * kSec / 4, &out), 1) << out;
        EXPECT_TRUE(std::filesystem::exists(req.file));
    }
    EXPECT_EQ(pVideobin, nullptr) << "no pointer to a released bin is left behind";
}
