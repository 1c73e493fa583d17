// What the screen shows after a command, paused or playing, driven by real
// keys and the mouse under a window manager and read back from the screen:
// the fill toggle, full screen with the control bar's band, the on-screen
// message and its one copy, and subtitle delays on the cues.
#include "PlayerFixture.h"
#include "TestMedia.h"
#include "uQVNHeader.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>

#include "XInput.h"

// After the test framework and Qt: Xlib's macros clash with both.
#include <X11/keysym.h>

using apptest::Q;
using testsupport::WaitFor;
using apptest::XInput;

namespace {

bool Red(QColor c) { return c.red() > 150 && c.green() < 100 && c.blue() < 100; }
bool Dark(QColor c) { return c.red() < 60 && c.green() < 60 && c.blue() < 60; }
bool Yellow(QColor c) { return c.red() > 150 && c.green() > 150 && c.blue() < 100; }
bool White(QColor c) { return c.red() > 170 && c.green() > 170 && c.blue() > 170; }

// The pixels of `area` of the screen, in global coordinates.
QImage ScreenArea(QRect area) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage();
}

QColor ScreenAt(QPoint global) { return ScreenArea(QRect(global, QSize(1, 1))).pixelColor(0, 0); }

// Pixels of `area` (global) that pass `test`.
int Count(QRect area, const std::function<bool(QColor)> &test) {
    const QImage image = ScreenArea(area);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += test(image.pixelColor(x, y));
    return n;
}

// The left edge of a 4:3 picture kept in its aspect ratio inside `size`.
int PictureLeft(QSize size) { return (size.width() - size.height() * 4 / 3) / 2; }

class PausedPicture : public apptest::ManagedPlayerTest {
protected:
    // Opens the window and plays `clip` until its picture is on screen; the
    // window has the keyboard.
    TFrmVireoMain &OpenPlaying(const QString &clip) {
        TFrmVireoMain &w = Open();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w, apptest::kWindowWaitMs));
        w.SelectOpenFile(clip);
        EXPECT_TRUE(WaitPlays(clip));
        EXPECT_TRUE(WaitFor([&] { return Red(InView(w, w.MediaView()->rect().center())); }));
        x.moveTo(w.MediaView()->mapToGlobal(w.MediaView()->rect().center()));
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w, apptest::kWindowWaitMs));
        return w;
    }
    // Plays `clip` with `cues` as the subtitle file beside it; `lower` is the
    // lower half of the view on screen, where the cues show.
    TFrmVireoMain &OpenPlayingWithCues(const QString &clip, const QByteArray &cues, QRect &lower) {
        QFile srt(QFileInfo(clip).path() + "/" + QFileInfo(clip).completeBaseName() + ".srt");
        EXPECT_TRUE(srt.open(QIODevice::WriteOnly | QIODevice::Truncate));
        srt.write(cues);
        srt.close();
        TFrmVireoMain &w = OpenPlaying(clip);
        EXPECT_TRUE(x.ok());
        QWidget *view = w.MediaView();
        lower = QRect(view->mapToGlobal(QPoint(0, view->height() / 2)),
                      QSize(view->width(), view->height() / 2));
        return w;
    }
    QColor InView(TFrmVireoMain &w, QPoint at) {
        return ScreenAt(w.MediaView()->mapToGlobal(at));
    }
    GstState Settled(TFrmVireoMain &w) {
        GstState current = GST_STATE_VOID_PENDING;
        if (gst_element_get_state(GST_ELEMENT(w.QVNHandle()->pPipeline), &current, nullptr, 0) !=
            GST_STATE_CHANGE_SUCCESS)
            return GST_STATE_VOID_PENDING;
        return current;
    }
    // Space, and the player holds still on its picture.
    void Pause(TFrmVireoMain &w) {
        x.key(XK_space);
        ASSERT_TRUE(WaitFor([&] { return w.IsMediaPause() && Settled(w) == GST_STATE_PAUSED; }));
    }
    // A red 4:3 clip played, then paused by its key.
    TFrmVireoMain &OpenPaused() {
        TFrmVireoMain &w = OpenPlaying(Q(apptest::SolidClip("red-20s.mkv", 0xffff0000, 20)));
        EXPECT_TRUE(x.ok());
        Pause(w);
        return w;
    }
    int64_t Position(TFrmVireoMain &w) {
        int64_t p = -1;
        uQVNHeader::qvn_query_position(w.QVNHandle(), &p);
        return p;
    }
    // Chooses `item` of `menu` with the mouse, from the menu bar.
    void Choose(TFrmVireoMain &w, QMenu *menu, QAction *item) {
        QMenuBar *bar = w.menuBar();
        x.click(bar->mapToGlobal(bar->actionGeometry(menu->menuAction()).center()));
        ASSERT_TRUE(WaitFor([&] { return menu->isVisible(); }));
        x.click(menu->mapToGlobal(menu->actionGeometry(item).center()));
        ASSERT_TRUE(WaitFor([&] { return !menu->isVisible(); }));
    }
    XInput x;
};

} // namespace

