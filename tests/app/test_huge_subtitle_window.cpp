// Subtitle files beside the media that no one could read on a screen: one
// line of megabytes. The player must stay near the memory of a normal
// playback, its window must keep answering, and the next file must play.
#include "PlayerFixture.h"
#include "ProcessMemory.h"
#include "TestMedia.h"
#include "uQVNHeader.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace qh = uQVNHeader;
using apptest::Q;
using testsupport::WaitFor;

namespace {

constexpr qsizetype kTenMegabytes = 10 * 1024 * 1024;

struct HugeCase {
    const char *name;
    QByteArray text;
};

QByteArray OneCue(const QByteArray &line) {
    return "1\n00:00:00,500 --> 00:00:04,000\n" + line + "\n\n";
}

class HugeSubtitle : public apptest::PlayerTest, public testing::WithParamInterface<HugeCase> {
protected:
    // The longest time the window's event loop went without running a timer
    // of 10 ms, while `during` runs.
    qint64 LongestStallMs(const std::function<void()> &during) {
        QElapsedTimer clock;
        qint64 longest = 0;
        QTimer tick;
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = std::max(longest, clock.restart());
        });
        clock.start();
        tick.start();
        during();
        tick.stop();
        return std::max(longest, clock.elapsed());
    }
    // Playing `path` past its first second: the subtitle's cue is due.
    bool PlaysOn(const QString &path) {
        return WaitPlays(path) && WaitFor([&] {
                   int64_t position = -1;
                   return qh::qvn_query_position(w->QVNHandle(), &position) &&
                          position > 1'500'000'000;
               }, std::chrono::seconds(60));
    }
};

TEST_P(HugeSubtitle, KeepsMemoryAndTheWindowAnsweringAndTheNextFilePlays) {
    const QString clip = Q(apptest::SolidClip("huge-subtitle.mkv", 0xff0000ff, 8));
    const QString good = Q(apptest::SolidClip("green-5s.mkv", 0xff00ff00, 5));
    QTemporaryDir dir;
    const QString media = dir.filePath(QStringLiteral("movie.mkv"));
    ASSERT_TRUE(QFile::copy(clip, media));
    {
        QFile subtitle(dir.filePath(QStringLiteral("movie.srt")));
        ASSERT_TRUE(subtitle.open(QIODevice::WriteOnly));
        ASSERT_EQ(subtitle.write(GetParam().text), GetParam().text.size());
    }
    Open();
    // A normal playback first: its peak is the measure.
    w->OnCtrlDragDrop({good});
    ASSERT_TRUE(PlaysOn(good));
    const uint64_t normalPeak = testmemory::resident_bytes("VmHWM");

    bool played = false, playedNext = false;
    const qint64 stall = LongestStallMs([&] {
        w->OnCtrlDragDrop({media});
        played = PlaysOn(media);
        w->OnCtrlDragDrop({good});
        playedNext = PlaysOn(good);
    });
    EXPECT_TRUE(played);
    EXPECT_TRUE(playedNext);
    // Generous for a busy machine: a window that stops answering does so for
    // many seconds.
    EXPECT_LT(stall, 1000);
    // Several times the file's own size would show it was taken in whole.
    EXPECT_LT(testmemory::resident_bytes("VmHWM"), normalPeak + 4 * kTenMegabytes)
        << "a normal playback peaked at " << normalPeak / (1024 * 1024) << " MiB";
}

INSTANTIATE_TEST_SUITE_P(
    Files, HugeSubtitle,
    testing::Values(HugeCase{"OneCueOfOneTenMegabyteLine", OneCue(QByteArray(kTenMegabytes, 'x'))},
                    HugeCase{"TenMegabytesWithoutALineEnd",
                             QByteArray("1\n00:00:00,500 --> 00:00:04,000\n") +
                                 QByteArray(kTenMegabytes, 'y')},
                    HugeCase{"OneCueOfOneTenMegabyteWord",
                             "\xEF\xBB\xBF" + OneCue(QByteArray("\xEC\x98\x81").repeated(kTenMegabytes / 3))}),
    [](const testing::TestParamInfo<HugeCase> &info) { return std::string(info.param.name); });

} // namespace
