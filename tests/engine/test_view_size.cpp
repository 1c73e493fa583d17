// Pictures made at the size the view shows them, while a capture still saves
// the whole picture.
#include "EngineHarness.h"
#include "TestImage.h"
#include "TestMedia.h"

#include <gst/video/video.h>
#include <gtest/gtest.h>

#include "XTestWindow.h"

using testimage::is_blue;
using testimage::is_red;

namespace {

struct Size {
    int width = 0, height = 0;
    bool operator==(const Size &o) const { return width == o.width && height == o.height; }
};

std::ostream &operator<<(std::ostream &os, const Size &s) {
    return os << s.width << "x" << s.height;
}

// The size of the picture the video sink was handed last, or 0x0.
Size sink_picture(PQVNHandle h) {
    GstSample *sample = nullptr;
    g_object_get(h->pVideoSink, "last-sample", &sample, nullptr);
    Size s;
    GstVideoInfo info;
    if (sample && gst_video_info_from_caps(&info, gst_sample_get_caps(sample)))
        s = {GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info)};
    if (sample)
        gst_sample_unref(sample);
    return s;
}

// Waits until the sink has been handed pictures of `want`.
bool sink_gets(Engine &e, Size want) {
    return e.wait([&] { return sink_picture(e.h) == want; });
}

struct ViewCase {
    const char *name;
    int flip;           // videoflip method
    Size shown;         // what the sink gets in a 160x120 view
    Size resized_shown; // and in the view at 80x120
    Size whole;         // what a capture saves
    // Where the red and the blue bar land in it, as fractions of its sides.
    double red_x, red_y, blue_x, blue_y;
};

void PrintTo(const ViewCase &c, std::ostream *os) { *os << c.name; }

class ViewSize : public testing::TestWithParam<ViewCase> {};

// The 320x240 colour bars play in a smaller view: the sink is handed them at
// the view's size, follows the view when it changes, and a capture saves the
// whole picture turned as it is shown, red and blue in place.
TEST_P(ViewSize, SinkGetsTheShownSizeAndCaptureTheWholePicture) {
    const ViewCase &c = GetParam();
    XInitThreads();
    XWindow view(160, 120);
    ASSERT_NE(view.display, nullptr);
    Engine e;
    qvn_set_window(e.h, view.window);
    qvn_set_flip(e.h, c.flip);
    ASSERT_TRUE(e.play_uri(testmedia::uri(testmedia::long_clip())));
    ASSERT_TRUE(sink_gets(e, c.shown)) << "the sink got " << sink_picture(e.h);

    testimage::TempDir dir;
    const std::string path = dir.file("shot.png");
    ASSERT_EQ(qvn_capture_video(e.h, path.c_str(), "png"), 1);
    auto d = testimage::decode_file(path);
    ASSERT_TRUE(d.image);
    const Size saved{gdk_pixbuf_get_width(d.image.get()), gdk_pixbuf_get_height(d.image.get())};
    EXPECT_EQ(saved, c.whole);
    auto at = [&](double x, double y) {
        return testimage::pixel(d.image.get(), int(saved.width * x), int(saved.height * y));
    };
    auto red = at(c.red_x, c.red_y);
    auto blue = at(c.blue_x, c.blue_y);
    EXPECT_TRUE(is_red(red)) << describe(red);
    EXPECT_TRUE(is_blue(blue)) << describe(blue);

    XResizeWindow(view.display, view.window, 80, 120);
    XSync(view.display, False);
    EXPECT_TRUE(sink_gets(e, c.resized_shown)) << "the sink got " << sink_picture(e.h);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ViewSize,
    // Red is the sixth of the seven bars, blue the last; turned clockwise,
    // the bars run top to bottom.
    testing::Values(ViewCase{"Upright", 0, {160, 120}, {80, 60}, {320, 240},
                             11.0 / 14, 0.25, 13.0 / 14, 0.25},
                    ViewCase{"TurnedClockwise", 1, {90, 120}, {80, 106}, {240, 320},
                             0.75, 11.0 / 14, 0.75, 13.0 / 14}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

// A view larger than the picture: the sink is handed the whole picture and
// scales it up itself.
TEST(ViewSizeLarger, SinkGetsTheWholePicture) {
    XInitThreads();
    XWindow view(640, 480);
    ASSERT_NE(view.display, nullptr);
    Engine e;
    qvn_set_window(e.h, view.window);
    ASSERT_TRUE(e.play_uri(testmedia::uri(testmedia::long_clip())));
    EXPECT_TRUE(sink_gets(e, Size{320, 240})) << "the sink got " << sink_picture(e.h);
}