// A 4:3 picture in the wider view has black bands beside it until it fills
// the view; the fill command and its undoing show at once, playing or paused.
TEST_F(PausedPicture, FillAndItsUndoingShowAtOncePlayingOrPaused) {
    const QString clip = Q(apptest::SolidClip("red-20s.mkv", 0xffff0000, 20));
    TFrmVireoMain &w = OpenPlaying(clip);
    ASSERT_TRUE(x.ok());
    QWidget *view = w.MediaView();
    const int left = PictureLeft(view->size());
    ASSERT_GT(left, 40);
    const QPoint band(left / 2, view->height() / 2);
    for (bool paused : {false, true}) {
        if (paused)
            Pause(w);
        ASSERT_TRUE(WaitFor([&] { return Dark(InView(w, band)); })) << paused;
        Choose(w, w.misVideoFunc, w.miAspectration);
        ASSERT_TRUE(w.miAspectration->isChecked());
        EXPECT_TRUE(WaitFor([&] { return Red(InView(w, band)); }, std::chrono::seconds(10)))
            << "the picture does not fill the view, paused: " << paused;
        Choose(w, w.misVideoFunc, w.miAspectration);
        ASSERT_FALSE(w.miAspectration->isChecked());
        EXPECT_TRUE(WaitFor([&] { return Dark(InView(w, band)); }, std::chrono::seconds(10)))
            << "the picture still fills the view, paused: " << paused;
    }
}

// Paused: Return fills the screen with the picture, the bottom band brings the
// bar back with the picture above it, and Return again puts the picture back
// into the window, each time laid out as while playing.
TEST_F(PausedPicture, FullScreenAndItsBandRedrawThePausedPictureAtTheNewSize) {
    TFrmVireoMain &w = OpenPaused();
    QWidget *client = w.centralWidget();
    const QSize screen = QGuiApplication::primaryScreen()->size();
    // Left of the picture's edge is black, right of it red, halfway down.
    const auto edgeAt = [&](QSize area) {
        const int left = PictureLeft(area);
        return Dark(ScreenAt(QPoint(left - 12, area.height() / 2))) &&
               Red(ScreenAt(QPoint(left + 12, area.height() / 2))) &&
               Red(ScreenAt(QPoint(area.width() / 2, area.height() - 8)));
    };

    x.key(XK_Return);
    ASSERT_TRUE(WaitFor([&] {
        return w.isFullScreen() && client->size() == screen && w.pnlMainCtrl->height() == 0;
    }));
    EXPECT_TRUE(WaitFor([&] { return edgeAt(screen); }, std::chrono::seconds(10)))
        << "the paused picture does not fill the screen";

    // The bottom band: the bar takes its place below the picture.
    x.moveTo(QPoint(screen.width() / 2, screen.height() - 20));
    ASSERT_TRUE(WaitFor([&] { return w.pnlMainCtrl->height() == 60; }));
    const QSize above(screen.width(), screen.height() - 60);
    EXPECT_TRUE(WaitFor([&] { return edgeAt(above); }, std::chrono::seconds(10)))
        << "the paused picture is not laid out above the bar";
    x.moveTo(QPoint(screen.width() / 2, 100));
    ASSERT_TRUE(WaitFor([&] { return w.pnlMainCtrl->height() == 0; }));
    EXPECT_TRUE(WaitFor([&] { return edgeAt(screen); }, std::chrono::seconds(10)));

    x.key(XK_Return);
    ASSERT_TRUE(WaitFor([&] {
        return !w.isFullScreen() && client->width() < screen.width() &&
               w.pnlMainCtrl->height() == 60;
    }));
    QWidget *view = w.MediaView();
    const auto windowed = [&] {
        const int left = PictureLeft(view->size());
        const int middle = view->height() / 2;
        return Dark(InView(w, QPoint(left - 12, middle))) &&
               Red(InView(w, QPoint(left + 12, middle))) &&
               Red(InView(w, QPoint(view->width() / 2, view->height() - 6)));
    };
    EXPECT_TRUE(WaitFor(windowed, std::chrono::seconds(10)))
        << "the paused picture is not back in the window at its size";
    EXPECT_TRUE(w.IsMediaPause());
}

