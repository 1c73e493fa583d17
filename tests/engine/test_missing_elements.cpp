// A player built where an element of the video chain, or the player itself, is
// missing: the failure is logged and every entry point stays safe to call.
#include "EngineHarness.h"
#include "TestMedia.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

namespace {

// Removes a factory from the registry of this test process only.
void remove_factory(const char *name) {
    gst_init(nullptr, nullptr);
    GstRegistry *registry = gst_registry_get();
    GstPluginFeature *feature = gst_registry_lookup_feature(registry, name);
    ASSERT_NE(feature, nullptr) << name;
    gst_registry_remove_feature(registry, feature);
    gst_object_unref(feature);
}

// Error lines of the engine's log category.
struct ErrorLog {
    std::mutex m;
    std::string text;
    ErrorLog() { gst_debug_add_log_function(record, this, nullptr); }
    ~ErrorLog() { gst_debug_remove_log_function_by_data(this); }
    static void record(GstDebugCategory *cat, GstDebugLevel level, const gchar *, const gchar *,
                       gint, GObject *, GstDebugMessage *message, gpointer data) {
        if (level != GST_LEVEL_ERROR || g_strcmp0(gst_debug_category_get_name(cat), "Qvnkit"))
            return;
        auto *self = static_cast<ErrorLog *>(data);
        std::lock_guard lock(self->m);
        self->text += gst_debug_message_get(message);
        self->text += '\n';
    }
    std::string get() {
        std::lock_guard lock(m);
        return text;
    }
};

// Every entry point that touches the video chain, with whatever is missing.
void exercise(PQVNHandle h) {
    qvn_set_flip(h, 1);
    qvn_set_osd_init(h, 0xFFFFE400u, QVN_OSD_HALIGN_LEFT, QVN_OSD_VALIGN_TOP, 0xFF000000u, 1, 1);
    qvn_set_osd_font(h, "Sans 20");
    qvn_set_osd(h, "text");
    qvn_set_window(h, 0);
    qvn_set_rate(h, 2.0);
    int32_t w = 0, hh = 0;
    qvn_get_media_size(h, &w, &hh);
    qvn_capture_video(h, "/tmp/never-written.jpg", "jpeg");
}

} // namespace

TEST(MissingElements, AMissingVideoElementLeavesAPlayerThatPlays) {
    remove_factory("textoverlay");
    ErrorLog log;
    Engine e;
    EXPECT_NE(log.get().find("textoverlay"), std::string::npos) << log.get();
    ASSERT_NE(e.h->pPipeline, nullptr);
    EXPECT_EQ(e.h->pTextSink, nullptr);
    EXPECT_EQ(e.h->pVideoSink, nullptr) << "no field points into a chain that was not built";
    EXPECT_EQ(e.h->pVideoFlip, nullptr);
    exercise(e.h);
    ASSERT_TRUE(e.play_uri(testmedia::uri(testmedia::video_clip())));
    exercise(e.h);
    EXPECT_TRUE(e.wait([&] { return e.eos > 0; }));
}

TEST(MissingElements, AMissingPlayerLeavesEveryEntryPointSafe) {
    remove_factory("playbin");
    ErrorLog log;
    Engine e;
    EXPECT_NE(log.get().find("playbin"), std::string::npos) << log.get();
    EXPECT_EQ(e.h->pPipeline, nullptr);
    EXPECT_EQ(e.h->eTarget_State, 2);
    qvn_set_uri(e.h, testmedia::uri(testmedia::video_clip()).c_str());
    qvn_play(e.h);
    qvn_pause(e.h);
    qvn_stop(e.h);
    EXPECT_EQ(qvn_seek(e.h, 1'000'000'000), 0);
    exercise(e.h);
    qvn_analyze_streams(e.h);
    qvn_set_subtitle_sync(e.h, 5);
    e.stop_loop();
    EXPECT_EQ(e.h->eTarget_State, 1);
    EXPECT_EQ(e.h->pMainloop, nullptr);
}
