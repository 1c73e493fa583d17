// What users of any desktop player reach for first, with real input under a
// window manager: Escape leaves full screen, a double click on the picture
// toggles it, the wheel over the picture turns the volume, and files dropped
// from another program play.
#include "PlayerFixture.h"
#include "XDndSource.h"
#include "ProgressBar.h"
#include "XInput.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <X11/keysym.h>

using apptest::Q;
using testsupport::WaitFor;

namespace {

class Habits : public apptest::ManagedPlayerTest {
protected:
    // The window playing a clip, with the keyboard.
    TFrmVireoMain &OpenPlaying() {
        const QString clip = Q(apptest::SolidClip("red-20s.mkv", 0xffff0000, 20));
        TFrmVireoMain &w = Open();
        EXPECT_TRUE(WaitFor([&] { return w.windowHandle() && w.windowHandle()->isExposed(); }));
        w.SelectOpenFile(clip);
        EXPECT_TRUE(WaitPlays(clip));
        EXPECT_TRUE(x.ok());
        x.click(Picture(w, QPoint(20, 20)));
        EXPECT_TRUE(WaitFor([&] { return w.isActiveWindow(); }));
        return w;
    }
    // A point of the picture, in screen coordinates.
    static QPoint Picture(TFrmVireoMain &w, QPoint at) { return w.MediaView()->mapToGlobal(at); }
    // The toolkit takes a new state at once, the window manager later: each
    // step waits for the window manager to have carried it out, or its late
    // answer to one step is read as the next step's outcome.
    static bool FillsTheScreen(TFrmVireoMain &w) {
        return w.geometry() == w.screen()->geometry();
    }
    static QPoint PictureCentre(TFrmVireoMain &w) {
        return w.MediaView()->mapToGlobal(w.MediaView()->rect().center());
    }
    // A double click through the toolkit's input path at a point of a
    // widget: the test server's double clicks are not read as one reliably.
    static void DoubleClick(QWidget *widget, QPoint at) {
        QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, at);
    }
    // The message on the picture, as the engine draws it.
    static QString PictureMessage(TFrmVireoMain &w) {
        gchar *text = nullptr;
        g_object_get(w.QVNHandle()->pTextSink, "text", &text, nullptr);
        const QString out = QString::fromUtf8(text ? text : "");
        g_free(text);
        return out;
    }
    static double EngineVolume(TFrmVireoMain &w) {
        gdouble volume = -1;
        g_object_get(w.QVNHandle()->pPipeline, "volume", &volume, nullptr);
        return volume;
    }
    // Nothing to wait for but the window having had its chance to change.
    static bool StaysSo(const std::function<bool()> &pred) {
        return !WaitFor([&] { return !pred(); }, std::chrono::milliseconds(1500));
    }
    apptest::XInput x;
};

} // namespace

TEST_F(Habits, EscapeLeavesFullScreenAndElseDoesNothing) {
    TFrmVireoMain &w = OpenPlaying();
    // In a window the key changes nothing: no pause, no close, no full screen.
    x.key(XK_Escape);
    EXPECT_TRUE(StaysSo([&] { return w.isVisible() && !w.isFullScreen() && !w.IsMediaPause(); }));

    x.key(XK_Return);
    ASSERT_TRUE(WaitFor([&] { return w.isFullScreen() && FillsTheScreen(w); }));
    x.key(XK_Escape);
    EXPECT_TRUE(WaitFor([&] { return !w.isFullScreen() && !FillsTheScreen(w); }));
    EXPECT_FALSE(w.miFullScreen->isChecked());
    EXPECT_TRUE(w.menuBar()->isVisible());
    EXPECT_FALSE(w.IsMediaPause());
    // Again, the same way, once the window manager has handed the window the
    // keyboard back.
    ASSERT_TRUE(WaitFor([&] { return w.isActiveWindow(); }));
    x.key(XK_Return);
    ASSERT_TRUE(WaitFor([&] { return w.isFullScreen() && FillsTheScreen(w); }));
    x.key(XK_Escape);
    EXPECT_TRUE(WaitFor([&] { return !w.isFullScreen() && !FillsTheScreen(w); }));
}