// Paused, a volume key shows its message in the label and drawn into the
// picture, and when the label clears the picture's copy goes with it.
TEST_F(PausedPicture, TheMessageComesAndGoesWithTheLabelOnThePausedPicture) {
    TFrmVireoMain &w = OpenPaused();
    QWidget *view = w.MediaView();
    const int left = PictureLeft(view->size());
    // The top of the picture, right of where the label shows.
    const auto inPicture = [&] {
        const int from = std::max(left, w.lbOSDMsg->geometry().right() + 4);
        const QRect top(view->mapToGlobal(QPoint(from, 0)),
                        QSize(view->width() - left - from, view->height() / 3));
        return Count(top, Yellow);
    };
    ASSERT_EQ(inPicture(), 0);

    x.key(XK_Down);
    ASSERT_TRUE(WaitFor([&] { return !w.lbOSDMsg->text().isEmpty(); }));
    EXPECT_TRUE(WaitFor([&] { return inPicture() > 20 || !w.tmOSDMsg->isActive(); }) &&
                w.tmOSDMsg->isActive())
        << "the message does not reach the paused picture";
    ASSERT_TRUE(WaitFor([&] { return w.lbOSDMsg->text().isEmpty() && !w.lbOSDMsg->isVisible(); }));
    EXPECT_TRUE(WaitFor([&] { return inPicture() == 0; }, std::chrono::seconds(10)))
        << "the message stays in the paused picture";
    EXPECT_TRUE(w.IsMediaPause());
    EXPECT_TRUE(Red(InView(w, view->rect().center())));
}

