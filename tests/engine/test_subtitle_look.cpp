// How subtitles look on the finished picture: upright and inside it whatever
// the flip does to the picture, and readable over a white one. The pictures
// are read as they leave the bin's last overlay, before the video sink.
#include "EngineHarness.h"
#include "TestMedia.h"

#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

namespace {

// A white clip of 12 s, and one line of subtitles over all of it.
std::string WhiteClip() {
    return testmedia::make(
        "white-12s.mkv",
        "matroskamux name=m ! filesink location={out} "
        "videotestsrc pattern=white num-buffers=120 "
        "! video/x-raw,width=320,height=240,framerate=10/1 ! videoconvert "
        "! video/x-raw,format=I420 ! x264enc speed-preset=ultrafast key-int-max=10 "
        "! h264parse ! queue ! m.");
}
// The same line all through, in cues of two seconds: a file this long is
// known for what it is by the type finder.
std::string OneCue() {
    std::string text;
    for (int i = 0; i < 6; ++i) {
        char cue[96];
        snprintf(cue, sizeof cue, "%d\n00:00:%02d,000 --> 00:00:%02d,000\nUpright subtitle line\n\n",
                 i + 1, 2 * i, 2 * i + 2);
        text += cue;
    }
    return testmedia::write_file("upright-line.srt", text);
}

// What the latest picture that left the bin's last overlay shows of the text
// over the white clip: the place of everything not white, and the luma of
// every pixel.
struct Drawn {
    int frame_w = 0, frame_h = 0;
    std::optional<GstVideoRectangle> place;
    std::vector<uint8_t> luma;
    int luma_at(int x, int y) const { return luma[size_t(y) * frame_w + x]; }
};

class TextWatch {
public:
    explicit TextWatch(Engine &e) : e_(e) {
        pad_ = gst_element_get_static_pad(GST_ELEMENT(e.h->pTextSink), "src");
        id_ = gst_pad_add_probe(pad_, GST_PAD_PROBE_TYPE_BUFFER, on_buffer, this, nullptr);
    }
    ~TextWatch() {
        // A removed probe may still be running on the streaming thread, so
        // the player is taken down (with the loop) before the watch goes.
        e_.stop_loop();
        gst_pad_remove_probe(pad_, id_);
        gst_object_unref(pad_);
    }
    // Waits for a picture with text (or without, `shown` false).
    bool wait_text(bool shown = true) {
        return e_.wait([&] { return last_.frame_w > 0 && last_.place.has_value() == shown; });
    }
    Drawn last() {
        std::lock_guard lock(e_.m);
        return last_;
    }

private:
    static Drawn Read(GstPad *pad, GstBuffer *buffer) {
        Drawn d;
        GstVideoInfo vi;
        GstCaps *caps = gst_pad_get_current_caps(pad);
        const bool known = caps && gst_video_info_from_caps(&vi, caps);
        if (caps)
            gst_caps_unref(caps);
        GstVideoFrame frame;
        if (!known || !gst_video_frame_map(&frame, &vi, buffer, GST_MAP_READ))
            return d;
        d.frame_w = GST_VIDEO_INFO_WIDTH(&vi);
        d.frame_h = GST_VIDEO_INFO_HEIGHT(&vi);
        d.luma.resize(size_t(d.frame_w) * d.frame_h);
        const bool rgb = GST_VIDEO_INFO_IS_RGB(&vi);
        int left = d.frame_w, top = d.frame_h, right = -1, bottom = -1;
        for (int y = 0; y < d.frame_h; ++y)
            for (int x = 0; x < d.frame_w; ++x) {
                auto comp = [&](int c) {
                    const auto *row = static_cast<const uint8_t *>(GST_VIDEO_FRAME_COMP_DATA(&frame, c)) +
                                      size_t(y) * GST_VIDEO_FRAME_COMP_STRIDE(&frame, c);
                    return row[size_t(x) * GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, c)];
                };
                const int l = rgb ? (299 * comp(0) + 587 * comp(1) + 114 * comp(2)) / 1000 : comp(0);
                d.luma[size_t(y) * d.frame_w + x] = static_cast<uint8_t>(l);
                if (l < 200) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        gst_video_frame_unmap(&frame);
        if (right >= 0)
            d.place = GstVideoRectangle{left, top, right - left + 1, bottom - top + 1};
        return d;
    }
    static GstPadProbeReturn on_buffer(GstPad *pad, GstPadProbeInfo *info, gpointer data) {
        auto *self = static_cast<TextWatch *>(data);
        Drawn d = Read(pad, GST_PAD_PROBE_INFO_BUFFER(info));
        {
            std::lock_guard lock(self->e_.m);
            self->last_ = std::move(d);
        }
        self->e_.cv.notify_all();
        return GST_PAD_PROBE_OK;
    }

