// Hostile input from a user's disk: files that are missing, empty, cut short,
// not media at all, directories, and subtitle files that are noise, huge or
// missing. Playback, media information and file snapshots must each end every
// case with a failure they report (never a hang or a crash), leave the input
// untouched and leave the engine able to play a good file afterwards.
// The bounds below only detect hangs; they say nothing about speed.
#include "EngineHarness.h"
#include "ProcessMemory.h"
#include "TestImage.h"
#include "TestMedia.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <sstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int32_t kInfoTimeoutS = 5;
// A call that has not returned by its own time-out plus this is taken as hung.
constexpr auto kHangMargin = 10s;
// Snapshots bound their wait for a picture themselves (10 s, or the position
// when longer); the position here is 1 s.
constexpr auto kSnapshotBound = 11s;
constexpr int64_t kSnapshotPosition = 1'000'000'000;

std::string noise(size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(size, '\0');
    for (auto &c : s)
        c = static_cast<char>(gen() & 0xff);
    return s;
}

// Cues of one subtitle each, a millisecond apart, up to 50 MB.
std::string huge_subtitles() {
    std::ostringstream out;
    for (long i = 0; out.tellp() < 50L * 1024 * 1024; ++i) {
        const long ms = i, next = i + 1;
        char cue[128];
        std::snprintf(cue, sizeof cue, "%ld\n00:%02ld:%02ld,%03ld --> 00:%02ld:%02ld,%03ld\nline %ld\n\n",
                      i + 1, ms / 60000 % 60, ms / 1000 % 60, ms % 1000, next / 60000 % 60,
                      next / 1000 % 60, next % 1000, i);
        out << cue;
    }
    return out.str();
}

std::string read_all(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every test writes its inputs into a folder of its own: the shared media
// folder is rewritten by test processes running side by side, which would
// change a file under a test's feet.
std::string put(const testimage::TempDir &dir, const std::string &name, const std::string &bytes) {
    const std::string path = dir.file(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

enum class Role { Media, Subtitle };

struct Case {
    const char *label;
    Role role;
    std::string (*path)(const testimage::TempDir &dir);
    // The file, or the start of it, is well formed (a cut film, a long but
    // valid subtitle file), so describing it or taking a picture from its
    // first second may still succeed.
    bool readable = false;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.label; }

const Case kCases[] = {
    {"missing_file", Role::Media, [](const auto &d) { return d.file("missing.mkv"); }},
    {"zero_bytes", Role::Media, [](const auto &d) { return put(d, "empty.mkv", ""); }},
    {"truncated_container", Role::Media,
     [](const auto &d) {
         const std::string film = read_all(testmedia::av_clip());
         return put(d, "truncated.mkv", film.substr(0, film.size() / 3));
     },
     true},
    {"random_bytes_mp4", Role::Media,
     [](const auto &d) { return put(d, "random.mp4", noise(256 * 1024, 1)); }},
    {"directory", Role::Media,
     [](const auto &d) {
         fs::create_directory(d.file("folder.mp4"));
         return d.file("folder.mp4");
     }},
    {"text_named_avi", Role::Media,
     [](const auto &d) {
         std::string s;
         for (int i = 0; i < 2000; ++i)
             s += "This is a shopping list, not a film. Line " + std::to_string(i) + "\n";
         return put(d, "text.avi", s);
     }},
    {"random_bytes_subtitle", Role::Subtitle,
     [](const auto &d) { return put(d, "random.srt", noise(64 * 1024, 2)); }},
    {"huge_subtitle", Role::Subtitle, [](const auto &d) { return put(d, "huge.srt", huge_subtitles()); },
     true},
    {"missing_subtitle", Role::Subtitle, [](const auto &d) { return d.file("missing.srt"); }},
};

// What a file looks like from outside: its bytes (by checksum), a directory's
// entries, or its absence.
std::string fingerprint(const std::string &path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        std::string names = "directory:";
        for (const auto &e : fs::directory_iterator(path))
            names += e.path().filename().string() + "/";
        return names;
    }
    if (!fs::exists(path, ec))
        return "absent";
    const std::string bytes = read_all(path);
    gchar *sum = g_compute_checksum_for_string(G_CHECKSUM_SHA256, bytes.data(),
                                               static_cast<gssize>(bytes.size()));
    std::string s = sum;
    g_free(sum);
    return s;
}

// Runs `call` and gives up on it after `bound`: a call that hangs ends the
// test process with a failure instead of holding the whole run until the
// test runner's own time-out.
template <typename T>
T returns_within(std::chrono::seconds bound, const char *what, std::function<T()> call) {
    auto done = std::make_shared<std::promise<T>>();
    auto result = done->get_future();
    std::thread([done, call = std::move(call)] { done->set_value(call()); }).detach();
    if (result.wait_for(bound) != std::future_status::ready) {
        std::fprintf(stderr, "%s did not return within %lld s\n", what,
                     static_cast<long long>(bound.count()));
        std::fflush(stderr);
        std::_Exit(1);
    }
    return result.get();
}

class BadCorpus : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        input = GetParam().path(files);
        good = put(files, "good.mkv", read_all(testmedia::video_clip()));
        before = fingerprint(input);
        good_before = fingerprint(good);
    }
    void TearDown() override {
        EXPECT_EQ(fingerprint(input), before) << "the input was changed";
        EXPECT_EQ(fingerprint(good), good_before) << "the good clip was changed";
    }
    testimage::TempDir files;
    std::string input, good, before, good_before;
};

