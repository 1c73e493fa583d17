// The update notice under a window manager with real clicks: it stays above
// the player's window until it goes, whatever the user clicks in the player.
#include "PlayerFixture.h"
#include "TestHttpServer.h"
#include "XInput.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QWindow>

using apptest::Q;
using testsupport::WaitFor;

namespace {

class UpdateNotice : public apptest::ManagedPlayerTest {
protected:
    apptest::XInput x;
};

} // namespace

TEST_F(UpdateNotice, StaysAboveTheWindowWhenThePlayerIsClicked) {
    ASSERT_TRUE(x.ok());
    apptest::TestHttpServer server(apptest::NewerVersionPages());
    apptest::PointTheServersAt(server);
    const QString clip = Q(apptest::SolidClip("red-20s.mkv", 0xffff0000, 20));
    TFrmVireoMain &w = Open();
    ASSERT_TRUE(WaitFor([&] { return w.windowHandle() && w.windowHandle()->isExposed(); }));
    w.SelectOpenFile(clip);
    ASSERT_TRUE(WaitPlays(clip));
    ASSERT_TRUE(WaitFor([] { return apptest::ShownAlert() != nullptr; }));
    // It times out ten seconds after it shows: the clicks come well before.
    QPointer<QMessageBox> notice = apptest::ShownAlert();
    ASSERT_TRUE(WaitFor([&] { return notice->windowHandle() && notice->windowHandle()->isExposed(); }));
    ASSERT_TRUE(WaitFor([&] { return x.stackedAbove(notice->winId(), w.winId()); }));

    // Clicks where the notice does not cover the window: a corner of the
    // picture, and the control bar beside the logo.
    const QPoint places[] = {
        w.pnlMedia->mapToGlobal(QPoint(20, 20)),
        w.pnlMainCtrl->mapToGlobal(QPoint(w.ImLogo->geometry().right() + 30, 40)),
    };
    for (const QPoint &place : places) {
        x.click(place);
        ASSERT_TRUE(WaitFor([&] { return w.isActiveWindow(); }));
        ASSERT_TRUE(notice);
        // Nothing to wait for but the manager having had its chance to
        // restack the windows after the click.
        EXPECT_FALSE(WaitFor([&] { return !notice || !x.stackedAbove(notice->winId(), w.winId()); },
                             std::chrono::milliseconds(1500)))
            << place.x() << "," << place.y();
        ASSERT_EQ(apptest::ShownAlert(), notice);
    }
    // The click reached the player: it still plays on, unpaused.
    EXPECT_FALSE(w.IsMediaPause());
}
