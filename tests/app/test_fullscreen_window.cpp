// Full screen under a real window manager: the control bar collapses, comes
// back in the bottom band and returns with window mode or when the playback
// ends; the fill toggle reaches the player.
#include "PlayerFixture.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using apptest::Q;
using testsupport::WaitFor;

namespace {

class FullScreen : public apptest::ManagedPlayerTest {};

} // namespace

TEST_F(FullScreen, ControlBarCollapsesAndComesBackInTheBottomBand) {
    const QString clip = Q(apptest::SolidClip("red-20s.mkv", 0xffff0000, 20));
    TFrmVireoMain &w = Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, apptest::kWindowWaitMs));
    QWidget *client = w.centralWidget();

    // Without a playback full screen leaves the bar alone.
    w.miFullScreen->trigger();
    ASSERT_TRUE(WaitFor([&] { return w.isFullScreen(); }));
    EXPECT_TRUE(w.miFullScreen->isChecked());
    EXPECT_EQ(w.pnlMainCtrl->height(), 60);
    w.miFullScreen->trigger();
    ASSERT_TRUE(WaitFor([&] { return !w.isFullScreen(); }));
    EXPECT_FALSE(w.miFullScreen->isChecked());

    w.SelectOpenFile(clip);
    ASSERT_TRUE(WaitPlays(clip));
    w.FullScreenChange();
    const QSize screen = QGuiApplication::primaryScreen()->size();
    ASSERT_TRUE(WaitFor([&] { return w.isFullScreen() && client->size() == screen; }));
    EXPECT_FALSE(w.menuBar()->isVisible());
    ASSERT_TRUE(WaitFor([&] { return w.pnlMainCtrl->height() == 0; }));
    EXPECT_EQ(w.MediaView()->geometry(), QRect(QPoint(0, 0), screen));

    // The pointer in the bottom 60 points brings the bar back, above it not.
    w.OnCtrlMouseMove(QPoint(100, screen.height() - 60));
    EXPECT_EQ(w.pnlMainCtrl->height(), 0);
    w.OnCtrlMouseMove(QPoint(100, screen.height() - 59));
    EXPECT_EQ(w.pnlMainCtrl->height(), 60);
    EXPECT_EQ(w.pnlMainCtrl->geometry(), QRect(0, screen.height() - 60, screen.width(), 60));
    EXPECT_EQ(w.MediaView()->geometry(), QRect(0, 0, screen.width(), screen.height() - 60));
    // The buttons stay centred.
    EXPECT_EQ(w.pnlPlayCtrl->x(), screen.width() / 2 - 118);
    w.OnCtrlMouseMove(QPoint(100, 10));
    EXPECT_EQ(w.pnlMainCtrl->height(), 0);

    w.FullScreenChange();
    ASSERT_TRUE(WaitFor([&] { return !w.isFullScreen() && client->width() < screen.width(); }));
    ASSERT_TRUE(WaitFor([&] { return w.pnlMainCtrl->height() == 60; }));
    EXPECT_TRUE(w.menuBar()->isVisible());
    EXPECT_FALSE(w.miFullScreen->isChecked());
    EXPECT_EQ(w.MediaView()->geometry(),
              QRect(0, 0, client->width(), client->height() - 60));
    EXPECT_EQ(w.pnlPlayCtrl->x(), client->width() / 2 - 118);
}

// The view goes with the playback; the bar it had collapsed for must not stay
// collapsed, in full screen nor in the window the user returns to.
TEST_F(FullScreen, APlaybackThatEndsInFullScreenLeavesTheBarThere) {
    const QString clip = Q(apptest::SolidClip("red-20s.mkv", 0xffff0000, 20));
    TFrmVireoMain &w = Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, apptest::kWindowWaitMs));
    QWidget *client = w.centralWidget();
    w.SelectOpenFile(clip);
    ASSERT_TRUE(WaitPlays(clip));
    w.FullScreenChange();
    ASSERT_TRUE(WaitFor([&] { return w.isFullScreen() && w.pnlMainCtrl->height() == 0; }));

    w.BtnMediaStopClick();
    ASSERT_FALSE(w.IsMediaPlay());
    EXPECT_EQ(w.pnlMainCtrl->height(), 60);
    w.FullScreenChange();
    ASSERT_TRUE(WaitFor([&] { return !w.isFullScreen(); }));
    EXPECT_EQ(w.pnlMainCtrl->height(), 60);
    EXPECT_TRUE(w.pnlMainCtrl->isVisible());

    // The next playback's view sits above the bar.
    w.SelectOpenFile(clip);
    ASSERT_TRUE(WaitPlays(clip));
    EXPECT_EQ(w.pnlMainCtrl->height(), 60);
    EXPECT_EQ(w.MediaView()->geometry(),
              QRect(0, 0, client->width(), client->height() - 60));
}

TEST_F(FullScreen, FillToggleReachesThePlayerAndButtonsStayCentred) {
    TFrmVireoMain &w = Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, apptest::kWindowWaitMs));
    const auto forced = [&] {
        gboolean force = FALSE;
        g_object_get(w.QVNHandle()->pPipeline, "force-aspect-ratio", &force, nullptr);
        return force == TRUE;
    };
    EXPECT_TRUE(forced());
    w.miAspectration->trigger();
    EXPECT_TRUE(w.miAspectration->isChecked());
    EXPECT_FALSE(forced());
    w.miAspectration->trigger();
    EXPECT_FALSE(w.miAspectration->isChecked());
    EXPECT_TRUE(forced());

    // At every width, the smallest included, the buttons sit in the middle
    // and clear of the speaker and the volume bar.
    for (int width : {470, 763, 1100}) {
        w.resize(width, w.height());
        ASSERT_TRUE(WaitFor([&] { return w.width() == width; })) << width;
        const int client = w.centralWidget()->width();
        EXPECT_EQ(w.pnlPlayCtrl->x(), client / 2 - 118) << width;
        EXPECT_LT(w.pnlPlayCtrl->x() + w.pnlPlayCtrl->width(), w.ImSound->x()) << width;
        EXPECT_GT(w.pnlPlayCtrl->x(), w.ImLogo->x() + w.ImLogo->width()) << width;
    }
}

TEST_F(FullScreen, DraggingTheMediaAreaMovesTheWindow) {
    TFrmVireoMain &w = Open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w, apptest::kWindowWaitMs));
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // Where the window is on the screen, as the server has it.
    const auto onScreen = [&] {
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(display, static_cast<Window>(w.winId()), DefaultRootWindow(display),
                              0, 0, &x, &y, &child);
        return QPoint(x, y);
    };
    const QPoint start = onScreen();
    const QPoint grip = start + w.pnlMedia->mapTo(&w, w.pnlMedia->rect().center());
    // Real pointer input: the manager moves the window after the press.
    XTestFakeMotionEvent(display, -1, grip.x(), grip.y(), CurrentTime);
    XFlush(display);
    QTest::qWait(100);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XFlush(display);
    for (int step = 1; step <= 10; ++step) {
        QTest::qWait(30);
        XTestFakeMotionEvent(display, -1, grip.x() + 12 * step, grip.y() + 8 * step, CurrentTime);
        XFlush(display);
    }
    QTest::qWait(100);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    // The manager moves by the travel from where the toolkit believes the
    // press was, which lags the frame here: the window follows right and down.
    EXPECT_TRUE(WaitFor([&] {
        const QPoint moved = onScreen() - start;
        return moved.x() >= 120 && moved.y() >= 80;
    }))
        << onScreen().x() << "," << onScreen().y() << " from " << start.x() << "," << start.y();
    XCloseDisplay(display);
}