TEST_P(BadCorpus, PlaybackEndsCleanlyAndTheEngineStaysUsable) {
    Engine e;
    if (GetParam().role == Role::Media) {
        qvn_set_uri(e.h, testmedia::uri(input).c_str());
        qvn_play(e.h);
        // A damaged file may still hold a playable start; either it ends or
        // it fails, and it is reported.
        ASSERT_TRUE(e.wait([&] { return e.errors > 0 || e.eos > 0; }));
    } else {
        // A subtitle file that cannot be read costs the subtitles, not the
        // film: the failure is reported, or the video plays on (to its end, or
        // past its first second while a long subtitle file is still running).
        qvn_set_uri(e.h, testmedia::uri(good).c_str());
        qvn_set_subtitle_uri(e.h, testmedia::uri(input).c_str());
        qvn_play(e.h);
        // The position moves without any message, so look at it every second.
        int64_t pos = 0;
        auto played_on = [&] {
            return e.errors > 0 || e.eos > 0 ||
                   (qvn_query_position(e.h, &pos) && pos > 1'000'000'000);
        };
        bool ended = false;
        for (int i = 0; i < 30 && !ended; ++i)
            ended = e.wait(played_on, 1s);
        ASSERT_TRUE(ended);
    }
    qvn_stop(e.h);
    ASSERT_TRUE(e.wait_state(GST_STATE_READY));

    // The same handle plays a good file to its end.
    const int eos = e.eos;
    qvn_set_subtitle_uri(e.h, "");
    ASSERT_TRUE(e.play_uri(testmedia::uri(good)));
    EXPECT_TRUE(e.wait([&] { return e.eos > eos; }));
}

// What a readable case gives: a picture or a description, or neither.
struct Readable {
    const char *label;
    bool snapshot;    // a picture is taken from its first second
    int video, audio; // streams described; -1 when its description fails
    int subtitles;
};
const Readable kReadable[] = {
    // The first third of a film: its first second is whole, and its headers
    // name both streams.
    {"truncated_container", true, 1, 1, 0},
    // A subtitle file on its own has no picture, and describes as one
    // subtitle stream.
    {"huge_subtitle", false, 0, 0, 1},
};

const Readable *readable_case(const Case &c) {
    for (const Readable &r : kReadable)
        if (std::string(r.label) == c.label)
            return &r;
    return nullptr;
}

TEST_P(BadCorpus, SnapshotFailsWithinItsBound) {
    const std::string target = files.file("shot.jpg");
    PQVNImage req = qvn_image_init();
    req->szLocation = input.data();
    req->szFileName = const_cast<char *>(target.c_str());
    req->szType = const_cast<char *>("jpeg");
    req->nWidth = 320;
    req->nHeight = 240;
    req->nParNum = 1;
    req->nParDenom = 1;
    const int32_t r = returns_within<int32_t>(kSnapshotBound + kHangMargin, "qvn_image_snapshot",
                                              [&] { return qvn_image_snapshot(req, kSnapshotPosition); });
    qvn_image_close(req);
    const Readable *readable = readable_case(GetParam());
    ASSERT_EQ(readable != nullptr, GetParam().readable);
    if (!readable || !readable->snapshot) {
        EXPECT_EQ(r, 0);
        EXPECT_FALSE(fs::exists(target));
        return;
    }
    EXPECT_EQ(r, 1);
    // A JPEG of the asked size.
    GdkPixbuf *picture = gdk_pixbuf_new_from_file(target.c_str(), nullptr);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(picture), 320);
    EXPECT_EQ(gdk_pixbuf_get_height(picture), 240);
    g_object_unref(picture);
}

