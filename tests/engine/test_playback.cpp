// Playback control: seeks and their throttle, rate, stop and play, bad input.
#include "EngineHarness.h"
#include "TestImage.h"
#include "TestMedia.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr int64_t kSec = 1'000'000'000;

// Polls the position until it satisfies pred (positions settle asynchronously).
bool wait_position(PQVNHandle h, const std::function<bool(int64_t)> &pred,
                   std::chrono::seconds timeout = 30s) {
    return testsupport::WaitFor(
        [&] {
            int64_t pos = -1;
            return qvn_query_position(h, &pos) && pred(pos);
        },
        timeout);
}

// A probe on the player's bin that records the seek events it sees.
struct SeekRecorder {
    std::mutex m;
    std::vector<GstEvent *> events;
    GstPad *pad = nullptr;
    gulong id = 0;
    explicit SeekRecorder(GstElement *element) {
        pad = gst_element_get_static_pad(element, "sink");
        id = gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM,
                               [](GstPad *, GstPadProbeInfo *info, gpointer data) {
                                   auto *self = static_cast<SeekRecorder *>(data);
                                   GstEvent *ev = GST_PAD_PROBE_INFO_EVENT(info);
                                   if (GST_EVENT_TYPE(ev) == GST_EVENT_SEEK) {
                                       std::lock_guard lock(self->m);
                                       self->events.push_back(gst_event_ref(ev));
                                   }
                                   return GST_PAD_PROBE_OK;
                               },
                               this, nullptr);
    }
    ~SeekRecorder() {
        gst_pad_remove_probe(pad, id);
        gst_object_unref(pad);
        for (auto *e : events)
            gst_event_unref(e);
    }
    GstEvent *last() {
        std::lock_guard lock(m);
        return events.empty() ? nullptr : events.back();
    }
};

} // namespace

TEST(Playback, ThrottleTable) {
    Engine e;
    PQVNHandle h = e.h;
    ASSERT_TRUE(e.play_uri(testmedia::uri(testmedia::long_clip())));

    EXPECT_EQ(qvn_seek(h, -1), -1);
    EXPECT_EQ(h->llDesired_Position, -1);
    EXPECT_EQ(h->llLast_Seek_Time, ~uint64_t{0}) << "-1 leaves the window untouched";

    EXPECT_EQ(qvn_seek(h, 4 * kSec), 1) << "the first seek is executed";
    EXPECT_NE(h->llLast_Seek_Time, ~uint64_t{0});
    EXPECT_EQ(h->llDesired_Position, -1);
    EXPECT_TRUE(wait_position(h, [](int64_t p) { return p >= 4 * kSec; }));

    const uint64_t stamp = h->llLast_Seek_Time;
    EXPECT_EQ(qvn_seek(h, 8 * kSec), QVN_SEEK_THROTTLED);
    EXPECT_EQ(h->llDesired_Position, 8 * kSec);
    EXPECT_EQ(h->llLast_Seek_Time, stamp) << "a throttled seek does not move the window";
    EXPECT_EQ(qvn_seek(h, -1), -1);
    EXPECT_EQ(h->llDesired_Position, 8 * kSec);

    // Exactly 500 ms after the last executed seek: executed.
    h->llLast_Seek_Time = gst_util_get_timestamp() - 500'000'000;
    EXPECT_EQ(qvn_seek(h, 2 * kSec), 1);
    EXPECT_EQ(h->llDesired_Position, -1);

    // 300 and 490 ms after: throttled (the window is the full 500 ms);
    // 600 ms after: executed.
    for (int64_t ago : {300'000'000LL, 490'000'000LL}) {
        h->llLast_Seek_Time = gst_util_get_timestamp() - ago;
        EXPECT_EQ(qvn_seek(h, 3 * kSec), QVN_SEEK_THROTTLED) << ago;
        EXPECT_EQ(h->llDesired_Position, 3 * kSec);
    }
    h->llLast_Seek_Time = gst_util_get_timestamp() - 600'000'000;
    EXPECT_EQ(qvn_seek(h, 6 * kSec), 1);
    EXPECT_TRUE(wait_position(h, [](int64_t p) { return p >= 6 * kSec; }));
    EXPECT_EQ(e.errors, 0);
}

TEST(Playback, TwoRacingSeeksInsideTheWindowExecuteAtMostOnce) {
    Engine e;
    ASSERT_TRUE(e.play_uri(testmedia::uri(testmedia::long_clip())));
    for (int round = 0; round < 20; ++round) {
        e.h->llLast_Seek_Time = ~uint64_t{0};
        std::atomic<int> go{0}, executed{0};
        auto seeker = [&](int64_t pos) {
            go++;
            while (go < 2) {
            }
            if (qvn_seek(e.h, pos) != QVN_SEEK_THROTTLED)
                executed++;
        };
        std::thread a(seeker, 1 * kSec), b(seeker, 2 * kSec);
        a.join();
        b.join();
        EXPECT_EQ(executed, 1) << "round " << round;
    }
}

