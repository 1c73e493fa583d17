// Frame capture from the playback sink and the pixel-order converters.
#include "EngineHarness.h"
#include "TestImage.h"
#include "TestMedia.h"

#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using testimage::is_blue;
using testimage::is_red;

namespace {

// ---- converters ------------------------------------------------------------

struct ConvertCase {
    const char *name;
    // 4 selects the four-byte converter; any other value selects the three-byte one.
    int bytes_per_pixel;
    int width, height;
    std::vector<uint8_t> src;
    std::vector<uint8_t> expected; // what lands in the destination; empty: nothing
};

void PrintTo(const ConvertCase &c, std::ostream *os) { *os << c.name; }

class Converters : public testing::TestWithParam<ConvertCase> {};

// Fills the whole buffer first, so any byte the converter did not write still holds this value.
constexpr uint8_t kGuard = 0xEE;
constexpr size_t kGuardBytes = 8;

TEST_P(Converters, WritesExactlyThePixelsAndSwapsRedAndBlue) {
    const ConvertCase &c = GetParam();
    // The destination sits between guard bytes so any stray write shows.
    std::vector<uint8_t> buf(kGuardBytes + 16 + kGuardBytes, kGuard);
    // The destination window is 16 bytes between two guards; the largest case writes 8 bytes.
    uint8_t *dst = buf.data() + kGuardBytes;
    auto convert = c.bytes_per_pixel == 4 ? ConvertBetweenBGRAandRGBA : ConvertBetweenBGRandRGB;
    convert(c.src.data(), c.width, c.height, dst);
    for (size_t i = 0; i < buf.size(); ++i) {
        // For the leading guard bytes `at` wraps around; it is printed as a long, so those show as
        // -8 to -1.
        size_t at = i - kGuardBytes;
        // An empty `expected` makes every byte a guard, so cases with zero width or negative
        // height must write nothing at all.
        uint8_t want = i >= kGuardBytes && at < c.expected.size() ? c.expected[at] : kGuard;
        EXPECT_EQ(buf[i], want) << "byte " << static_cast<long>(at) << " of the destination";
    }
    // The round trip only means something when the first call wrote pixels.
    if (!c.expected.empty()) {
        // One more call brings back the original order.
        std::vector<uint8_t> back(c.src.size(), 0);
        convert(dst, c.width, c.height, back.data());
        EXPECT_EQ(back, c.src);
    }
}

// Each case swaps bytes 0 and 2 of every pixel: {10,20,30,40} becomes {30,20,10,40} with the
// fourth byte kept. BGR_1x2 holds the same bytes as BGR_2x1 to show that one column over two rows
// converts like two pixels in one row.
INSTANTIATE_TEST_SUITE_P(
    Table, Converters,
    testing::Values(
        ConvertCase{"BGRA_1x1", 4, 1, 1, {10, 20, 30, 40}, {30, 20, 10, 40}},
        ConvertCase{"BGRA_2x1",
                    4,
                    2,
                    1,
                    {10, 20, 30, 40, 50, 60, 70, 80},
                    {30, 20, 10, 40, 70, 60, 50, 80}},
        ConvertCase{"BGR_2x1", 3, 2, 1, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},
        ConvertCase{"BGR_1x2", 3, 1, 2, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},
        ConvertCase{"BGR_width0", 3, 0, 1, {1, 2, 3, 4, 5, 6}, {}},
        ConvertCase{"BGR_heightNegative", 3, 2, -1, {1, 2, 3, 4, 5, 6}, {}},
        ConvertCase{"BGRA_width0", 4, 0, 2, {10, 20, 30, 40}, {}},
        ConvertCase{"BGRA_heightNegative", 4, 1, -3, {10, 20, 30, 40}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- frames of a chosen format -------------------------------------------

// A real pipeline (appsrc → fakesink) that prerolls one frame; the sink stands
// in as a handle's video sink, holding the frame as its last sample.
struct FrameSink {
    GstElement *pipeline = nullptr;
    GstElement *src = nullptr;
    GstElement *sink = nullptr;
    // Gives the frame layout (stride, size) for the chosen format; the caps and painting both
    // follow it.
    GstVideoInfo info;

    FrameSink(const char *format, int width, int height) {
        gst_init(nullptr, nullptr);
        gst_video_info_set_format(&info, gst_video_format_from_string(format), width, height);
        pipeline = gst_parse_launch(
            "appsrc name=src format=time ! fakesink name=sink enable-last-sample=true", nullptr);
        src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
        sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
        GstCaps *caps = gst_video_info_to_caps(&info);
        g_object_set(src, "caps", caps, nullptr);
        gst_caps_unref(caps);
        // PAUSED completes only once the sink holds a buffer, which preroll waits for.
        gst_element_set_state(pipeline, GST_STATE_PAUSED);
    }
    ~FrameSink() {
        // Back to NULL before the references from gst_bin_get_by_name and the pipeline are
        // dropped.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(src);
        gst_object_unref(sink);
        gst_object_unref(pipeline);
    }
    // A zeroed frame of the right size, to be filled by the caller.
    GstBuffer *new_frame() const {
        // The size from GstVideoInfo includes any padding at the end of each row, so a frame is as
        // long as its caps say.
        GstBuffer *b = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
        gst_buffer_memset(b, 0, 0, GST_VIDEO_INFO_SIZE(&info));
        return b;
    }
    // Pushes the frame and waits until the sink has prerolled with it.
    bool preroll(GstBuffer *frame) {
        GST_BUFFER_PTS(frame) = 0;
        GST_BUFFER_DURATION(frame) = GST_SECOND / 30;
        // gst_app_src_push_buffer takes ownership of the frame.
        gst_app_src_push_buffer(GST_APP_SRC(src), frame);
        // get_state blocks until the pending change to PAUSED ends; a timeout after 30 s does not
        // return SUCCESS, so it reads as false.
        return gst_element_get_state(pipeline, nullptr, nullptr, 30 * GST_SECOND) ==
               GST_STATE_CHANGE_SUCCESS;
    }
};

// The left half red, the right half blue, written in the byte order that the
// format's name spells; the filler or alpha byte gets `fourth`.
void paint_red_blue(GstBuffer *frame, const GstVideoInfo &info, const std::string &format,
                    uint8_t fourth) {
    GstMapInfo map;
    // An ASSERT in a void helper only returns from the helper; the caller goes on to preroll the
    // unpainted frame.
    ASSERT_TRUE(gst_buffer_map(frame, &map, GST_MAP_WRITE));
    const int width = GST_VIDEO_INFO_WIDTH(&info);
    const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
    // One byte per letter of the format name: "RGBx" gives 4, "BGR" gives 3.
    const size_t bpp = format.size();
    for (int y = 0; y < GST_VIDEO_INFO_HEIGHT(&info); ++y)
        for (int x = 0; x < width; ++x) {
            // For width 61 columns 0 to 29 are red and 30 to 60 blue.
            const bool left = x < width / 2;
            // Rows step by the stride, so padding bytes at each row's end stay zero; for RGB at
            // width 61 a row holds 183 pixel bytes while GstVideoInfo rounds the stride up to a
            // multiple of 4.
            uint8_t *p = map.data + y * stride + x * bpp;
            for (size_t i = 0; i < bpp; ++i) {
                switch (format[i]) {
                case 'R': p[i] = left ? 255 : 0; break;
                case 'G': p[i] = 0; break;
                case 'B': p[i] = left ? 0 : 255; break;
                // Covers 'x' and 'A', the filler and alpha letters.
                default: p[i] = fourth; break;
                }
            }
        }
    gst_buffer_unmap(frame, &map);
}

// A handle that was never opened, its video sink set to the frame sink.
struct SinkHandle {
    PQVNHandle h = qvn_init();
    explicit SinkHandle(GstElement *sink) { h->pVideoSink = sink; }
    ~SinkHandle() {
        // The sink belongs to FrameSink, so the pointer is cleared before qvn_close and the handle
        // is closed as one that never had a sink.
        h->pVideoSink = nullptr;
        qvn_close(h);
    }
};

int capture(PQVNHandle h, const std::string &path, const char *type, std::string *out) {
    // Stdout is captured because the expected messages and the expected silence are part of each
    // check.
    testing::internal::CaptureStdout();
    int r = qvn_capture_video(h, path.c_str(), type);
    *out = testing::internal::GetCapturedStdout();
    return r;
}

// The capture returns 0, prints nothing and leaves no file.
void expect_silent_failure(PQVNHandle h, const std::string &path, const char *type) {
    std::string out;
    EXPECT_EQ(capture(h, path, type, &out), 0);
    EXPECT_EQ(out, "");
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Prerolls a frame of the format painted red | blue, captures it into a file
// of `type` in `dir` and decodes that file.
testimage::Decoded capture_painted(const char *format, int width, int height, uint8_t fourth,
                                   const char *type, const testimage::TempDir &dir) {
    FrameSink fs(format, width, height);
    GstBuffer *frame = fs.new_frame();
    paint_red_blue(frame, fs.info, format, fourth);
    if (!fs.preroll(frame)) {
        ADD_FAILURE() << "the frame sink did not preroll";
        // The empty result has no image, so callers stop at their ASSERT_TRUE on it.
        return {};
    }
    // Declared after the FrameSink, so the handle is destroyed first and lets go of the sink
    // before the pipeline is torn down.
    SinkHandle sh(fs.sink);
    const std::string path = dir.file(std::string("frame.") + type);
    std::string out;
    EXPECT_EQ(capture(sh.h, path, type, &out), 1);
    EXPECT_EQ(out, "");
    return testimage::decode_file(path);
}

struct FormatCase {
    const char *format;
    int width;
};

void PrintTo(const FormatCase &c, std::ostream *os) { *os << c.format << " " << c.width; }

class CaptureFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(CaptureFormats, SavedPictureHasRedAndBlueInPlace) {
    const FormatCase &c = GetParam();
    testimage::TempDir dir;
    // An opaque fourth byte, since JPEG keeps no alpha.
    auto d = capture_painted(c.format, c.width, 24, 0xFF, "jpeg", dir);
    ASSERT_TRUE(d.image);
    EXPECT_EQ(d.format, "jpeg");
    EXPECT_EQ(gdk_pixbuf_get_width(d.image.get()), c.width);
    EXPECT_EQ(gdk_pixbuf_get_height(d.image.get()), 24);
    // Every row, near both ends and both sides of the middle: a frame read
    // with the wrong row length shears, so later rows go wrong first.
    for (int y : {2, 12, 21})
        for (int x : {2, c.width / 2 - 6}) {
            auto left = testimage::pixel(d.image.get(), x, y);
            auto right = testimage::pixel(d.image.get(), c.width - 1 - x, y);
            EXPECT_TRUE(is_red(left)) << "x=" << x << " y=" << y << " " << describe(left);
            EXPECT_TRUE(is_blue(right)) << "x=" << c.width - 1 - x << " y=" << y << " "
                                        << describe(right);
        }
}

// Widths 64 and 61 give 3-byte rows that are and are not a multiple of 4.
INSTANTIATE_TEST_SUITE_P(
    Table, CaptureFormats,
    testing::Values(FormatCase{"RGBx", 64}, FormatCase{"RGBA", 64}, FormatCase{"RGB", 64},
                    FormatCase{"RGB", 61}, FormatCase{"BGR", 64}, FormatCase{"BGR", 61},
                    FormatCase{"BGR", 62}, FormatCase{"BGRx", 61}, FormatCase{"BGRA", 64},
                    FormatCase{"BGRA", 61}),
    [](const auto &info) {
        // Names such as "BGR_61", since a format alone repeats.
        return std::string(info.param.format) + "_" + std::to_string(info.param.width);
    });

} // namespace

TEST(Capture, FillerByteOfRGBxBecomesAlpha) {
    testimage::TempDir dir;
    // A filler of 0x80 with PNG, which keeps alpha, shows the filler is carried into the alpha
    // channel.
    auto d = capture_painted("RGBx", 16, 8, 0x80, "png", dir);
    ASSERT_TRUE(d.image);
    EXPECT_EQ(d.format, "png");
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(d.image.get()));
    auto c = testimage::pixel(d.image.get(), 1, 1);
    EXPECT_EQ(c.r, 255);
    EXPECT_EQ(c.a, 0x80);
}

TEST(Capture, YuvFrameFailsSilently) {
    // A planar YUV frame, unlike every packed RGB format above, must be refused.
    FrameSink fs("I420", 32, 16);
    ASSERT_TRUE(fs.preroll(fs.new_frame()));
    SinkHandle sh(fs.sink);
    testimage::TempDir dir;
    expect_silent_failure(sh.h, dir.file("frame.jpg"), "jpeg");
}

TEST(Capture, FrameShorterThanItsCapsIsNotRead) {
    FrameSink fs("BGRA", 64, 48);
    // 64 * 4 * 10 bytes is 10 rows of the 48 that 64x48 BGRA caps describe.
    ASSERT_TRUE(fs.preroll(gst_buffer_new_allocate(nullptr, 64 * 4 * 10, nullptr)));
    SinkHandle sh(fs.sink);
    testimage::TempDir dir;
    expect_silent_failure(sh.h, dir.file("frame.jpg"), "jpeg");
}

// An allocator whose memory refuses every mapping; it holds no bytes at all.
struct RefusingAllocator {
    // GObject instance and class structs must start with their parent struct.
    GstAllocator parent;
};
struct RefusingAllocatorClass {
    GstAllocatorClass parent_class;
};
// Defines refusing_allocator_get_type and expects the class and instance init functions under
// these names.
G_DEFINE_TYPE(RefusingAllocator, refusing_allocator, GST_TYPE_ALLOCATOR)

void refusing_allocator_class_init(RefusingAllocatorClass *klass) {
    klass->parent_class.alloc = [](GstAllocator *a, gsize size,
                                   GstAllocationParams *) -> GstMemory * {
        // Only the struct is allocated: the memory claims `size` bytes but has no storage behind
        // it.
        GstMemory *mem = g_new0(GstMemory, 1);
        gst_memory_init(mem, GstMemoryFlags(0), a, nullptr, size, 0, 0, size);
        return mem;
    };
    klass->parent_class.free = [](GstAllocator *, GstMemory *mem) { g_free(mem); };
}

void refusing_allocator_init(RefusingAllocator *self) {
    self->parent.mem_type = "refusing";
    // Returning null makes every map of this memory fail.
    self->parent.mem_map = [](GstMemory *, gsize, GstMapFlags) -> gpointer { return nullptr; };
    self->parent.mem_unmap = [](GstMemory *) {};
}

GstBuffer *unmappable_frame(gsize size) {
    auto allocator =
        static_cast<GstAllocator *>(g_object_new(refusing_allocator_get_type(), nullptr));
    GstBuffer *frame = gst_buffer_new();
    gst_buffer_append_memory(frame, gst_allocator_alloc(allocator, size, nullptr));
    // The memory holds its own reference to the allocator, so dropping this one keeps the
    // allocator alive as long as the frame.
    gst_object_unref(allocator);
    return frame;
}

TEST(Capture, FrameThatCannotBeMappedIsNotRead) {
    FrameSink fs("RGBA", 16, 8);
    // Sized as the caps expect (16 * 8 * 4 bytes), so only the failing map can stop the read.
    ASSERT_TRUE(fs.preroll(unmappable_frame(GST_VIDEO_INFO_SIZE(&fs.info))));
    SinkHandle sh(fs.sink);
    testimage::TempDir dir;
    expect_silent_failure(sh.h, dir.file("frame.jpg"), "jpeg");
}

TEST(Capture, NullHandleFailsSilently) {
    std::string out;
    // With no handle the capture returns 0 before it writes or prints anything.
    EXPECT_EQ(capture(nullptr, "/tmp/never.jpg", "jpeg", &out), 0);
    EXPECT_EQ(out, "");
}

TEST(Capture, BeforeTheFirstFrame) {
    Engine e;
    testimage::TempDir dir;
    std::string out;
    // With no media set there is no frame, and this case does print a message.
    EXPECT_EQ(capture(e.h, dir.file("frame.jpg"), "jpeg", &out), 0);
    EXPECT_EQ(out, "could not make capture image\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("frame.jpg")));
}

TEST(Capture, DuringPlaybackSavesTheShownPicture) {
    Engine e;
    // The clips show the colour bars: red is the sixth of seven, blue the last.
    ASSERT_TRUE(e.play_uri(testmedia::uri(testmedia::long_clip())));
    testimage::TempDir dir;
    const std::string path = dir.file("shot.jpg");
    std::string out;
    ASSERT_EQ(capture(e.h, path, "jpeg", &out), 1) << out;
    EXPECT_EQ(out, "");
    auto d = testimage::decode_file(path);
    ASSERT_TRUE(d.image);
    EXPECT_EQ(d.format, "jpeg");
    const int w = gdk_pixbuf_get_width(d.image.get());
    const int h = gdk_pixbuf_get_height(d.image.get());
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    // The middle of the sixth bar is at 11/14 of the width and of the seventh at 13/14: for 320
    // that is x = 251 and x = 297, a quarter down the picture.
    auto red = testimage::pixel(d.image.get(), w * 11 / 14, h / 4);
    auto blue = testimage::pixel(d.image.get(), w * 13 / 14, h / 4);
    EXPECT_TRUE(is_red(red)) << describe(red);
    EXPECT_TRUE(is_blue(blue)) << describe(blue);
    // Playback goes on.
    EXPECT_EQ(e.h->eTarget_State, 4);
}

class CaptureSaveFails : public testing::TestWithParam<std::pair<const char *, const char *>> {};

TEST_P(CaptureSaveFails, ReturnsZeroAndPrintsNothing) {
    Engine e;
    ASSERT_TRUE(e.play_uri(testmedia::uri(testmedia::video_clip())));
    testimage::TempDir dir;
    // The first value is the path under the temporary folder, the second the image type.
    expect_silent_failure(e.h, dir.file(GetParam().first), GetParam().second);
}

// One target folder does not exist; the other asks for a type with no encoder.
INSTANTIATE_TEST_SUITE_P(Table, CaptureSaveFails,
                         testing::Values(std::make_pair("missing/folder/shot.jpg", "jpeg"),
                                         std::make_pair("shot.img", "no-such-type")),
                         [](const auto &info) {
                             return std::string(info.index == 0 ? "MissingFolder"
                                                                : "UnknownType");
                         });
