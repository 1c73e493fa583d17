// The pointer and the mouse over the whole window under a window manager,
// with real input: the pointer shows again at any move and hides three
// seconds after the last one, and a click on the picture never moves the
// window.
#include "PlayerFixture.h"
#include "XInput.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenuBar>
#include <QTest>

using apptest::Q;
using testsupport::WaitFor;

namespace {

class Pointer : public apptest::ManagedPlayerTest {
protected:
    // Opens the window playing a clip; the window has the pointer and the
    // keyboard.
    TFrmVireoMain &OpenPlaying() {
        const QString clip = Q(apptest::SolidClip("red-20s.mkv", 0xffff0000, 20));
        TFrmVireoMain &w = Open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w, apptest::kWindowWaitMs));
        w.SelectOpenFile(clip);
        EXPECT_TRUE(WaitPlays(clip));
        EXPECT_TRUE(x.ok());
        return w;
    }
    // The pointer as drawn over a point of the screen: the cursor of the
    // widget there, which it takes from its window unless it has its own.
    static Qt::CursorShape ShownAt(QPoint global) {
        QWidget *widget = QApplication::widgetAt(global);
        return widget ? widget->cursor().shape() : Qt::ArrowCursor;
    }
    apptest::XInput x;
};

} // namespace

TEST_F(Pointer, AnyMoveInTheWindowShowsItAgain) {
    TFrmVireoMain &w = OpenPlaying();
    const struct {
        const char *name;
        QPoint global;
    } places[] = {
        {"video", w.MediaView()->mapToGlobal(QPoint(60, 50))},
        // Right of the last menu title: no item there.
        {"menu bar", w.menuBar()->mapToGlobal(QPoint(w.menuBar()->width() - 30, w.menuBar()->height() / 2))},
        // Between the logo and the buttons, below the seek bar.
        {"control bar", w.pnlMainCtrl->mapToGlobal(QPoint(w.ImLogo->geometry().right() + 30, 40))},
    };
    for (const auto &place : places) {
        x.moveTo(place.global);
        x.moveTo(place.global + QPoint(2, 1));
        ASSERT_TRUE(WaitFor([&] { return ShownAt(place.global) != Qt::BlankCursor; })) << place.name;
        EXPECT_FALSE(w.PointerHidden()) << place.name;
        // Left alone there, it hides.
        ASSERT_TRUE(WaitFor([&] { return ShownAt(place.global) == Qt::BlankCursor; },
                            std::chrono::seconds(15)))
            << place.name;
        EXPECT_TRUE(w.PointerHidden()) << place.name;
        // A move along the same area brings it back.
        x.moveTo(place.global + QPoint(6, 0));
        EXPECT_TRUE(WaitFor([&] { return ShownAt(place.global) != Qt::BlankCursor; })) << place.name;
        EXPECT_FALSE(w.PointerHidden()) << place.name;
    }
}

TEST_F(Pointer, HidesThreeSecondsAfterTheLastMoveNotTheFirst) {
    TFrmVireoMain &w = OpenPlaying();
    const QPoint start = w.MediaView()->mapToGlobal(QPoint(40, 40));
    x.moveTo(start);
    ASSERT_TRUE(WaitFor([&] { return !w.PointerHidden(); }));
    // Moving on for longer than three seconds keeps it shown all the while:
    // each move counts the three seconds anew.
    int hiddenWhileMoving = 0;
    QElapsedTimer moving;
    moving.start();
    for (int step = 1; moving.elapsed() < 5000; ++step) {
        QTest::qWait(300);
        hiddenWhileMoving += w.PointerHidden();
        x.moveTo(start + QPoint(step % 40, step % 30));
    }
    EXPECT_EQ(hiddenWhileMoving, 0);
    QElapsedTimer still;
    still.start();
    ASSERT_TRUE(WaitFor([&] { return w.PointerHidden(); }, std::chrono::seconds(15)));
    // The idle timer may fire a twentieth early; it never fires before the
    // last move's count is nearly out.
    EXPECT_GE(still.elapsed(), 2800);
}

struct ClickCase {
    const char *name;
    int holdMs;
    // Travelled with the button held, short of the drag distance.
    QPoint heldTravel;
};
class ClickOnThePicture : public Pointer, public testing::WithParamInterface<ClickCase> {};

TEST_P(ClickOnThePicture, NeverMovesTheWindow) {
    TFrmVireoMain &w = OpenPlaying();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w, apptest::kWindowWaitMs));
    const QPoint start = x.framePosition(w.winId());
    const QPoint grip = w.MediaView()->mapToGlobal(w.MediaView()->rect().center());
    x.moveTo(grip);
    QTest::qWait(100);
    x.button(1, true);
    if (GetParam().holdMs > 0)
        QTest::qWait(GetParam().holdMs);
    const QPoint travel = GetParam().heldTravel;
    ASSERT_LT(travel.manhattanLength(), QApplication::startDragDistance());
    for (int step = 1; step <= travel.manhattanLength(); ++step) {
        x.moveTo(grip + travel * step / travel.manhattanLength());
        QTest::qWait(30);
    }
    x.button(1, false);
    // The pointer travels on without a button: a window stuck to it would
    // follow.
    for (int step = 1; step <= 10; ++step) {
        QTest::qWait(30);
        x.moveTo(grip + QPoint(-15 * step, -10 * step));
    }
    // Nothing to wait for but the manager having had its chance to move it.
    EXPECT_FALSE(WaitFor([&] { return x.framePosition(w.winId()) != start; },
                         std::chrono::milliseconds(1500)))
        << x.framePosition(w.winId()).x() << "," << x.framePosition(w.winId()).y();
    // The click still reached the window: it is active and playing on.
    EXPECT_TRUE(w.isActiveWindow());
    EXPECT_FALSE(w.IsMediaPause());
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, ClickOnThePicture,
    testing::Values(ClickCase{"Tap", 0, {}}, ClickCase{"Quick", 20, {}},
                    ClickCase{"Long", 700, {}}, ClickCase{"ShortOfADrag", 100, {5, 3}}),
    [](const testing::TestParamInfo<ClickCase> &info) { return std::string(info.param.name); });
