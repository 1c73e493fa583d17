// The pipeline's main loop: bus handlers, the timer, ending the loop.
#include "EngineHarness.h"
#include "TestMedia.h"
#include "WaitFor.h"

#include <gst/base/gstbasetransform.h>
#include <gtest/gtest.h>

#include <atomic>

using namespace std::chrono_literals;

TEST(MainLoop, OpenBuildsThePlayerInReady) {
    Engine e;
    PQVNHandle h = e.h;
    ASSERT_NE(h->pPipeline, nullptr);
    EXPECT_EQ(h->eTarget_State, 2);
    EXPECT_NE(h->pContext, nullptr);
    EXPECT_NE(h->pMainloop, nullptr);
    EXPECT_EQ(h->pVideoRate, nullptr);
    struct { void *field; const char *name; const char *factory; } elems[] = {
        {h->pFilter, "filter", "capsfilter"},
        {h->pVideoScale, "video_scale", "videoscale"},
        {h->pVideoFlip, "video_flip", "videoflip"},
        {h->pVideoSink, "video_sink", "glimagesink"},
        {h->pTextSink, "textoverlay", "textoverlay"},
        {h->pVideoConv, "video_convert", "videoconvert"},
    };
    for (auto &el : elems) {
        ASSERT_NE(el.field, nullptr) << el.name;
        EXPECT_STREQ(GST_ELEMENT_NAME(el.field), el.name);
        GstElementFactory *f = gst_element_get_factory(GST_ELEMENT(el.field));
        EXPECT_STREQ(GST_OBJECT_NAME(f), el.factory);
    }
    GstElement *vsink = nullptr, *tsink = nullptr;
    g_object_get(h->pPipeline, "video-sink", &vsink, "text-sink", &tsink, nullptr);
    ASSERT_NE(vsink, nullptr);
    EXPECT_STREQ(GST_ELEMENT_NAME(vsink), "video");
    // The player's text sink feeds the subtitles' overlay in the video bin,
    // behind the flip.
    EXPECT_EQ(tsink, h->pCairoOverlay);
    EXPECT_STREQ(GST_ELEMENT_NAME(tsink), "subtitle_sink");
    GstElement *subtitles = gst_bin_get_by_name(GST_BIN(vsink), "subtitle_overlay");
    ASSERT_NE(subtitles, nullptr);
    GstPad *text_pad = gst_element_get_static_pad(subtitles, "text_sink");
    GstPad *feed = gst_pad_get_peer(text_pad);
    ASSERT_NE(feed, nullptr);
    EXPECT_EQ(gst_object_has_as_ancestor(GST_OBJECT(feed), GST_OBJECT(tsink)), TRUE);
    // Upstream of the subtitles' overlay: the converter, then the flip.
    GstPad *in = gst_element_get_static_pad(subtitles, "video_sink");
    GstPad *from = gst_pad_get_peer(in);
    EXPECT_EQ(GST_PAD_PARENT(from), h->pVideoConv);
    for (GstPad *p : {text_pad, feed, in, from})
        gst_object_unref(p);
    gst_object_unref(subtitles);
    GstCaps *caps = nullptr;
    g_object_get(h->pFilter, "caps", &caps, nullptr);
    ASSERT_NE(caps, nullptr);
    EXPECT_STREQ(gst_structure_get_string(gst_caps_get_structure(caps, 0), "format"), "ARGB");
    gst_caps_unref(caps);
    gst_object_unref(vsink);
    gst_object_unref(tsink);
}

// The video output starts with the player, on the engine's thread, so the
// first play does not start it on its caller's; a handle closed without ever
// playing still brings it down all the way.
TEST(MainLoop, VideoOutputWaitsReadyFromTheOpenAndStopsWithTheHandle) {
    GstElement *sink = nullptr;
    {
        Engine e;
        ASSERT_NE(e.h->pVideoSink, nullptr);
        sink = GST_ELEMENT(gst_object_ref(e.h->pVideoSink));
        GstState state = GST_STATE_VOID_PENDING;
        gst_element_get_state(sink, &state, nullptr, 0);
        EXPECT_EQ(state, GST_STATE_READY);
    }
    GstState state = GST_STATE_VOID_PENDING;
    gst_element_get_state(sink, &state, nullptr, 0);
    EXPECT_EQ(state, GST_STATE_NULL);
    gst_object_unref(sink);
}