TEST_F(Habits, ADoubleClickOnThePictureTogglesFullScreen) {
    TFrmVireoMain &w = OpenPlaying();
    const QPoint start = x.framePosition(w.winId());
    DoubleClick(w.MediaView(), w.MediaView()->rect().center());
    ASSERT_TRUE(WaitFor([&] { return w.isFullScreen() && FillsTheScreen(w); }));
    EXPECT_TRUE(w.miFullScreen->isChecked());
    EXPECT_FALSE(w.IsMediaPause());
    // The full-screen picture, and back.
    DoubleClick(w.MediaView(), w.MediaView()->rect().center());
    ASSERT_TRUE(WaitFor([&] { return !w.isFullScreen() && !FillsTheScreen(w); }));
    EXPECT_FALSE(w.miFullScreen->isChecked());
    // Back where it was: the clicks never dragged the window.
    EXPECT_TRUE(WaitFor([&] { return x.framePosition(w.winId()) == start; }))
        << x.framePosition(w.winId()).x() << "," << x.framePosition(w.winId()).y();

    // One real click is no double click. The toolkit's double clicks above
    // carry times of their own, not the server's; a real click away from the
    // picture first makes the server's clock the one the next press is held
    // against.
    x.click(w.pnlMainCtrl->mapToGlobal(QPoint(w.ImLogo->geometry().right() + 30, 40)));
    EXPECT_TRUE(StaysSo([&] { return !w.isFullScreen(); }));
    x.click(PictureCentre(w));
    EXPECT_TRUE(StaysSo([&] { return !w.isFullScreen(); }));
    // Nor is a double click on the control bar.
    DoubleClick(w.pnlMainCtrl, QPoint(w.ImLogo->geometry().right() + 30, 40));
    EXPECT_TRUE(StaysSo([&] { return !w.isFullScreen(); }));
}

namespace {

// Whether a button has come up over the picture. The window manager holds
// the pointer while it takes up a click that activates a window, and input
// given meanwhile may be lost.
struct ReleaseSeen : QObject {
    bool seen = false;
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::MouseButtonRelease &&
            watched->objectName() == QLatin1String("MediaView"))
            seen = true;
        return false;
    }
};

} // namespace

// A notch of the wheel over the picture is one step of the volume, up or
// down, with the message the volume keys show, and nothing else: the playback
// goes on in its window.
TEST_F(Habits, TheWheelOverThePictureTurnsTheVolumeAsTheKeysDo) {
    ReleaseSeen focusClick;
    qApp->installEventFilter(&focusClick);
    TFrmVireoMain &w = OpenPlaying();
    ASSERT_TRUE(WaitFor([&] { return focusClick.seen; }));
    qApp->removeEventFilter(&focusClick);

    w.pbVolume->setValue(40);
    const struct {
        const char *input;
        unsigned button; // wheel up 4, down 5; 0 for the key
        unsigned long key;
        double volume;
    } turns[] = {
        {"wheel up", 4, 0, 41}, {"wheel up", 4, 0, 42}, {"wheel down", 5, 0, 41},
        {"key down", 0, XK_Down, 40}, {"wheel down", 5, 0, 39}, {"key up", 0, XK_Up, 40},
    };
    for (const auto &t : turns) {
        const QString message = QString::fromUtf8("[볼륨 %1%]").arg(t.volume);
        if (t.button)
            x.click(PictureCentre(w), t.button);
        else
            x.key(t.key);
        ASSERT_TRUE(WaitFor([&] {
            return w.pbVolume->value() == t.volume && PictureMessage(w) == message;
        })) << t.input << " to " << t.volume << ": " << w.pbVolume->value() << " "
            << PictureMessage(w).toStdString();
        EXPECT_NEAR(EngineVolume(w), t.volume / 100, 1e-6) << t.input;
    }
    EXPECT_FALSE(w.IsMediaPause());
    EXPECT_FALSE(w.isFullScreen());
}

class Drop : public Habits, public testing::WithParamInterface<bool> {};

TEST_P(Drop, FilesDroppedFromAnotherProgramPlayInTheirOrder) {
    const bool playing = GetParam();
    const QString first = Q(apptest::SolidClip("red-20s.mkv", 0xffff0000, 20));
    const QString second = Q(apptest::SolidClip("blue-20s.mkv", 0xff0000ff, 20));
    apptest::XDndSource source;
    ASSERT_TRUE(source.ok());
    TFrmVireoMain &w = Open();
    ASSERT_TRUE(WaitFor([&] { return w.windowHandle() && w.windowHandle()->isExposed(); }));
    if (playing) {
        w.SelectOpenFile(second);
        ASSERT_TRUE(WaitPlays(second));
    }
    // On the picture while one plays, on the black area before.
    const QPoint at = playing ? PictureCentre(w) : w.pnlMedia->mapToGlobal(QPoint(100, 100));
    EXPECT_EQ(source.drop({first, second}, at), apptest::XDndSource::Result::Finished);
    EXPECT_TRUE(WaitPlays(first));
    EXPECT_EQ(w.PlayFileList(), (QStringList{first, second}));
    EXPECT_EQ(w.CurrPlayListIndex(), 0);
}

INSTANTIATE_TEST_SUITE_P(States, Drop, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Playing" : "Stopped");
                         });

