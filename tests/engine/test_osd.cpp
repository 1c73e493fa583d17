// On-screen text: style properties, the text itself and where it is drawn.
#include "EngineHarness.h"
#include "TestMedia.h"

#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <sstream>

namespace {

// T must match the property's type; for string properties the caller owns the returned copy and
// frees it with g_free.
template <typename T>
T read(PQVNHandle h, const char *property) {
    T value{};
    g_object_get(h->pTextSink, property, &value, nullptr);
    return value;
}

// The six values in the argument order of qvn_set_osd_init; the defaulted == compares every field.
struct Style {
    guint color;
    gint halign, valign;
    guint outline_color;
    gboolean outline, shadow;
    bool operator==(const Style &) const = default;
};

// Switches back to decimal after the colors, so the alignment and flags print as plain numbers.
std::ostream &operator<<(std::ostream &os, const Style &s) {
    return os << std::hex << "color 0x" << s.color << " outline 0x" << s.outline_color
              << std::dec << " align " << s.halign << "," << s.valign << " outline "
              << s.outline << " shadow " << s.shadow;
}

Style style_of(PQVNHandle h) {
    return {read<guint>(h, "color"),         read<gint>(h, "halignment"),
            read<gint>(h, "valignment"),     read<guint>(h, "outline-color"),
            read<gboolean>(h, "draw-outline"), read<gboolean>(h, "draw-shadow")};
}

void init_osd(PQVNHandle h, const Style &s) {
    qvn_set_osd_init(h, s.color, s.halign, s.valign, s.outline_color, s.outline, s.shadow);
}

// Where the text overlay put its text on the latest picture that left it. The
// overlay hands the text to the OpenGL sink as a composition on the buffer,
// so its rectangle is the text's place on the finished picture.
struct Placement {
    // Both sizes stay 0 when the pad has no caps or they cannot be parsed.
    int frame_w = 0, frame_h = 0;
    std::optional<GstVideoRectangle> text; // none: nothing drawn
};

class OsdWatch {
public:
    // A buffer probe on the overlay's src pad with this object as its data; the destructor removes
    // it before dropping the pad reference, so the probe never runs on a destroyed watch.
    explicit OsdWatch(Engine &e) : e_(e) {
        pad_ = gst_element_get_static_pad(GST_ELEMENT(e.h->pTextSink), "src");
        id_ = gst_pad_add_probe(pad_, GST_PAD_PROBE_TYPE_BUFFER, on_buffer, this, nullptr);
    }
    ~OsdWatch() {
        gst_pad_remove_probe(pad_, id_);
        gst_object_unref(pad_);
    }
    // Waits for a picture that left the overlay after this call and satisfies pred.
    bool wait_picture(const std::function<bool(const Placement &)> &pred) {
        // Requiring frames_ > after + 1, i.e. two pictures after the snapshot (after 10, at least
        // 12), means the one examined left the overlay after the call, not one already on its way.
        int after;
        {
            std::lock_guard lock(e_.m);
            after = frames_;
        }
        return e_.wait([&] { return frames_ > after + 1 && pred(last_); });
    }
    Placement last() {
        std::lock_guard lock(e_.m);
        return last_;
    }

private:
    // Runs on the streaming thread for each buffer and stores only the latest Placement, updated
    // under the engine's mutex and then announced on its condition variable.
    static GstPadProbeReturn on_buffer(GstPad *pad, GstPadProbeInfo *info, gpointer data) {
        auto *self = static_cast<OsdWatch *>(data);
        Placement p;
        GstVideoInfo vi;
        if (GstCaps *caps = gst_pad_get_current_caps(pad)) {
            if (gst_video_info_from_caps(&vi, caps)) {
                p.frame_w = GST_VIDEO_INFO_WIDTH(&vi);
                p.frame_h = GST_VIDEO_INFO_HEIGHT(&vi);
            }
            gst_caps_unref(caps);
        }
        auto *meta = gst_buffer_get_video_overlay_composition_meta(GST_PAD_PROBE_INFO_BUFFER(info));
        // Only the first rectangle of the composition is looked at.
        if (meta && gst_video_overlay_composition_n_rectangles(meta->overlay) > 0) {
            GstVideoRectangle r;
            guint w, h;
            gst_video_overlay_rectangle_get_render_rectangle(
                gst_video_overlay_composition_get_rectangle(meta->overlay, 0), &r.x, &r.y, &w,
                &h);
            // The render size comes back unsigned; GstVideoRectangle holds ints.
            r.w = static_cast<int>(w);
            r.h = static_cast<int>(h);
            p.text = r;
        }
        {
            std::lock_guard lock(self->e_.m);
            self->last_ = p;
            self->frames_++;
        }
        self->e_.cv.notify_all();
        return GST_PAD_PROBE_OK;
    }