TEST(MainLoop, EosReachesItsHandlerOnceOnTheEngineThread) {
    Engine e;
    ASSERT_TRUE(e.play_uri(testmedia::uri(testmedia::video_clip())));
    ASSERT_TRUE(e.wait([&] { return e.eos > 0; }));
    std::this_thread::sleep_for(300ms); // a second EOS would have arrived by now
    std::lock_guard lock(e.m);
    EXPECT_EQ(e.eos, 1);
    EXPECT_EQ(e.errors, 0);
    EXPECT_GT(e.inner_state_msgs, 0) << "inner elements' state changes reach the handler";
    for (auto id : e.handler_threads)
        EXPECT_EQ(id, e.engine_thread);
    for (void *d : e.handler_user_data)
        EXPECT_EQ(d, &e);
}

static std::atomic<int> g_refresh_calls{0};
static int32_t refresh_once(void *) {
    g_refresh_calls++;
    return 0;
}

TEST(MainLoop, RefreshReturningZeroIsNotCalledAgain) {
    g_refresh_calls = 0;
    EngineOptions o;
    o.refresh_ui = refresh_once;
    Engine e(o);
    ASSERT_TRUE(e.play_uri(testmedia::uri(testmedia::av_clip())));
    ASSERT_TRUE(e.wait([&] { return e.state_msgs > 0 && g_refresh_calls > 0; }));
    std::this_thread::sleep_for(1s); // four more periods of the timer
    EXPECT_EQ(g_refresh_calls, 1);
}

TEST(MainLoop, NullRefreshLeavesTheLoopWorking) {
    Engine e; // refresh_ui null
    std::this_thread::sleep_for(600ms); // the timer fires and is dropped
    ASSERT_TRUE(e.play_uri(testmedia::uri(testmedia::video_clip())));
    EXPECT_TRUE(e.wait([&] { return e.eos > 0; }));
}

TEST(MainLoop, QuitFromAnotherThreadEndsTheLoopAndReleasesIt) {
    Engine e;
    ASSERT_TRUE(e.play_uri(testmedia::uri(testmedia::av_clip())));
    std::thread([&] { qvn_quit_main_loop(e.h); }).join();
    ASSERT_TRUE(e.wait([&] { return e.loop_returned; }));
    e.stop_loop();
    EXPECT_EQ(e.h->eTarget_State, 1);
    EXPECT_EQ(e.h->pMainloop, nullptr);
    EXPECT_EQ(e.h->pPipeline, nullptr);
    EXPECT_EQ(e.h->pContext, nullptr);
}

static std::atomic<int> g_ticks{0};
static int32_t keep_ticking(void *data) {
    auto *e = static_cast<Engine *>(data);
    {
        std::lock_guard lock(e->m);
        g_ticks++;
    }
    e->cv.notify_all();
    return 1;
}

// Calls qvn_quit_main_loop on the engine thread when the engine logs that its
// loop returned: after g_main_loop_run, before the handle lets go of the loop.
struct QuitWhenTheLoopReturned {
    PQVNHandle h;
    std::atomic<int> quits{0};
    explicit QuitWhenTheLoopReturned(PQVNHandle handle) : h(handle) {
        gst_debug_add_log_function(on_log, this, nullptr);
    }
    ~QuitWhenTheLoopReturned() { gst_debug_remove_log_function_by_data(this); }
    static void on_log(GstDebugCategory *cat, GstDebugLevel, const gchar *, const gchar *, gint,
                       GObject *, GstDebugMessage *message, gpointer data) {
        if (g_strcmp0(gst_debug_category_get_name(cat), "Qvnkit") ||
            g_strcmp0(gst_debug_message_get(message), "Exited main loop"))
            return;
        auto *self = static_cast<QuitWhenTheLoopReturned *>(data);
        self->quits++;
        qvn_quit_main_loop(self->h);
    }
};

TEST(MainLoop, QuitAfterTheLoopReturnedKeepsNothingAliveAfterClose) {
    g_ticks = 0;
    std::atomic<bool> context_gone{false}, bus_gone{false};
    {
        EngineOptions o;
        o.refresh_ui = keep_ticking; // the timer stays attached to the loop's context
        Engine e(o);
        // The context cannot be watched itself; a source of ours dies with it.
        GSource *marker = g_timeout_source_new_seconds(3600);
        g_source_set_callback(
            marker, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, &context_gone,
            [](gpointer gone) { static_cast<std::atomic<bool> *>(gone)->store(true); });
        g_source_attach(marker, static_cast<GMainContext *>(e.h->pContext));
        g_source_unref(marker);
        GstBus *bus = gst_element_get_bus(GST_ELEMENT(e.h->pPipeline));
        g_object_weak_ref(
            G_OBJECT(bus), [](gpointer gone, GObject *) {
                static_cast<std::atomic<bool> *>(gone)->store(true);
            },
            &bus_gone);
        gst_object_unref(bus);

        ASSERT_TRUE(e.wait([] { return g_ticks > 0; })) << "the loop never ran";
        QuitWhenTheLoopReturned second_quit(e.h);
        e.stop_loop(); // the first quit
        EXPECT_EQ(second_quit.quits, 1);
    } // qvn_close
    EXPECT_TRUE(context_gone) << "the loop's context, with its timer, outlived the handle";
    EXPECT_TRUE(bus_gone) << "the bus watch kept the player's bus";
}

