// Player settings and video output: volume, properties, flags, colour balance,
// flip, the native window, the displayed size, decoders and factory ranks.
#include "EngineHarness.h"
#include "TestMedia.h"
#include "WaitFor.h"

#include <gst/video/colorbalance.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include "XTestWindow.h"

#include <atomic>
#include <cstring>
#include <map>
#include <sstream>

using namespace std::chrono_literals;
using testsupport::WaitFor;

namespace {

constexpr uint32_t kFlagAudio = QVN_FLAG_AUDIO;

GstElement *player(PQVNHandle h) { return GST_ELEMENT(h->pPipeline); }

// Reads a property as text so each case can compare against one string. Flags come out as their
// decimal number, so 0x1 | 0x4 reads as "5" rather than as flag names. Any other type goes through
// gst_value_serialize, and a null result becomes an empty string.
std::string property_text(GstElement *e, const char *property) {
    GValue v = G_VALUE_INIT;
    g_object_get_property(G_OBJECT(e), property, &v);
    if (G_VALUE_HOLDS_FLAGS(&v)) {
        std::string bits = std::to_string(g_value_get_flags(&v));
        g_value_unset(&v);
        return bits;
    }
    // gst_value_serialize returns a new string that must be freed. The GValue is unset on both
    // paths, since it holds a copy of the property.
    gchar *s = gst_value_serialize(&v);
    std::string out = s ? s : "";
    g_free(s);
    g_value_unset(&v);
    return out;
}

// Starts at -1 so that a read which writes nothing gives a value that no expected volume in these
// tests equals.
double volume_of(PQVNHandle h) {
    gdouble v = -1;
    g_object_get(player(h), "volume", &v, nullptr);
    return v;
}

// Width and height negotiated on the sink pad of the OpenGL sink; 0x0 before.
std::pair<int, int> sink_size(PQVNHandle h) {
    // Either the pad or its current caps may be missing, and caps that are not video fail to
    // parse. In each of these cases the size stays 0x0, and every reference taken is dropped
    // before returning.
    GstPad *pad = gst_element_get_static_pad(GST_ELEMENT(h->pVideoSink), "sink");
    GstCaps *caps = pad ? gst_pad_get_current_caps(pad) : nullptr;
    std::pair<int, int> size{0, 0};
    GstVideoInfo info;
    if (caps && gst_video_info_from_caps(&info, caps))
        size = {GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info)};
    if (caps)
        gst_caps_unref(caps);
    if (pad)
        gst_object_unref(pad);
    return size;
}

// Maps each colour-balance channel label to its current value. The channel list belongs to the
// element and is only walked here, not freed.
std::map<std::string, int> balance_values(PQVNHandle h) {
    std::map<std::string, int> values;
    GstColorBalance *b = GST_COLOR_BALANCE(player(h));
    for (const GList *l = gst_color_balance_list_channels(b); l; l = l->next) {
        auto *c = GST_COLOR_BALANCE_CHANNEL(l->data);
        values[c->label] = gst_color_balance_get_value(b, c);
    }
    return values;
}

} // namespace

// ---- volume -----------------------------------------------------------------

TEST(Settings, InitVolumeBeforeOpenReachesThePlayer) {
    // Only init_volume is set. Both the handle's stored volume and the built player's property are
    // expected to be 0.5.
    Engine e(EngineOptions{.init_volume = 0.5});
    EXPECT_DOUBLE_EQ(e.h->dVolume, 0.5);
    EXPECT_DOUBLE_EQ(volume_of(e.h), 0.5);
}

// Unlike the case above, a volume given after the handle exists only updates dVolume. The player's
// property keeps the value it was built with.
TEST(Settings, InitVolumeAfterOpenLeavesThePlayerAlone) {
    Engine e;
    const double built_with = volume_of(e.h);
    EXPECT_DOUBLE_EQ(built_with, 0.0) << "a handle never given a volume builds its player at 0";
    qvn_init_volume(e.h, 0.5);
    EXPECT_DOUBLE_EQ(e.h->dVolume, 0.5);
    EXPECT_DOUBLE_EQ(volume_of(e.h), built_with);
}

// ---- property setters --------------------------------------------------------

struct SetterCase {
    const char *property;
    // Applies one setting to a handle. It is also called with nullptr to check that a missing
    // handle does nothing.
    std::function<void(PQVNHandle)> set;
    const char *expected; // serialised property value
};
// Lets gtest print a case as "property = value" in failure output.
void PrintTo(const SetterCase &c, std::ostream *os) { *os << c.property << " = " << c.expected; }