    Engine &e_;
    GstPad *pad_ = nullptr;
    gulong id_ = 0;
    int frames_ = 0;
    Placement last_;
};

// Text for failure messages, e.g. "320x240 frame, text none".
std::string describe(const Placement &p) {
    std::ostringstream os;
    os << p.frame_w << "x" << p.frame_h << " frame, text ";
    if (p.text)
        os << "at " << p.text->x << "," << p.text->y << " size " << p.text->w << "x"
           << p.text->h;
    else
        os << "none";
    return os.str();
}

// Left and top alignment, with outline and shadow on.
const Style kPlayerStyle{0xFFFFE400, QVN_OSD_HALIGN_LEFT, QVN_OSD_VALIGN_TOP, 0xFF000000, TRUE, TRUE};

} // namespace

// ---- style --------------------------------------------------------------------

class OsdInit : public ::testing::TestWithParam<Style> {};

TEST_P(OsdInit, SetsTheSixProperties) {
    const Style s = GetParam();
    // Set on the engine thread right after qvn_open, the way the player does.
    Engine e(EngineOptions{.before_loop = [s](PQVNHandle h) {
        init_osd(h, s);
        qvn_set_osd_font(h, "NanumGothic bold, 20");
    }});
    EXPECT_EQ(style_of(e.h), s);
    // font-desc comes back as a new string that the caller frees.
    gchar *font = read<gchar *>(e.h, "font-desc");
    EXPECT_STREQ(font, "NanumGothic bold, 20");
    g_free(font);
}

INSTANTIATE_TEST_SUITE_P(Osd, OsdInit,
                         ::testing::Values(kPlayerStyle,
                                           Style{0x80112233, 2, 1, 0xFF00FF00, FALSE, FALSE},
                                           Style{0x00000000, 1, 4, 0x7F7F7F7F, TRUE, FALSE}),
                         [](const auto &info) { return "style_" + std::to_string(info.index); });

TEST(Osd, SingleSettersWriteTheirProperties) {
    Engine e;
    PQVNHandle h = e.h;
    init_osd(h, kPlayerStyle);
    // want follows each setter, so every check also shows that the other properties kept their
    // values.
    Style want = kPlayerStyle;

    qvn_set_osd_color(h, 0xFF102030);
    want.color = 0xFF102030;
    EXPECT_EQ(style_of(h), want);

    qvn_set_osd_alignment(h, QVN_OSD_HALIGN_RIGHT, QVN_OSD_VALIGN_BOTTOM);
    want.halign = QVN_OSD_HALIGN_RIGHT;
    want.valign = QVN_OSD_VALIGN_BOTTOM;
    EXPECT_EQ(style_of(h), want);

    // A zero flag turns draw-outline off while still setting the outline color.
    qvn_set_osd_outline(h, 0xFF445566, 0);
    want.outline_color = 0xFF445566;
    want.outline = FALSE;
    EXPECT_EQ(style_of(h), want);

    qvn_set_osd_shadow(h, 0);
    want.shadow = FALSE;
    EXPECT_EQ(style_of(h), want);

    qvn_set_osd(h, "Volume 50%");
    gchar *text = read<gchar *>(h, "text");
    EXPECT_STREQ(text, "Volume 50%");
    g_free(text);
}

// Counts the warnings and criticals logged while alive: a call that reached
// for an element that is not there says so on the log.
class LoggedComplaints {
public:
    // Replaces GLib's default log handler and keeps the old one, which the destructor puts back.
    LoggedComplaints() { previous_ = g_log_set_default_handler(count, &count_); }
    ~LoggedComplaints() { g_log_set_default_handler(previous_, nullptr); }
    int count() const { return count_; }

private:
    static void count(const gchar *, GLogLevelFlags level, const gchar *, gpointer data) {
        // Counts warnings, criticals and errors; other levels are ignored.
        if (level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR))
            ++*static_cast<std::atomic<int> *>(data);
    }
    GLogFunc previous_;
    std::atomic<int> count_{0};
};

// Calls every OSD setter once, on whatever handle it is given.
void set_every_osd_property(PQVNHandle h) {
    init_osd(h, kPlayerStyle);
    qvn_set_osd_font(h, "Sans 10");
    qvn_set_osd_color(h, 0);
    qvn_set_osd_alignment(h, QVN_OSD_HALIGN_LEFT, QVN_OSD_VALIGN_BASELINE);
    qvn_set_osd_outline(h, 0, 0);
    qvn_set_osd_shadow(h, 0);
    qvn_set_osd(h, "x");
}