TEST(Playback, SeekStopsAtTheCachedDuration) {
    Engine e;
    ASSERT_TRUE(e.play_uri(testmedia::uri(testmedia::long_clip())));
    EXPECT_EQ(e.h->llDuration, -1) << "set by qvn_set_uri";
    // With the duration unknown the seek has no stop.
    ASSERT_EQ(qvn_seek(e.h, 1 * kSec), 1);
    ASSERT_TRUE(wait_position(e.h, [](int64_t p) { return p >= kSec; }));

    e.h->llDuration = 5 * kSec;
    e.h->llLast_Seek_Time = ~uint64_t{0};
    ASSERT_EQ(qvn_seek(e.h, 3 * kSec), 1);
    // Playback ends at 5 s instead of 12 s.
    ASSERT_TRUE(e.wait([&] { return e.eos > 0; }));
    int64_t pos = 0;
    qvn_query_position(e.h, &pos);
    EXPECT_LT(pos, 6 * kSec);
}

TEST(Playback, SeekWithAnUnknownDurationHasNoStop) {
    Engine e;
    ASSERT_TRUE(e.play_uri(testmedia::uri(testmedia::long_clip())));
    SeekRecorder rec(GST_ELEMENT(e.h->pVideoScale));
    // 0 is what a fresh handle holds; -1 follows a new URI, -2 a changing duration.
    int64_t target = 3 * kSec;
    for (int64_t duration : {int64_t{0}, int64_t{-1}, int64_t{-2}}) {
        e.h->llDuration = duration;
        e.h->llLast_Seek_Time = ~uint64_t{0};
        ASSERT_EQ(qvn_seek(e.h, target), 1) << "duration " << duration;
        EXPECT_TRUE(wait_position(e.h, [&](int64_t p) { return p >= target; }))
            << "duration " << duration;
        GstEvent *ev = rec.last();
        ASSERT_NE(ev, nullptr) << "duration " << duration;
        GstSeekType start_type, stop_type;
        gint64 start, stop;
        gst_event_parse_seek(ev, nullptr, nullptr, nullptr, &start_type, &start, &stop_type,
                             &stop);
        EXPECT_EQ(start, target) << "duration " << duration;
        EXPECT_EQ(stop_type, GST_SEEK_TYPE_NONE) << "duration " << duration;
        target += 3 * kSec;
    }
    EXPECT_EQ(e.errors, 0);
}