TEST(MainLoop, QuitBeforeTheLoopRunsReturnsAtOnce) {
    EngineOptions o;
    o.before_loop = [](PQVNHandle h) { qvn_quit_main_loop(h); };
    Engine e(o);
    EXPECT_TRUE(e.wait([&] { return e.loop_returned; }, std::chrono::seconds(10)));
}

TEST(MainLoop, QuitBeforeOpenReturnsAtOnce) {
    PQVNHandle h = qvn_init();
    qvn_quit_main_loop(h);
    std::atomic<bool> opened{false}, done{false};
    std::thread t([&] {
        qvn_open(h);
        opened = true;
        qvn_main_loop(h);
        done = true;
    });
    EXPECT_TRUE(testsupport::WaitFor([&] { return done.load(); }, 20s))
        << "the quit asked before the open was lost: the loop ran on";
    // A lost quit must fail here, not hang the test: a quit asked now ends it.
    testsupport::WaitFor([&] {
        if (!done && opened)
            qvn_quit_main_loop(h);
        return done.load();
    });
    t.join();
    EXPECT_EQ(h->eTarget_State, 1);
    qvn_close(h);
}

TEST(MainLoop, HandlersNotSetAreSkippedWithoutHarm) {
    EngineOptions o;
    o.with_handlers = false;
    Engine e(o);
    qvn_set_uri(e.h, testmedia::uri(testmedia::video_clip()).c_str());
    qvn_play(e.h);
    int64_t pos = 0;
    testsupport::WaitFor([&] { return qvn_query_position(e.h, &pos) && pos > 0; });
    EXPECT_GT(pos, 0);
}

TEST(MainLoop, FlipPassesFramesThroughUntilARotationIsAsked) {
    Engine e;
    auto *flip = GST_BASE_TRANSFORM(e.h->pVideoFlip);
    EXPECT_TRUE(gst_base_transform_is_passthrough(flip)) << "no copy per frame at method 0";
    ASSERT_TRUE(e.play_uri(testmedia::uri(testmedia::long_clip())));
    EXPECT_TRUE(gst_base_transform_is_passthrough(flip));
    qvn_set_flip(e.h, 1);
    EXPECT_TRUE(e.wait([&] { return !gst_base_transform_is_passthrough(flip); }));
    qvn_set_flip(e.h, 0);
    EXPECT_TRUE(e.wait([&] { return gst_base_transform_is_passthrough(flip); }));
    EXPECT_EQ(e.errors, 0);
}

// An element of a stopped playback can fail as it is taken down, or just
// after (a demuxer the stop's tear-down raced), and its error reaches the loop
// later, often once the next file has started: it is not that file's error and
// is not passed on, whether it was made before the stop ended or while the
// player stood stopped, and whether it reaches the loop then or after the next
// start. An error of the next file is passed on.
TEST(MainLoop, AnErrorOfAStoppedPlaybackIsNotPassedOn) {
    Engine e;
    ASSERT_TRUE(e.play_uri(testmedia::uri(testmedia::video_clip())));
    GstElement *p = GST_ELEMENT(e.h->pPipeline);
    GError *error = g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_FAILED, "failed");
    const auto error_now = [&] { return gst_message_new_error(GST_OBJECT(p), error, nullptr); };
    // Messages reach their handlers in the order they were posted: once an
    // end-of-stream posted after them has arrived, the errors have been
    // handled.
    const auto handled = [&](int eos) {
        gst_element_post_message(p, gst_message_new_eos(GST_OBJECT(p)));
        return e.wait([&] { return e.eos >= eos; });
    };
    GstMessage *before_stop = error_now();
    qvn_stop(e.h);
    gst_element_post_message(p, error_now());
    GstMessage *while_stopped = error_now();
    ASSERT_TRUE(handled(1));
    ASSERT_TRUE(e.play_uri(testmedia::uri(testmedia::video_clip())));
    gst_element_post_message(p, before_stop);
    gst_element_post_message(p, while_stopped);
    gst_element_post_message(p, error_now());
    ASSERT_TRUE(handled(2));
    g_error_free(error);
    std::lock_guard lock(e.m);
    EXPECT_EQ(e.errors, 1);
}
