// Quitting under a window manager with real keys: from full screen the saved
// place is the window's own, and while the update notice is up the menus,
// the keys and the quit key all still work.
#include "PlayerFixture.h"
#include "TestHttpServer.h"
#include "XInput.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

#include <X11/keysym.h>

using apptest::Q;
using testsupport::WaitFor;

namespace {

class Quit : public apptest::ManagedPlayerTest {
protected:
    // Brings the window the keyboard: a click near the corner of its picture
    // area, clear of a notice centred over the window. Each click lands a
    // little further on: the toolkit pairs two quick clicks at one place into
    // a double click, which on the picture toggles full screen, even when the
    // first went to the window before.
    void Focus(TFrmVireoMain &w) {
        x.click(w.pnlMedia->mapToGlobal(QPoint(20 + 12 * (focusClicks++ % 8), 20)));
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w, apptest::kWindowWaitMs));
    }
    int focusClicks = 0;
    // Ctrl+Q through the server; the window closes and is torn down.
    void QuitByKey() {
        x.key(XK_q, false, true);
        ASSERT_TRUE(WaitFor([&] { return !w->isVisible(); }));
        w.reset();
    }
    static QPoint SavedPlace() {
        QFile file(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Vireo/VireoEnv.ini"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        const auto value = [&](const char *key) {
            return QRegularExpression(QStringLiteral("\n%1=(-?\\d+)\n").arg(QLatin1String(key)))
                .match(text)
                .captured(1)
                .toInt();
        };
        return QPoint(value("XPos"), value("YPos"));
    }
    apptest::XInput x;
};

} // namespace

TEST_F(Quit, FromFullScreenRepeatedlyKeepsTheWindowWhereItWas) {
    ASSERT_TRUE(x.ok());
    apptest::WriteSettings(QStringLiteral("[SizeAndPosition]\nXPos=100\nYPos=100\n"));
    for (const bool fullScreen : {false, true, true, true}) {
        TFrmVireoMain &w = Open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, apptest::kWindowWaitMs));
        // It opens where the last run left it, frame and all.
        ASSERT_TRUE(WaitFor([&] { return x.framePosition(w.winId()) == QPoint(100, 100); }))
            << x.framePosition(w.winId()).x() << "," << x.framePosition(w.winId()).y();
        Focus(w);
        if (fullScreen) {
            x.key(XK_Return);
            ASSERT_TRUE(WaitFor([&] { return w.isFullScreen(); }));
        }
        QuitByKey();
        const QPoint saved = SavedPlace();
        EXPECT_EQ(saved.x(), 100) << (fullScreen ? "full screen" : "window");
        EXPECT_EQ(saved.y(), 100) << (fullScreen ? "full screen" : "window");
    }
}

TEST_F(Quit, TheUpdateNoticeLeavesMenusKeysAndTheQuitKeyWorking) {
    ASSERT_TRUE(x.ok());
    apptest::TestHttpServer server(apptest::NewerVersionPages());
    apptest::PointTheServersAt(server);
    const QString clip = Q(apptest::SolidClip("red-20s.mkv", 0xffff0000, 20));
    TFrmVireoMain &w = Open();
    ASSERT_TRUE(WaitFor([] { return apptest::ShownAlert() != nullptr; }));
    w.SelectOpenFile(clip);
    ASSERT_TRUE(WaitPlays(clip));

    // The window takes the keyboard back from the notice.
    Focus(w);
    x.key(XK_space);
    EXPECT_TRUE(WaitFor([&] { return w.IsMediaPause(); }));
    // A menu of the bar opens with the pointer and closes with Escape.
    const QRect title = w.menuBar()->actionGeometry(w.misOpenPlay->menuAction());
    x.click(w.menuBar()->mapToGlobal(title.center()));
    EXPECT_TRUE(WaitFor([&] { return QApplication::activePopupWidget() == w.misOpenPlay; }));
    x.key(XK_Escape);
    EXPECT_TRUE(WaitFor([&] { return QApplication::activePopupWidget() == nullptr; }));
    ASSERT_NE(apptest::ShownAlert(), nullptr);

    // The quit key ends the window at once and the notice with it, well
    // before the notice would time out.
    QElapsedTimer quitting;
    quitting.start();
    QuitByKey();
    EXPECT_LT(quitting.elapsed(), 8000);
    EXPECT_EQ(apptest::ShownAlert(), nullptr);
    // The engine was shut down once.
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) {
                                return l.find("Freeing CustomData at") != std::string::npos;
                            }),
              1);
}