TEST(Playback, RateSendsSeekEventsThroughTheVideoBin) {
    Engine e;
    ASSERT_TRUE(e.play_uri(testmedia::uri(testmedia::long_clip())));
    ASSERT_EQ(qvn_seek(e.h, 5 * kSec), 1);
    ASSERT_TRUE(wait_position(e.h, [](int64_t p) { return p >= 5 * kSec; }));
    SeekRecorder rec(GST_ELEMENT(e.h->pVideoScale));

    testing::internal::CaptureStdout();
    qvn_set_rate(e.h, 2.0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Current rate: 2\n"), std::string::npos);
    EXPECT_EQ(e.h->dRate, 2.0);
    GstEvent *ev = rec.last();
    ASSERT_NE(ev, nullptr);
    gdouble rate;
    GstFormat fmt;
    GstSeekFlags flags;
    GstSeekType st, sp;
    gint64 start, stop;
    gst_event_parse_seek(ev, &rate, &fmt, &flags, &st, &start, &sp, &stop);
    EXPECT_EQ(rate, 2.0);
    EXPECT_EQ(fmt, GST_FORMAT_TIME);
    EXPECT_EQ(flags, GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    EXPECT_EQ(st, GST_SEEK_TYPE_SET);
    EXPECT_GE(start, 5 * kSec);
    EXPECT_EQ(sp, GST_SEEK_TYPE_NONE);

    // Right after the flushing seek the position is briefly unknown and a
    // rate change would be skipped.
    ASSERT_TRUE(wait_position(e.h, [](int64_t p) { return p >= 0; }));
    qvn_set_rate(e.h, -1.0);
    ev = rec.last();
    gint64 pos_before = start;
    gst_event_parse_seek(ev, &rate, &fmt, &flags, &st, &start, &sp, &stop);
    EXPECT_EQ(rate, -1.0);
    EXPECT_EQ(st, GST_SEEK_TYPE_SET);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(sp, GST_SEEK_TYPE_SET);
    EXPECT_GE(stop, pos_before);
    EXPECT_EQ(e.h->dRate, -1.0);

    // A rate of 0 cannot be seeked with and is refused.
    qvn_set_rate(e.h, 0.0);
    EXPECT_EQ(e.h->dRate, -1.0);
}

// The player asks for its rate after every seek. A rate it already plays at
// is not sent again: built from a position that can still lag the seek just
// made, it would take the picture back. Each start plays at the normal rate.
TEST(Playback, ARateThePlayerPlaysAtIsNotSentAgain) {
    Engine e;
    ASSERT_TRUE(e.play_uri(testmedia::uri(testmedia::long_clip())));
    SeekRecorder rec(GST_ELEMENT(e.h->pVideoScale));
    const auto seeks = [&] {
        std::lock_guard lock(rec.m);
        return rec.events.size();
    };
    ASSERT_EQ(qvn_seek(e.h, 5 * kSec), 1);
    ASSERT_TRUE(wait_position(e.h, [](int64_t p) { return p >= 5 * kSec; }));
    const size_t after_seek = seeks();
    qvn_set_rate(e.h, 1.0);
    EXPECT_EQ(seeks(), after_seek);
    qvn_set_rate(e.h, 2.0);
    EXPECT_EQ(seeks(), after_seek + 1);
    qvn_set_rate(e.h, 2.0);
    EXPECT_EQ(seeks(), after_seek + 1);
    EXPECT_EQ(e.h->dRate, 2.0);

    qvn_stop(e.h);
    ASSERT_TRUE(e.play_uri(testmedia::uri(testmedia::long_clip())));
    ASSERT_TRUE(wait_position(e.h, [](int64_t p) { return p > 0; }));
    qvn_set_rate(e.h, 2.0);
    EXPECT_EQ(seeks(), after_seek + 2);
}

TEST(Playback, StopThenPlayStartsFromTheBeginning) {
    Engine e;
    ASSERT_TRUE(e.play_uri(testmedia::uri(testmedia::long_clip())));
    ASSERT_EQ(qvn_seek(e.h, 6 * kSec), 1);
    ASSERT_TRUE(wait_position(e.h, [](int64_t p) { return p >= 6 * kSec; }));
    qvn_stop(e.h);
    EXPECT_EQ(e.h->eTarget_State, 2);
    ASSERT_TRUE(e.wait_state(GST_STATE_READY));
    qvn_play(e.h);
    EXPECT_EQ(e.h->eTarget_State, 4);
    ASSERT_TRUE(e.wait_state(GST_STATE_PLAYING));
    int64_t pos = -1;
    ASSERT_TRUE(qvn_query_position(e.h, &pos));
    EXPECT_LT(pos, 3 * kSec);
    qvn_pause(e.h);
    EXPECT_EQ(e.h->eTarget_State, 3);
    EXPECT_TRUE(e.wait_state(GST_STATE_PAUSED));
    EXPECT_EQ(e.h->bLive, 0);
    EXPECT_EQ(qvn_reset(e.h), 1);
}

// A seek asked while the file is still starting, before its first picture,
// or a rate, is carried out once the start ends: paused, the player stands at
// the seek's target; playing, it goes on from there instead of playing from
// the start. A stop in between drops it.
TEST(Playback, ASeekAskedWhileTheFileStartsIsCarriedOutWhenItEnds) {
    Engine e;
    const std::string clip = testmedia::uri(testmedia::long_clip());
    GstElement *p = GST_ELEMENT(e.h->pPipeline);
    // Once an end-of-stream posted now has reached its handler, every message
    // posted before it (the start's end among them) has been handled.
    const auto handled = [&] {
        const int seen = e.eos;
        gst_element_post_message(p, gst_message_new_eos(GST_OBJECT(p)));
        return e.wait([&] { return e.eos > seen; });
    };
    const auto settled = [&] {
        return gst_element_get_state(p, nullptr, nullptr, 30 * GST_SECOND) ==
                   GST_STATE_CHANGE_SUCCESS &&
               handled();
    };
    int64_t pos = -1;

    qvn_set_uri(e.h, clip.c_str());
    qvn_pause(e.h);
    e.h->llLast_Seek_Time = ~uint64_t{0};
    EXPECT_EQ(qvn_seek(e.h, 8 * kSec), 1);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(wait_position(e.h, [](int64_t p) { return p >= 8 * kSec; }));

    qvn_stop(e.h);
    qvn_pause(e.h);
    e.h->llLast_Seek_Time = ~uint64_t{0};
    EXPECT_EQ(qvn_seek(e.h, 8 * kSec), 1);
    qvn_stop(e.h);
    qvn_pause(e.h);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(qvn_query_position(e.h, &pos));
    EXPECT_LT(pos, kSec) << "the seek asked before the stop was carried out after it";

    // A rate asked alone while the file starts plays it at that rate.
    SeekRecorder rec(GST_ELEMENT(e.h->pVideoScale));
    qvn_stop(e.h);
    qvn_pause(e.h);
    qvn_set_rate(e.h, 2.0);
    ASSERT_TRUE(settled());
    GstEvent *rate_seek = rec.last();
    ASSERT_NE(rate_seek, nullptr);
    double rate = 0;
    gst_event_parse_seek(rate_seek, &rate, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(rate, 2.0);

    // The player's own steps: a seek, then the rate in use, at once after the
    // start of play. Played from the start, the position would pass through
    // every second up to the target.
    qvn_stop(e.h);
    qvn_play(e.h);
    e.h->llLast_Seek_Time = ~uint64_t{0};
    EXPECT_EQ(qvn_seek(e.h, 10 * kSec), 1);
    qvn_set_rate(e.h, 1.0);
    ASSERT_TRUE(wait_position(e.h, [](int64_t p) { return p >= kSec; }));
    ASSERT_TRUE(qvn_query_position(e.h, &pos));
    EXPECT_GE(pos, 9 * kSec);
    EXPECT_EQ(e.errors, 0);
}

TEST(Playback, QueriesReportDurationAndPosition) {
    Engine e;
    ASSERT_TRUE(e.play_uri(testmedia::uri(testmedia::av_clip())));
    int64_t d = 0;
    ASSERT_TRUE(e.wait([&] { return qvn_query_duration(e.h, &d) == 1; }));
    EXPECT_NEAR(static_cast<double>(d), 3.0 * kSec, 0.2 * kSec);
}

struct BadInput {
    const char *label;
    std::string (*path)();
};

class BadInputTest : public testing::TestWithParam<BadInput> {};

TEST_P(BadInputTest, ReachesTheErrorHandlerAndTheHandleStillPlays) {
    Engine e;
    qvn_set_uri(e.h, testmedia::uri(GetParam().path()).c_str());
    qvn_play(e.h);
    ASSERT_TRUE(e.wait([&] { return e.errors > 0; })) << GetParam().label;
    {
        std::lock_guard lock(e.m);
        for (size_t i = 0; i < e.handler_threads.size(); ++i)
            EXPECT_EQ(e.handler_threads[i], e.engine_thread);
    }
    qvn_stop(e.h);
    ASSERT_TRUE(e.play_uri(testmedia::uri(testmedia::video_clip())));
    EXPECT_TRUE(e.wait([&] { return e.eos > 0; }));
}

INSTANTIATE_TEST_SUITE_P(
    Engine, BadInputTest,
    testing::Values(
        BadInput{"missing", [] { return testmedia::dir() + "/no-such-file.mkv"; }},
        BadInput{"not media",
                 [] { return testmedia::write_file("notes.mkv", std::string(4096, 'x')); }},
        BadInput{"truncated",
                 [] { return testmedia::truncated_copy(testmedia::av_clip(), "cut.mkv", 700); }}),
    [](const auto &info) {
        std::string s = info.param.label;
        for (auto &c : s)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return s;
    });

// A start that gets nowhere for a few seconds and then goes on, as on a
// machine so busy that the player gets no processor time (here the whole
// process is stopped for 4 s right after the play, by a child that then lets
// it go on), is no failed start: it plays to its end without an error.
TEST(Playback, AStartHeldUpForSecondsStillPlays) {
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t parent = getpid();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only async-signal-safe calls here: the parent has threads.
        char byte;
        if (read(go[0], &byte, 1) == 1) {
            const timespec held{4, 0};
            nanosleep(&held, nullptr);
        }
        kill(parent, SIGCONT);
        _exit(0);
    }
    close(go[0]);
    Engine e;
    qvn_set_uri(e.h, testmedia::uri(testmedia::video_clip()).c_str());
    qvn_play(e.h);
    ASSERT_EQ(write(go[1], "x", 1), 1);
    raise(SIGSTOP);
    close(go[1]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(e.wait([&] { return e.eos > 0 || e.errors > 0; }, std::chrono::seconds(90)));
    std::lock_guard lock(e.m);
    EXPECT_EQ(e.errors, 0) << (e.error_texts.empty() ? "" : e.error_texts.front());
    EXPECT_EQ(e.eos, 1);
}

// A pipe in place of a file, even one held open for writing so that opening
// it would return and every read wait, ends its start with an error instead
// of leaving the player waiting for ever without a word.
TEST(Playback, AFileThatNeverStartsEndsWithAnError) {
    testimage::TempDir dir;
    const std::string path = dir.file("stalled.mkv");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Held open for writing, so the player's open returns and its reads wait.
    const int writer = open(path.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    {
        Engine e;
        qvn_set_uri(e.h, testmedia::uri(path).c_str());
        qvn_play(e.h);
        EXPECT_TRUE(e.wait([&] { return e.errors > 0; }, std::chrono::seconds(90)));
        EXPECT_EQ(e.eos, 0);
        // The end of the pipe ends the player's last read.
        close(writer);
    }
}