TEST_P(BadCorpus, MediaInformationFailsWithinItsTimeOut) {
    PQVNMediaInfo info = qvn_mediainfo_init();
    const std::string uri = testmedia::uri(input);
    const int32_t r = returns_within<int32_t>(
        std::chrono::seconds(kInfoTimeoutS) + kHangMargin, "qvn_mediainfo_get_info",
        [&] { return qvn_mediainfo_get_info(info, uri.c_str(), kInfoTimeoutS); });
    const TQVNMediaInfo found = *info;
    qvn_mediainfo_close(info);
    const Readable *readable = readable_case(GetParam());
    if (readable && readable->video >= 0) {
        EXPECT_EQ(r, 0);
        EXPECT_EQ(found.nVideo, readable->video);
        EXPECT_EQ(found.nAudio, readable->audio);
        EXPECT_EQ(found.nSubtitle, readable->subtitles);
        return;
    }
    const int32_t failures[] = {QVN_MI_URI_INVALID, QVN_MI_ERROR,           QVN_MI_TIMEOUT,
                                QVN_MI_BUSY,        QVN_MI_MISSING_PLUGINS, QVN_MI_OTHER};
    EXPECT_NE(std::find(std::begin(failures), std::end(failures), r), std::end(failures))
        << "result " << r;
}

std::string case_name(const testing::TestParamInfo<Case> &info) { return info.param.label; }

TEST(GiantPicture, IsRefusedWithAnErrorWithinBoundedMemoryAndTheEngineStaysUsable) {
    // A picture of 16384x16384 is 1 GiB as ARGB; memory must stay far below
    // what a few of them would take.
    constexpr uint64_t kBound = uint64_t{2} << 30;
    testimage::TempDir files;
    const std::string giant = put(files, "giant.mkv", read_all(testmedia::giant_mjpeg_clip()));
    const std::string good = put(files, "good.mkv", read_all(testmedia::video_clip()));
    Engine e;
    qvn_set_uri(e.h, testmedia::uri(giant).c_str());
    qvn_play(e.h);
    // Also ends the wait once memory passes the bound, so a player that
    // accepts the picture fails here instead of filling the machine.
    bool over = false;
    ASSERT_TRUE(e.wait([&] {
        over = over || testmemory::resident_bytes() > kBound;
        return e.errors > 0 || e.eos > 0 || over;
    }));
    qvn_stop(e.h);
    EXPECT_FALSE(over);
    EXPECT_LT(testmemory::resident_bytes("VmHWM"), kBound);
    {
        std::lock_guard lock(e.m);
        EXPECT_EQ(e.eos, 0);
        ASSERT_FALSE(e.error_texts.empty());
        EXPECT_NE(e.error_texts.front().find("too large"), std::string::npos)
            << e.error_texts.front();
    }
    ASSERT_TRUE(e.wait_state(GST_STATE_READY));
    const int eos = e.eos;
    ASSERT_TRUE(e.play_uri(testmedia::uri(good)));
    EXPECT_TRUE(e.wait([&] { return e.eos > eos; }));
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Inputs, BadCorpus, testing::ValuesIn(kCases), case_name);

// The bound leaves room for every real video (the widest 8K pictures) and for
// a picture at both bounds at once; a long, thin picture under the area
// bound is still refused by its side.
struct PictureCase {
    const char *name;
    int width, height;
    bool plays;
};
class PictureBound : public testing::TestWithParam<PictureCase> {};

TEST_P(PictureBound, PlaysToItsEndOrIsRefused) {
    const PictureCase c = GetParam();
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    // Two pictures of a solid colour: each is a few kilobytes in the file.
    const std::string clip = testmedia::make(
        "bound-" + size + "-mjpeg.mkv",
        "videotestsrc num-buffers=2 pattern=solid-color ! video/x-raw,width=" +
            std::to_string(c.width) + ",height=" + std::to_string(c.height) +
            ",framerate=10/1 ! jpegenc ! jpegparse ! matroskamux ! filesink location={out}");
    Engine e;
    // Each large picture is converted and uploaded by software GL here: on a
    // busy machine the first one alone can take most of a minute.
    qvn_set_uri(e.h, testmedia::uri(clip).c_str());
    qvn_play(e.h);
    EXPECT_TRUE(e.wait([&] { return e.eos > 0 || e.errors > 0; }, std::chrono::seconds(180)));
    std::lock_guard lock(e.m);
    if (c.plays) {
        EXPECT_EQ(e.errors, 0) << (e.error_texts.empty() ? "" : e.error_texts.front());
        EXPECT_EQ(e.eos, 1);
    } else {
        EXPECT_EQ(e.eos, 0);
        ASSERT_FALSE(e.error_texts.empty());
        EXPECT_NE(e.error_texts.front().find("too large"), std::string::npos)
            << e.error_texts.front();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PictureBound,
    testing::Values(PictureCase{"EightK", 8192, 4320, true},
                    PictureCase{"AtBothBounds", 16384, 4096, true},
                    PictureCase{"OneWiderThanTheSideBound", 16385, 1000, false},
                    PictureCase{"OneTallerThanTheSideBound", 1000, 16385, false}),
    [](const testing::TestParamInfo<PictureCase> &info) { return std::string(info.param.name); });