    Engine &e_;
    GstPad *pad_ = nullptr;
    gulong id_ = 0;
    Drawn last_;
};

std::string Describe(const Drawn &d) {
    std::ostringstream os;
    os << d.frame_w << "x" << d.frame_h << " frame, text ";
    if (d.place)
        os << "at " << d.place->x << "," << d.place->y << " size " << d.place->w << "x"
           << d.place->h;
    else
        os << "none";
    return os.str();
}

// Plays the white clip with its cue on a picture flipped by `method`.
Drawn Shown(int method) {
    Engine e;
    TextWatch watch(e);
    qvn_set_subtitle_font(e.h, "Sans 24");
    qvn_set_flip(e.h, method);
    qvn_set_uri(e.h, testmedia::uri(WhiteClip()).c_str());
    qvn_set_subtitle_uri(e.h, testmedia::uri(OneCue()).c_str());
    qvn_play(e.h);
    EXPECT_TRUE(e.wait_state(GST_STATE_PLAYING));
    EXPECT_TRUE(watch.wait_text()) << Describe(watch.last());
    EXPECT_EQ(e.errors, 0);
    return watch.last();
}

struct FlipCase {
    const char *name;
    int method;
    int frame_w, frame_h;
};

class SubtitleOnFlippedPicture : public testing::TestWithParam<FlipCase> {};

} // namespace

TEST_P(SubtitleOnFlippedPicture, StaysUprightAtTheBottomInsideThePicture) {
    const FlipCase &c = GetParam();
    const Drawn d = Shown(c.method);
    ASSERT_TRUE(d.place) << Describe(d);
    ASSERT_EQ(d.frame_w, c.frame_w) << Describe(d);
    ASSERT_EQ(d.frame_h, c.frame_h) << Describe(d);
    const GstVideoRectangle r = *d.place;
    // One line of text runs left to right: wider than high.
    EXPECT_GT(r.w, 2 * r.h) << Describe(d);
    EXPECT_GE(r.x, 0) << Describe(d);
    EXPECT_GE(r.y, 0) << Describe(d);
    EXPECT_LE(r.x + r.w, d.frame_w) << Describe(d);
    EXPECT_LE(r.y + r.h, d.frame_h) << Describe(d);
    // Centred across, in the lower part of the picture as shown.
    EXPECT_NEAR(r.x + r.w / 2, d.frame_w / 2, d.frame_w / 10) << Describe(d);
    EXPECT_GT(r.y + r.h / 2, d.frame_h * 2 / 3) << Describe(d);
}

INSTANTIATE_TEST_SUITE_P(Flips, SubtitleOnFlippedPicture,
                         testing::Values(FlipCase{"None", 0, 320, 240},
                                         FlipCase{"Turned90", 1, 240, 320},
                                         FlipCase{"Turned180", 2, 320, 240},
                                         FlipCase{"Turned270", 3, 240, 320},
                                         FlipCase{"Mirrored", 4, 320, 240}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SubtitleLook, DarkAroundTheGlyphsOverAWhitePicture) {
    const Drawn d = Shown(0);
    ASSERT_TRUE(d.place) << Describe(d);
    const GstVideoRectangle r = *d.place;
    // Over the white picture the white glyphs show only by what is drawn
    // around them: most of the text's place is dark, and the glyphs in it
    // stay bright.
    int dark = 0, bright = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) {
            dark += d.luma_at(x, y) < 110;
            bright += d.luma_at(x, y) > 200;
        }
    const int all = r.w * r.h;
    EXPECT_GE(dark * 100 / all, 60) << dark << " dark of " << all << ", " << Describe(d);
    EXPECT_GE(bright * 100 / all, 5) << bright << " bright of " << all << ", " << Describe(d);
}

TEST(SubtitleLook, TheTextBitHidesAndShowsThem) {
    Engine e;
    TextWatch watch(e);
    qvn_set_uri(e.h, testmedia::uri(WhiteClip()).c_str());
    qvn_set_subtitle_uri(e.h, testmedia::uri(OneCue()).c_str());
    qvn_play(e.h);
    ASSERT_TRUE(e.wait_state(GST_STATE_PLAYING));
    ASSERT_TRUE(watch.wait_text()) << Describe(watch.last());
    uint32_t flags = 0;
    qvn_get_flag(e.h, &flags);
    qvn_set_flag(e.h, flags & ~uint32_t{QVN_FLAG_TEXT});
    EXPECT_TRUE(watch.wait_text(false)) << Describe(watch.last());
    qvn_set_flag(e.h, flags);
    EXPECT_TRUE(watch.wait_text()) << Describe(watch.last());
}