class PropertySetter : public ::testing::TestWithParam<SetterCase> {};

TEST_P(PropertySetter, WritesItsProperty) {
    const SetterCase &c = GetParam();
    Engine e;
    c.set(e.h);
    EXPECT_EQ(property_text(player(e.h), c.property), c.expected);
    c.set(nullptr); // no handle: nothing happens
}

// Test names come from the property, with dashes turned into underscores, plus the case index. The
// index keeps the two force-aspect-ratio cases distinct; the first becomes force_aspect_ratio_4.
INSTANTIATE_TEST_SUITE_P(
    Settings, PropertySetter,
    ::testing::Values(
        SetterCase{"volume", [](PQVNHandle h) { qvn_set_volume(h, 0.25); }, "0.25"},
        SetterCase{"buffer-size", [](PQVNHandle h) { qvn_set_buffer_size(h, 123456); },
                   "123456"},
        SetterCase{"buffer-duration",
                   [](PQVNHandle h) { qvn_set_buffer_duration(h, 7'000'000'000); },
                   "7000000000"},
        SetterCase{"av-offset", [](PQVNHandle h) { qvn_set_av_offset(h, -250'000'000); },
                   "-250000000"},
        SetterCase{"force-aspect-ratio",
                   [](PQVNHandle h) { qvn_set_force_aspect_ratio(h, 0); }, "false"},
        SetterCase{"force-aspect-ratio",
                   [](PQVNHandle h) {
                       qvn_set_force_aspect_ratio(h, 0);
                       // Any nonzero value, here 7 and not just 1, is expected to switch the
                       // property on, overriding the 0 set just before.
                       qvn_set_force_aspect_ratio(h, 7);
                   },
                   "true"},
        SetterCase{"flags", [](PQVNHandle h) { qvn_set_flag(h, 0x1 | 0x4); }, "5"}),
    [](const auto &info) {
        std::string name = info.param.property;
        for (char &ch : name)
            if (ch == '-')
                ch = '_';
        return name + "_" + std::to_string(info.index);
    });

TEST(Settings, MuteThroughFlagsSwitchesAudioNotVolume) {
    Engine e;
    PQVNHandle h = e.h;
    // A counting audio sink shows whether audio is rendered at all.
    std::atomic<int> audio_buffers{0};
    // Counts every audio buffer that reaches the sink. Because sync is on, buffers arrive at
    // playback pace, so the count keeps rising only while audio is actually rendered.
    GstElement *sink = gst_element_factory_make("fakesink", "counting_audio");
    g_object_set(sink, "signal-handoffs", TRUE, "sync", TRUE, nullptr);
    g_signal_connect(sink, "handoff",
                     G_CALLBACK(+[](GstElement *, GstBuffer *, GstPad *, gpointer d) {
                         ++*static_cast<std::atomic<int> *>(d);
                     }),
                     &audio_buffers);
    // Installed before play_uri so the player renders audio through it from the first buffer.
    g_object_set(player(h), "audio-sink", sink, nullptr);
    qvn_set_volume(h, 0.75);

    ASSERT_TRUE(e.play_uri(testmedia::uri(testmedia::long_clip())));
    ASSERT_TRUE(WaitFor([&] { return audio_buffers > 0; }));

    uint32_t flags = 0;
    qvn_get_flag(h, &flags);
    ASSERT_TRUE(flags & kFlagAudio);
    // XOR clears only the audio bit, because the assertion above proved it was set. The same XOR
    // later sets it back.
    qvn_set_flag(h, flags ^ kFlagAudio);
    uint32_t muted = 0;
    qvn_get_flag(h, &muted);
    EXPECT_EQ(muted, flags & ~kFlagAudio);
    EXPECT_DOUBLE_EQ(volume_of(h), 0.75) << "muting leaves the volume alone";
    // The audio stream is not rendered: once buffers already on their
    // way are through, the counter stands still while the picture goes on.
    auto silent_for_a_second = [&] {
        // Records the buffer count, then waits for the position to move more than 1.2 s. It
        // succeeds only if no buffer arrived meanwhile. The outer WaitFor retries it, because the
        // first tries can fail while buffers queued before the mute drain.
        const int before = audio_buffers;
        int64_t p0 = 0, p1 = 0;
        qvn_query_position(h, &p0);
        const bool moved = WaitFor(
            [&] { return qvn_query_position(h, &p1) && p1 - p0 > 1'200'000'000; }, 10s);
        return moved && audio_buffers == before;
    };
    ASSERT_TRUE(WaitFor(silent_for_a_second));

    qvn_set_flag(h, muted ^ kFlagAudio);
    qvn_get_flag(h, &flags);
    EXPECT_TRUE(flags & kFlagAudio);
    const int at_unmute = audio_buffers;
    // Asks for more than ten fresh buffers, not one, before counting audio as rendered again.
    EXPECT_TRUE(WaitFor([&] { return audio_buffers > at_unmute + 10; }))
        << "audio is rendered again";
    EXPECT_DOUBLE_EQ(volume_of(h), 0.75);
}

// ---- colour balance ------------------------------------------------------------

struct BalanceCase {
    const char *name;  // passed to the engine
    int value;
    const char *label; // channel expected to change, null for none
    // What the channel should hold afterwards. Out-of-range requests are clamped, so 5000 gives
    // 1000 and -5000 gives -1000.
    int expected;
};
void PrintTo(const BalanceCase &c, std::ostream *os) { *os << c.name << " " << c.value; }

class ColourBalance : public ::testing::TestWithParam<BalanceCase> {};

TEST_P(ColourBalance, ChangesOnlyTheNamedChannelWithinItsRange) {
    const BalanceCase &c = GetParam();
    Engine e;
    auto before = balance_values(e.h);
    // Exactly four channels are expected. Comparing whole maps then also catches any channel other
    // than the named one changing.
    ASSERT_EQ(before.size(), 4u);
    qvn_set_color_channel(e.h, c.name, c.value);
    auto expected = before;
    if (c.label)
        expected[c.label] = c.expected;
    EXPECT_EQ(balance_values(e.h), expected);
}

// The name matches as a substring ("SATUR" reaches SATURATION) and is case-sensitive. An unknown
// name such as GAMMA leaves every channel as it was.
INSTANTIATE_TEST_SUITE_P(
    Settings, ColourBalance,
    ::testing::Values(BalanceCase{"SATURATION", 5000, "SATURATION", 1000},
                      BalanceCase{"CONTRAST", -5000, "CONTRAST", -1000},
                      BalanceCase{"BRIGHTNESS", 50, "BRIGHTNESS", 50},
                      BalanceCase{"HUE", -150, "HUE", -150},
                      BalanceCase{"SATUR", 300, "SATURATION", 300},    // substring
                      BalanceCase{"saturation", 300, nullptr, 0},      // case-sensitive
                      BalanceCase{"GAMMA", 300, nullptr, 0}),
    [](const auto &info) { return std::string(info.param.name) + "_" + std::to_string(info.index); });

// ---- flip ------------------------------------------------------------------------

TEST(Settings, FlipMethodsReachTheElement) {
    Engine e;
    // Each of the eight methods is written, then read back from the flip element itself.
    for (int method = 0; method <= 7; ++method) {
        qvn_set_flip(e.h, method);
        gint got = -1;
        g_object_get(e.h->pVideoFlip, "method", &got, nullptr);
        EXPECT_EQ(got, method);
    }
}

TEST(Settings, ClockwiseFlipTurnsThePictureAtTheSink) {
    Engine e;
    ASSERT_TRUE(e.play_uri(testmedia::uri(testmedia::long_clip())));
    // 320x240 is the clip's negotiated size. Method 1 is expected to swap width and height, and
    // method 0 to restore them.
    ASSERT_TRUE(WaitFor([&] { return sink_size(e.h) == std::pair{320, 240}; }));
    qvn_set_flip(e.h, 1);
    EXPECT_TRUE(WaitFor([&] { return sink_size(e.h) == std::pair{240, 320}; }))
        << sink_size(e.h).first << "x" << sink_size(e.h).second;
    qvn_set_flip(e.h, 0);
    EXPECT_TRUE(WaitFor([&] { return sink_size(e.h) == std::pair{320, 240}; }));
}

// ---- native window -------------------------------------------------------------------

namespace {


} // namespace

TEST(Settings, NativeWindowReceivesThePicture) {
    XWindow win(320, 240);
    // A null display means no X server is reachable, so the test stops here instead of crashing.
    ASSERT_NE(win.display, nullptr) << "no X display";
    EXPECT_EQ(win.lit_pixels(), 0);

    Engine e;
    // The window id is passed as an integer before play starts, so the sink draws inside it from
    // the first frame.
    qvn_set_window(e.h, static_cast<uintptr_t>(win.window));
    const std::string uri = testmedia::uri(testmedia::long_clip());
    ASSERT_TRUE(e.play_uri(uri));
    EXPECT_TRUE(WaitFor([&] { return win.lit_pixels() > 100; }))
        << "the colour bars never reached the window";
    EXPECT_GE(win.children(), 1u) << "the sink draws inside the given window";

    EXPECT_EQ(qvn_set_window_rect(e.h, 0, 0, 160, 120), 1);
    qvn_overlay_expose(e.h);
    // A null handle returns 0 here. The following window and expose calls with a null handle must
    // simply return.
    EXPECT_EQ(qvn_set_window_rect(nullptr, 0, 0, 160, 120), 0);
    qvn_set_window(nullptr, static_cast<uintptr_t>(win.window));
    qvn_overlay_expose(nullptr);
}

TEST(Settings, SinkLeavesPointerAndWheelToTheWindowOwner) {
    XWindow win(320, 240);
    ASSERT_NE(win.display, nullptr) << "no X display";
    Engine e;
    qvn_set_window(e.h, static_cast<uintptr_t>(win.window));
    ASSERT_TRUE(e.play_uri(testmedia::uri(testmedia::long_clip())));
    ASSERT_TRUE(WaitFor([&] { return win.lit_pixels() > 100; }))
        << "the sink never drew into the window";

    gboolean handles = TRUE;
    // Starts TRUE so that the expectation fails if the read leaves it untouched.
    g_object_get(e.h->pVideoSink, "handle-events", &handles, nullptr);
    EXPECT_FALSE(handles);
    // Clicks, motion and the wheel (buttons 4 and 5) over the picture go to the
    // window underneath only while no client selects them on the sink's window.
    ASSERT_GE(win.children(), 1u);
    // The wheel arrives as presses of buttons 4 and 5, so ButtonPressMask covers it along with
    // clicks.
    const long pointer = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    EXPECT_EQ(win.children_event_masks() & pointer, 0);
}

// ---- displayed size ------------------------------------------------------------------

TEST(Settings, MediaSizeAppliesPixelAspect) {
    // The clip stores 720x576 pixels with a 16/15 pixel aspect. The displayed width is 720 * 16 /
    // 15 = 768, and the height stays 576.
    const std::string clip = testmedia::make(
        "par16x15.mkv",
        "videotestsrc num-buffers=150 ! video/x-raw,width=720,height=576,"
        "pixel-aspect-ratio=16/15,framerate=25/1 ! videoconvert ! video/x-raw,format=I420 "
        "! x264enc speed-preset=ultrafast key-int-max=25 ! h264parse ! matroskamux "
        "! filesink location={out}");
    Engine e;
    // The -7 values show that a call returning 0 leaves both outputs untouched.
    int32_t w = -7, hgt = -7;
    EXPECT_EQ(qvn_get_media_size(e.h, &w, &hgt), 0) << "nothing negotiated yet";
    EXPECT_EQ(w, -7);
    EXPECT_EQ(hgt, -7);
    EXPECT_EQ(qvn_get_media_size(nullptr, &w, &hgt), 0);

    ASSERT_TRUE(e.play_uri(testmedia::uri(clip)));
    ASSERT_TRUE(WaitFor([&] { return qvn_get_media_size(e.h, &w, &hgt) == 1; }));
    EXPECT_EQ(w, 768);
    EXPECT_EQ(hgt, 576);
}

// ---- decoders and factory ranks ---------------------------------------------------------

namespace {

// Lists every decoder factory in the registry, whatever its rank, in registry order. The engine's
// printout is compared against this list.
std::vector<std::string> decoder_names() {
    GList *list =
        gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_NONE);
    std::vector<std::string> names;
    for (const GList *l = list; l; l = l->next)
        names.push_back(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(l->data)));
    gst_plugin_feature_list_free(list);
    return names;
}

// Captures what qvn_get_decoder prints. Each line must start with "factory: ", and those 9
// characters are stripped to leave the name.
std::vector<std::string> printed_factories(PQVNHandle h, const char *pattern) {
    ::testing::internal::CaptureStdout();
    qvn_get_decoder(h, pattern);
    std::istringstream out(::testing::internal::GetCapturedStdout());
    std::vector<std::string> names;
    for (std::string line; std::getline(out, line);) {
        EXPECT_EQ(line.rfind("factory: ", 0), 0u) << line;
        names.push_back(line.substr(9));
    }
    return names;
}

// A bare handle from qvn_init, closed on scope exit, for tests that need no player harness.
struct Handle {
    PQVNHandle h = qvn_init();
    ~Handle() { qvn_close(h); }
};

} // namespace

class Decoders : public ::testing::TestWithParam<const char *> {};

TEST_P(Decoders, PrintsEveryDecoderAndKeepsTheMatches) {
    const char *pattern = GetParam();
    Handle handle;
    PQVNHandle h = handle.h;
    const auto all = decoder_names();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(printed_factories(h, pattern), all);

    // The expected table holds names containing the pattern, in registry order, capped at
    // QVN_NAME_ENTRIES. The empty pattern matches every name.
    std::vector<std::string> matches;
    for (const auto &n : all)
        if (n.find(pattern) != std::string::npos && matches.size() < QVN_NAME_ENTRIES)
            matches.push_back(n);
    ASSERT_EQ(h->stDecoderInfo.nCount, static_cast<int32_t>(matches.size()));
    for (size_t i = 0; i < matches.size(); ++i) {
        const char *slot = h->stDecoderInfo.szDeCoderName[i];
        // Each slot must end within QVN_NAME_SIZE. The stored text need only be a prefix of the
        // full name, so a long name may be cut to fit.
        ASSERT_LT(strnlen(slot, QVN_NAME_SIZE), size_t{QVN_NAME_SIZE});
        EXPECT_EQ(matches[i].rfind(slot, 0), 0u) << "entry " << i << " '" << slot << "'";
    }
}

// Names use the index because the patterns are empty or contain dashes, which gtest does not
// accept in names.
INSTANTIATE_TEST_SUITE_P(Settings, Decoders,
                         // "dec" and "" match far more factories than the table holds.
                         ::testing::Values("no-decoder-has-this-name", "vorbis", "dec", ""),
                         [](const auto &info) { return "pattern_" + std::to_string(info.index); });

TEST(Settings, DecoderEntriesPastTheCountKeepTheirText) {
    Handle handle;
    PQVNHandle h = handle.h;
    // Stale text is placed in the first two slots. A search that matches nothing sets the count to
    // 0 and is expected to leave them as they were.
    std::strcpy(h->stDecoderInfo.szDeCoderName[0], "old");
    std::strcpy(h->stDecoderInfo.szDeCoderName[1], "older");
    printed_factories(h, "no-decoder-has-this-name");
    EXPECT_EQ(h->stDecoderInfo.nCount, 0);
    EXPECT_STREQ(h->stDecoderInfo.szDeCoderName[0], "old");
    EXPECT_STREQ(h->stDecoderInfo.szDeCoderName[1], "older");
}

TEST(Settings, EnableFactorySetsItsRank) {
    Handle handle;
    EXPECT_EQ(qvn_set_enable_factory(handle.h, "no-such-factory", 1), QVN_ERR_NO_FACTORY);
    EXPECT_EQ(qvn_set_enable_factory(handle.h, nullptr, 1), QVN_ERR_NO_FACTORY);

    // Looks the rank up afresh on each call, returning -1 if vorbisdec is not registered, and
    // drops the reference the lookup gave.
    auto rank = [] {
        GstPluginFeature *f = gst_registry_lookup_feature(gst_registry_get(), "vorbisdec");
        if (!f)
            return -1;
        int r = static_cast<int>(gst_plugin_feature_get_rank(f));
        gst_object_unref(f);
        return r;
    };
    // Vorbisdec starts at primary rank. Disabling it sets rank 0, and enabling it sets primary +
    // 1, even with a null handle.
    ASSERT_EQ(rank(), GST_RANK_PRIMARY);
    EXPECT_EQ(qvn_set_enable_factory(handle.h, "vorbisdec", 0), 1);
    EXPECT_EQ(rank(), 0);
    EXPECT_EQ(qvn_set_enable_factory(nullptr, "vorbisdec", 1), 1) << "the handle is ignored";
    EXPECT_EQ(rank(), GST_RANK_PRIMARY + 1);
}