TEST(Osd, NoHandleDoesNothing) {
    LoggedComplaints complaints;
    // With a null handle every setter must return without a complaint on the log.
    set_every_osd_property(nullptr);

    // A handle whose loop has ended has no player (and no overlay) any more:
    // nothing is asked of either, and nothing new is made.
    Engine e;
    e.stop_loop();
    ASSERT_EQ(e.h->pTextSink, nullptr);
    set_every_osd_property(e.h);
    EXPECT_EQ(e.h->pTextSink, nullptr);
    EXPECT_EQ(e.h->pPipeline, nullptr);
    // Nothing the setters did on either handle logged a warning or critical.
    EXPECT_EQ(complaints.count(), 0);
}

// ---- text on the picture ------------------------------------------------------------

struct PlacementCase {
    const char *name;
    int halign, valign;
    int flip;               // video flip method
    int frame_w, frame_h;   // picture size at the overlay
    bool right, bottom;     // expected half of the picture
};

void PrintTo(const PlacementCase &c, std::ostream *os) { *os << c.name; }

class OsdPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(OsdPlacement, TextSitsWhereAligned) {
    const PlacementCase &c = GetParam();
    Engine e;
    init_osd(e.h, kPlayerStyle);
    qvn_set_osd_alignment(e.h, c.halign, c.valign);
    // Flip 1 turns the picture (240x320 at the overlay) and flip 4 mirrors it (still 320x240);
    // since the overlay sees the flipped size, the flip comes before it in the chain.
    qvn_set_flip(e.h, c.flip);
    // Set while nothing plays: it shows from the first picture on.
    qvn_set_osd(e.h, "Seek 00:01:30");
    OsdWatch watch(e);
    ASSERT_TRUE(e.play_uri(testmedia::uri(testmedia::long_clip())));
    ASSERT_TRUE(watch.wait_picture([](const Placement &p) { return p.text.has_value(); }))
        << describe(watch.last());

    const Placement p = watch.last();
    ASSERT_EQ(p.frame_w, c.frame_w);
    ASSERT_EQ(p.frame_h, c.frame_h);
    const GstVideoRectangle r = *p.text;
    EXPECT_GT(r.w, r.h) << "the text runs upright, left to right: " << describe(p);
    // Compares the text's centre with the frame's; e.g. x 10, w 100 gives 60, less than 320 / 2 =
    // 160, so the left half.
    EXPECT_EQ(r.x + r.w / 2 > p.frame_w / 2, c.right) << describe(p);
    EXPECT_EQ(r.y + r.h / 2 > p.frame_h / 2, c.bottom) << describe(p);
    // The text lies wholly inside the picture.
    EXPECT_GE(r.x, 0);
    EXPECT_GE(r.y, 0);
    EXPECT_LE(r.x + r.w, p.frame_w);
    EXPECT_LE(r.y + r.h, p.frame_h);
}

// Halign 0 and valign 2 give left and top, halign 2 and valign 1 give right and bottom, as the
// expected halves show.
INSTANTIATE_TEST_SUITE_P(
    Osd, OsdPlacement,
    ::testing::Values(PlacementCase{"LeftTop", 0, 2, 0, 320, 240, false, false},
                      PlacementCase{"RightBottom", 2, 1, 0, 320, 240, true, true},
                      PlacementCase{"LeftTopOnTurnedPicture", 0, 2, 1, 240, 320, false, false},
                      PlacementCase{"RightBottomOnMirroredPicture", 2, 1, 4, 320, 240, true,
                                    true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Osd, EmptyTextRemovesIt) {
    Engine e;
    init_osd(e.h, kPlayerStyle);
    OsdWatch watch(e);
    ASSERT_TRUE(e.play_uri(testmedia::uri(testmedia::long_clip())));
    auto shown = [](const Placement &p) { return p.text.has_value(); };
    // frame_w > 0 makes sure a real picture was seen, not a default-constructed Placement.
    auto gone = [](const Placement &p) { return p.frame_w > 0 && !p.text.has_value(); };
    EXPECT_TRUE(watch.wait_picture(gone)) << "no text before any is set";

    // Both an empty string and a null pointer must remove the text; each round first shows the
    // text again.
    for (const char *clear : {"", static_cast<const char *>(nullptr)}) {
        qvn_set_osd(e.h, "Rate 1.5x");
        ASSERT_TRUE(watch.wait_picture(shown)) << describe(watch.last());
        qvn_set_osd(e.h, clear);
        EXPECT_TRUE(watch.wait_picture(gone)) << describe(watch.last());
    }
}