// A cue at 14 s, and at about 1 s the key that moves subtitles 5 s earlier:
// the cue shows at 9 s, not at its old time.
TEST_F(PausedPicture, ASubtitleDelayShowsOnTheNextCue) {
    const QString clip = Q(apptest::SolidClip("red-30s-one-cue.mkv", 0xffff0000, 30));
    QRect lower;
    // Long enough for the subtitle type finder, which looks at the first
    // 129 bytes.
    TFrmVireoMain &w = OpenPlayingWithCues(
        clip,
        "1\n00:00:14,000 --> 00:00:17,000\nWWWWWWWW WWWWWWWW\n\n"
        "2\n00:00:29,000 --> 00:00:29,500\nThe last line of the clip, long enough to be "
        "known as a subtitle file\n\n",
        lower);
    ASSERT_TRUE(WaitFor([&] { return Position(w) > 500'000'000; }));
    ASSERT_EQ(Count(lower, White), 0);

    x.key(XK_braceright, true);
    ASSERT_TRUE(WaitFor([&] { return w.SubRate() == -50; }));
    const int64_t pressed = Position(w);
    ASSERT_LT(pressed, 8'000'000'000);
    int64_t shown = -1;
    ASSERT_TRUE(WaitFor(
        [&] {
            if (!w.IsMediaPlay() || Count(lower, White) < 10)
                return false;
            shown = Position(w);
            return true;
        },
        std::chrono::seconds(40)));
    EXPECT_GE(shown, 8'500'000'000);
    EXPECT_LT(shown, 11'000'000'000) << "the cue kept its old time";
}

// Cues back to back, and while one shows the key that moves subtitles 5 s
// later: the cue due then takes its place at once, and a cue stays on the
// picture all along.
TEST_F(PausedPicture, ALaterSubtitleDelayKeepsACueOnThePicture) {
    const QString clip = Q(apptest::SolidClip("red-30s-back-to-back.mkv", 0xffff0000, 30));
    QByteArray cues;
    for (int i = 0; i < 15; ++i)
        cues += QString::asprintf("%d\n00:00:%02d,000 --> 00:00:%02d,000\nWWWWWWWW %d WWWWWWWW\n\n",
                                  i + 1, 2 * i, 2 * i + 2, i)
                    .toUtf8();
    QRect lower;
    TFrmVireoMain &w = OpenPlayingWithCues(clip, cues, lower);
    ASSERT_TRUE(WaitFor([&] { return Position(w) > 6'000'000'000 && Count(lower, White) >= 10; }));

    x.key(XK_braceleft, true);
    ASSERT_TRUE(WaitFor([&] { return w.SubRate() == 50; }));
    const int64_t pressed = Position(w);
    // Looks from half a second after the key through the four seconds after
    // it, all of them before the old times come round again; none near the
    // change from one cue to the next, which takes the renderer a picture or
    // two.
    int looks = 0, bare = 0;
    for (int64_t now = pressed; w.IsMediaPlay() && now < pressed + 4'000'000'000;) {
        QTest::qWait(100);
        now = Position(w);
        const int64_t intoCue = (now + 1'000'000'000) % 2'000'000'000;
        if (now < pressed + 500'000'000 || intoCue < 300'000'000 || intoCue > 1'700'000'000)
            continue;
        ++looks;
        bare += Count(lower, White) < 10;
    }
    EXPECT_GE(looks, 8);
    EXPECT_EQ(bare, 0) << "no cue on the picture at " << bare << " of " << looks << " looks";
}

// A volume key shows its message once: drawn into the picture when there is
// one, in the label when the file has no picture; both go at the tick.
struct MessageCase {
    const char *name;
    bool picture;
};
class OneMessage : public PausedPicture, public testing::WithParamInterface<MessageCase> {};

TEST_P(OneMessage, ShowsOneCopyOnScreen) {
    const bool picture = GetParam().picture;
    const QString clip =
        picture ? Q(apptest::SolidClip("red-20s.mkv", 0xffff0000, 20))
                : Q(testmedia::make("tone-20s.mka",
                                    "audiotestsrc volume=0.1 num-buffers=862 samplesperbuffer=1024 "
                                    "! audio/x-raw,rate=44100,channels=2 ! audioconvert "
                                    "! vorbisenc ! matroskamux ! filesink location={out}"));
    TFrmVireoMain &w = Open();
    ASSERT_TRUE(x.ok());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w, apptest::kWindowWaitMs));
    w.SelectOpenFile(clip);
    ASSERT_TRUE(WaitPlays(clip));
    QWidget *view = w.MediaView();
    if (picture)
        ASSERT_TRUE(WaitFor([&] { return Red(InView(w, view->rect().center())); }));
    // Past the first reading of the streams, when the refresh has found the
    // file's length.
    ASSERT_TRUE(WaitFor([&] { return Position(w) > 300'000'000; }));
    x.moveTo(view->mapToGlobal(view->rect().center()));
    const QRect top(view->mapToGlobal(QPoint(0, 0)), QSize(view->width(), view->height() / 3));
    ASSERT_EQ(Count(top, Yellow), 0);

    x.key(XK_Down);
    ASSERT_TRUE(WaitFor([&] { return !w.lbOSDMsg->text().isEmpty(); }));
    ASSERT_TRUE(w.tmOSDMsg->isActive());
    // The message on screen before it clears.
    const bool shown = WaitFor([&] { return Count(top, Yellow) > 20 || !w.tmOSDMsg->isActive(); });
    const bool inTime = w.tmOSDMsg->isActive();
    const bool label = w.lbOSDMsg->isVisible();
    EXPECT_TRUE(shown && inTime) << "no message on screen";
    EXPECT_EQ(label, !picture) << (picture ? "the label shows over the picture's own copy"
                                           : "no label without a picture");
    ASSERT_TRUE(WaitFor([&] { return w.lbOSDMsg->text().isEmpty() && !w.lbOSDMsg->isVisible(); }));
    EXPECT_TRUE(WaitFor([&] { return Count(top, Yellow) == 0; }, std::chrono::seconds(10)))
        << "the message stays on screen";
    EXPECT_TRUE(w.IsMediaPlay());
}

INSTANTIATE_TEST_SUITE_P(
    Files, OneMessage,
    testing::Values(MessageCase{"WithAPicture", true}, MessageCase{"WithoutAPicture", false}),
    [](const testing::TestParamInfo<MessageCase> &info) { return std::string(info.param.name); });
