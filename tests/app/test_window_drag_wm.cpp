// Dragging the window by its picture under a window manager, with real input:
// the window follows the pointer's travel as a drag by its title bar does,
// wherever on the media area the press lands and whatever plays.
#include "PlayerFixture.h"
#include "XInput.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

using apptest::Q;
using testsupport::WaitFor;

namespace {

struct DragCase {
    const char *name;
    bool playing;
    // Where the press lands, as a fraction of the media area's width.
    double across;
};
void PrintTo(const DragCase &c, std::ostream *os) { *os << c.name; }

class WindowDrag : public apptest::ManagedPlayerTest,
                   public testing::WithParamInterface<DragCase> {
protected:
    apptest::XInput x;
};

} // namespace

TEST_P(WindowDrag, MovesTheWindowByThePointersTravel) {
    const DragCase &c = GetParam();
    TFrmVireoMain &w = Open();
    ASSERT_TRUE(x.ok());
    // Generous: a busy machine maps and draws a window slowly.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, apptest::kWindowWaitMs));
    if (c.playing) {
        // A 4:3 picture in the wider view: bands beside it.
        const QString clip = Q(apptest::SolidClip("red-20s.mkv", 0xffff0000, 20));
        w.SelectOpenFile(clip);
        ASSERT_TRUE(WaitPlays(clip));
    }
    QWidget *area = c.playing ? w.MediaView() : w.pnlMedia;
    ASSERT_TRUE(area && area->isVisible());
    const QPoint grip =
        area->mapToGlobal(QPoint(static_cast<int>(area->width() * c.across), area->height() / 2));
    // Any pointer position the window knew of before is elsewhere: a drag
    // must go by this press, not an older one.
    x.click(w.pnlMainCtrl->mapToGlobal(QPoint(w.ImLogo->geometry().right() + 30, 40)));
    x.moveTo(grip);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w, apptest::kWindowWaitMs));
    const QPoint start = x.framePosition(w.winId());

    QTest::qWait(100);
    x.button(1, true);
    const QPoint travel(60, 30);
    for (int step = 1; step <= 10; ++step) {
        QTest::qWait(30);
        x.moveTo(grip + travel * step / 10);
    }
    // The manager follows the pointer at its own pace: wait for the window to
    // come to rest where the travel takes it before letting go.
    const QPoint expected = start + travel;
    const auto near = [&] {
        const QPoint off = x.framePosition(w.winId()) - expected;
        return std::abs(off.x()) <= 2 && std::abs(off.y()) <= 2;
    };
    const bool arrived = WaitFor(near, std::chrono::seconds(5));
    x.button(1, false);
    const QPoint end = x.framePosition(w.winId());
    EXPECT_TRUE(arrived) << "from " << start.x() << "," << start.y() << " to " << end.x() << ","
                         << end.y() << " for a travel of 60,30";
    // Let go, the window stays put.
    x.moveTo(grip + travel + QPoint(-40, -20));
    EXPECT_FALSE(WaitFor([&] { return x.framePosition(w.winId()) != end; },
                         std::chrono::milliseconds(1000)));
    EXPECT_EQ(w.IsMediaPlay(), c.playing);
}

INSTANTIATE_TEST_SUITE_P(
    Places, WindowDrag,
    testing::Values(DragCase{"PictureWhilePlaying", true, 0.5},
                    DragCase{"SideBandWhilePlaying", true, 0.04},
                    DragCase{"MediaAreaWhileStopped", false, 0.5}),
    [](const testing::TestParamInfo<DragCase> &info) { return std::string(info.param.name); });
