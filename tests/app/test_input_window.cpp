// The player's controls with the real engine: on-screen messages, seeking,
// the menu bar and its shortcuts through real key presses, the mouse over the
// bars and the video, and the playback adjustment commands. Real X input
// moves the display's one pointer, so these tests run alone.
#include "PlayerFixture.h"
#include "uQVNHeader.h"
#include "ProgressBar.h"
#include "TestMedia.h"
#include "XInput.h"
#include "uZOLTVars.h"

#include <gst/gst.h>
#include <gst/video/colorbalance.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSet>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>

// After the test framework and Qt: Xlib's macros clash with both.
#include <X11/keysym.h>

using apptest::Q;
using testsupport::WaitFor;
using apptest::XInput;

namespace {

class Controls : public apptest::PlayerTest {
protected:
    // Opens the window, plays `clip` and pauses it, so the seek bar holds
    // still; the window has the keyboard.
    TFrmVireoMain &OpenPaused(const QString &clip) {
        TFrmVireoMain &w = Open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w, apptest::kWindowWaitMs));
        w.SelectOpenFile(clip);
        EXPECT_TRUE(WaitPlays(clip));
        EXPECT_TRUE(WaitFor([&] { return w.CurrDuration() > 0; }));
        w.BtnMediaPlayClick();
        EXPECT_TRUE(w.IsMediaPause());
        return w;
    }
    void Focus(TFrmVireoMain &w) {
        // The server's focus follows the pointer while no window manager runs.
        x.moveTo(w.pnlMedia->mapToGlobal(w.pnlMedia->rect().center()));
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w, apptest::kWindowWaitMs));
    }
    // The targets of the seeks the engine carried out, in nanoseconds.
    std::vector<int64_t> Seeks() const {
        static const std::regex line(R"(Seeking to (\d+):(\d+):(\d+)\.(\d{9}))");
        std::vector<int64_t> out;
        for (const std::string &l : log.lines()) {
            std::smatch m;
            if (std::regex_search(l, m, line))
                out.push_back(((std::stoll(m[1]) * 60 + std::stoll(m[2])) * 60 + std::stoll(m[3])) *
                                  1'000'000'000LL +
                              std::stoll(m[4]));
        }
        return out;
    }
    // Waits until the engine would carry out a seek at once again.
    bool WaitSeekWindowOver(TFrmVireoMain &w) {
        return WaitFor([&] {
            const uint64_t last = w.QVNHandle()->llLast_Seek_Time;
            return !w.DelayedSeekPending() &&
                   (last == GST_CLOCK_TIME_NONE ||
                    gst_util_get_timestamp() - last > QVN_SEEK_THROTTLE_NS + 100'000'000ull);
        });
    }
    double EngineVolume(TFrmVireoMain &w) {
        gdouble volume = -1;
        g_object_get(w.QVNHandle()->pPipeline, "volume", &volume, nullptr);
        return volume;
    }
    guint Flags(TFrmVireoMain &w) {
        guint flags = 0;
        g_object_get(w.QVNHandle()->pPipeline, "flags", &flags, nullptr);
        return flags;
    }
    std::string OsdText(TFrmVireoMain &w) {
        gchar *text = nullptr;
        g_object_get(w.QVNHandle()->pTextSink, "text", &text, nullptr);
        std::string out = text ? text : "";
        g_free(text);
        return out;
    }
    apptest::XInput x;
};

QString U(const char *text) { return QString::fromUtf8(text); }

} // namespace

// ---- menu bar ------------------------------------------------------------------

TEST_F(Controls, MenuBarStartsWithTheApplicationMenuAndKeepsTheDesignedClientArea) {
    TFrmVireoMain &w = Open(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, apptest::kWindowWaitMs));
    QStringList titles;
    for (QAction *a : w.MacMainMenu->actions())
        titles << a->text();
    EXPECT_EQ(titles, (QStringList{U("Vireo"), U("파일 및 재생"), U("영상 기능"), U("음성 기능"),
                                   U("자막 기능"), U("검색")}));
    EXPECT_FALSE(w.miLineTemp2_Mac->isSeparator());
    QStringList root;
    for (QAction *a : w.MenuItemRoot()->actions())
        root << a->objectName();
    EXPECT_EQ(root, (QStringList{"miAbout", "misUILanguage", "miLineTemp3", "miAppClose"}));
    EXPECT_TRUE(w.DefaultMenuItems->actions().isEmpty());
    EXPECT_EQ(w.centralWidget()->size(), QSize(763, 400));
    // Every command stays reachable while the bar is hidden in full screen.
    EXPECT_TRUE(w.actions().contains(w.miMediaSeek5Front));
    EXPECT_TRUE(w.actions().contains(w.miAppClose));
}

// ---- on-screen messages ---------------------------------------------------------

TEST_F(Controls, MessageShowsInBothPlacesAndABurstClearsAtItsFirstTick) {
    const QString clip = Q(apptest::SolidClip("red-20s.mkv", 0xffff0000, 20));
    TFrmVireoMain &w = Open();
    w.SelectOpenFile(clip);
    ASSERT_TRUE(WaitPlays(clip));

    w.QVNOSDMsgShow(U("[첫째]"));
    EXPECT_EQ(w.lbOSDMsg->text(), U("[첫째]"));
    EXPECT_EQ(OsdText(w), "[첫째]");
    EXPECT_TRUE(w.tmOSDMsg->isActive());
    // Part of the period passes: waited for, as a sleep of a fixed time may
    // outlast the whole period on a busy machine.
    ASSERT_TRUE(WaitFor(
        [&] { return w.tmOSDMsg->isActive() && w.tmOSDMsg->remainingTime() < 600; }));
    // A second message replaces the text at once and does not restart the count.
    w.QVNOSDMsgShow(U("[둘째]"));
    EXPECT_EQ(w.lbOSDMsg->text(), U("[둘째]"));
    EXPECT_EQ(OsdText(w), "[둘째]");
    EXPECT_LT(w.tmOSDMsg->remainingTime(), 600);
    ASSERT_TRUE(WaitFor([&] { return !w.tmOSDMsg->isActive(); }));
    EXPECT_TRUE(w.lbOSDMsg->text().isEmpty());
    EXPECT_EQ(OsdText(w), "");
    // A message after the tick starts a fresh period.
    w.QVNOSDMsgShow(U("[셋째]"));
    EXPECT_GT(w.tmOSDMsg->remainingTime(), 900);
}

TEST_F(Controls, AReplacedTextIsNeverInterpretedAndTheCommandStillWorks) {
    TFrmVireoMain &w = Open();
    const QString saved = GOSDMsgVolume;
    GOSDMsgVolume = QStringLiteral("%s%n [%d] %0.1f");
    w.pbVolume->setValue(50);
    w.VolumeChange(false);
    GOSDMsgVolume = saved;
    EXPECT_EQ(w.pbVolume->value(), 51.0);
    EXPECT_DOUBLE_EQ(EngineVolume(w), 0.51);
    EXPECT_EQ(w.lbOSDMsg->text(), QStringLiteral("%s%n [51] %0.1f"));
}

// ---- seeking ---------------------------------------------------------------------

TEST_F(Controls, StepTargetsStopAtTheStartAndJustBeforeTheEnd) {
    const QString clip = Q(apptest::SolidClip("red-20s.mkv", 0xffff0000, 20));
    TFrmVireoMain &w = OpenPaused(clip);
    const int64_t duration = static_cast<int64_t>(w.MediaDuration());
    const struct {
        double bar;
        uint8_t type;
        int64_t target;
        const char *message;
    } cases[] = {
        {3000, 0, 0, "[5초 뒤로]"},
        {12000, 1, 0, "[30초 뒤로]"},
        {10000, 2, 15'000'000'000, "[5초 앞으로]"},
        {12000, 0, 7'000'000'000, "[5초 뒤로]"},
        {static_cast<double>(duration / 1000000 - 2000), 3, duration - 1000, "[30초 앞으로]"},
        {static_cast<double>(duration / 1000000 - 4000), 2, duration - 1000, "[5초 앞으로]"},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(WaitSeekWindowOver(w));
        const size_t before = Seeks().size();
        // Set and used at once: the refresh step runs only between events.
        w.pbDur->setValue(c.bar);
        w.QVNMediaSeek(c.type);
        EXPECT_EQ(w.lbOSDMsg->text(), U(c.message)) << c.bar << " " << int(c.type);
        ASSERT_EQ(Seeks().size(), before + 1);
        EXPECT_EQ(Seeks().back(), c.target) << c.bar << " " << int(c.type);
        EXPECT_DOUBLE_EQ(w.QVNHandle()->dRate, w.MediaRate());
    }
}

TEST_F(Controls, FullScreenStepCarriesTheTargetTime) {
    const QString clip = Q(apptest::SolidClip("red-20s.mkv", 0xffff0000, 20));
    TFrmVireoMain &w = OpenPaused(clip);
    w.showFullScreen();
    ASSERT_TRUE(WaitFor([&] { return w.isFullScreen(); }));
    ASSERT_TRUE(WaitSeekWindowOver(w));
    w.pbDur->setValue(15000);
    w.QVNMediaSeek(0);
    EXPECT_EQ(w.lbOSDMsg->text(), U("[5초 뒤로][00:00:10]"));
}

TEST_F(Controls, AStepBeforeTheDurationIsKnownCountsFromThePosition) {
    const QString clip = Q(apptest::SolidClip("red-20s.mkv", 0xffff0000, 20));
    TFrmVireoMain &w = Open();
    w.SelectOpenFile(clip);
    ASSERT_TRUE(w.IsMediaPlay());
    ASSERT_EQ(w.MediaDuration(), 0u);
    w.QVNMediaSeek(2);
    ASSERT_FALSE(Seeks().empty());
    EXPECT_EQ(Seeks().back(), 5'000'000'000);
    EXPECT_TRUE(WaitPlays(clip));
}

TEST_F(Controls, AThrottledStepIsCarriedOutAtTheEndOfTheWindowAndTheLastOneWins) {
    const QString clip = Q(apptest::SolidClip("red-20s.mkv", 0xffff0000, 20));
    TFrmVireoMain &w = OpenPaused(clip);
    ASSERT_TRUE(WaitSeekWindowOver(w));
    const size_t before = Seeks().size();
    w.pbDur->setValue(2000);
    w.QVNMediaSeek(2); // carried out: 7 s
    w.pbDur->setValue(2000);
    w.QVNMediaSeek(3); // throttled: 32 s beyond the end, so just before it
    EXPECT_EQ(w.lbOSDMsg->text(), U("[30초 앞으로]"));
    w.pbDur->setValue(2000);
    w.QVNMediaSeek(2); // throttled as well and the one kept: 7 s
    EXPECT_EQ(w.lbOSDMsg->text(), U("[5초 앞으로]"));
    EXPECT_TRUE(w.DelayedSeekPending());
    ASSERT_TRUE(WaitFor([&] { return Seeks().size() == before + 2; }));
    EXPECT_EQ(Seeks()[before], 7'000'000'000);
    EXPECT_EQ(Seeks()[before + 1], 7'000'000'000);
    ASSERT_TRUE(WaitSeekWindowOver(w));
    EXPECT_EQ(Seeks().size(), before + 2);
    ASSERT_TRUE(WaitFor([&] { return std::llabs(static_cast<int64_t>(w.CurrDuration()) - 7'000'000'000) < 300'000'000; }));
}

TEST_F(Controls, SeekBarClicksSeekToThePointAndTheRightButtonDoesNothing) {
    const QString clip = Q(apptest::SolidClip("red-20s.mkv", 0xffff0000, 20));
    TFrmVireoMain &w = OpenPaused(clip);
    ASSERT_TRUE(x.ok());
    ASSERT_TRUE(WaitSeekWindowOver(w));
    platform::TProgressBar *bar = w.pbDur;
    const QPoint middle(bar->width() / 2, bar->height() / 2);
    const double max = bar->maximum();

    // The right button: no seek and no press recorded; then the left one seeks.
    size_t before = Seeks().size();
    x.click(bar->mapToGlobal(middle), 3);
    x.click(bar->mapToGlobal(QPoint(bar->width() / 4, middle.y())), 1);
    ASSERT_TRUE(WaitFor([&] { return Seeks().size() > before; }));
    EXPECT_EQ(Seeks().size(), before + 1);
    const float quarter = static_cast<float>(max) * (static_cast<float>(bar->width() / 4) / bar->width());
    EXPECT_EQ(Seeks().back(), static_cast<int64_t>(std::nearbyint(double(quarter) * 1e6)));
    EXPECT_FALSE(w.SeekBarMouseDown());

    ASSERT_TRUE(WaitSeekWindowOver(w));
    before = Seeks().size();
    x.click(bar->mapToGlobal(middle));
    ASSERT_TRUE(WaitFor([&] { return Seeks().size() > before; }));
    const float half = static_cast<float>(max) * (static_cast<float>(middle.x()) / bar->width());
    EXPECT_EQ(Seeks().back(), static_cast<int64_t>(std::nearbyint(double(half) * 1e6)));

    // A release beyond the bar's right end seeks to the end.
    ASSERT_TRUE(WaitSeekWindowOver(w));
    before = Seeks().size();
    x.moveTo(bar->mapToGlobal(middle));
    QTest::qWait(50);
    x.button(1, true);
    ASSERT_TRUE(WaitFor([&] { return w.SeekBarMouseDown(); }));
    x.moveTo(bar->mapToGlobal(QPoint(bar->width() + 20, middle.y())));
    x.button(1, false);
    ASSERT_TRUE(WaitFor([&] { return Seeks().size() > before; }));
    EXPECT_EQ(Seeks().back(), static_cast<int64_t>(std::nearbyint(max * 1e6)));
}

// ---- keys ------------------------------------------------------------------------

// The shortcuts by family: each family presses its keys in a paused playback
// of a window that has the keyboard, and checks each press ran its command
// once.
namespace {

class ShortcutKeys;
struct TKeyFamily {
    const char *name;
    void (*press)(ShortcutKeys &t, TFrmVireoMain &w);
};

struct TKey {
    unsigned long sym;
    bool shift = false, control = false;
};

class ShortcutKeys : public Controls, public testing::WithParamInterface<TKeyFamily> {
public:
    void Press(const TKey &k) { x.key(k.sym, k.shift, k.control); }

    // Seeks: one carried out per press, none left waiting.
    static void Seek(ShortcutKeys &t, TFrmVireoMain &w) {
        const struct {
            TKey key;
            double bar;
            int64_t target;
        } seeks[] = {
            {{XK_Right}, 2000, 7'000'000'000},
            {{XK_Left}, 9000, 4'000'000'000},
            {{XK_Left, false, true}, 9000, 0},
            {{XK_Right, false, true}, 1000, 31'000'000'000 < int64_t(w.MediaDuration()) ? 31'000'000'000 : int64_t(w.MediaDuration()) - 1000},
            // No shortcut takes these: the key handler does, with the 5 s step.
            {{XK_Right, true}, 2000, 7'000'000'000},
        };
        for (const auto &s : seeks) {
            // The step counts from what the bar shows, and the refresh keeps the
            // bar at the engine's position while the key travels: the position is
            // set in the engine, and the key sent once the bar shows it.
            ASSERT_TRUE(t.WaitSeekWindowOver(w));
            ASSERT_EQ(uQVNHeader::qvn_seek(w.QVNHandle(), static_cast<int64_t>(s.bar) * 1'000'000), 1);
            ASSERT_TRUE(WaitFor([&] { return std::nearbyint(w.pbDur->value()) == s.bar; })) << s.bar;
            ASSERT_TRUE(t.WaitSeekWindowOver(w));
            const size_t before = t.Seeks().size();
            t.Press(s.key);
            ASSERT_TRUE(WaitFor([&] { return t.Seeks().size() > before; })) << s.key.sym;
            ASSERT_TRUE(t.WaitSeekWindowOver(w));
            EXPECT_EQ(t.Seeks().size(), before + 1) << s.key.sym;
            EXPECT_EQ(t.Seeks().back(), s.target) << s.key.sym;
        }
    }

    // Volume: one step per press.
    static void Volume(ShortcutKeys &t, TFrmVireoMain &w) {
        w.pbVolume->setValue(50);
        t.x.key(XK_Up);
        ASSERT_TRUE(WaitFor([&] { return w.pbVolume->value() != 50; }));
        t.x.key(XK_Down);
        t.x.key(XK_Down);
        ASSERT_TRUE(WaitFor([&] { return w.pbVolume->value() == 49; }));
    }

    // Rate and subtitle timing: one step per press.
    static void RateAndSubtitleTiming(ShortcutKeys &t, TFrmVireoMain &w) {
        const struct {
            TKey key;
            double rate;
            int32_t subRate;
        } steps[] = {
            {{XK_equal, false, true}, 1.1, 0},  {{XK_minus, false, true}, 1.0, 0},
            {{XK_minus, false, true}, 0.9, 0},  {{XK_0, false, true}, 1.0, 0},
            {{XK_bracketright}, 1.0, -5},       {{XK_bracketright, true}, 1.0, -55},
            {{XK_bracketleft}, 1.0, -50},       {{XK_bracketleft, true}, 1.0, 0},
            {{XK_bracketleft}, 1.0, 5},         {{XK_backslash}, 1.0, 0},
        };
        for (const auto &s : steps) {
            const double rate = w.MediaRate();
            const int32_t subRate = w.SubRate();
            t.Press(s.key);
            ASSERT_TRUE(WaitFor([&] { return w.MediaRate() != rate || w.SubRate() != subRate ||
                                             (std::fabs(s.rate - rate) < 1e-9 && s.subRate == subRate &&
                                              !w.lbOSDMsg->text().isEmpty()); }))
                << s.key.sym;
            QTest::qWait(100); // a second run of the same press would show by now
            EXPECT_NEAR(w.MediaRate(), s.rate, 1e-9) << s.key.sym;
            EXPECT_EQ(w.SubRate(), s.subRate) << s.key.sym;
        }
    }

    // Space pauses and plays once per press.
    static void Space(ShortcutKeys &t, TFrmVireoMain &w) {
        t.x.key(XK_space);
        ASSERT_TRUE(WaitFor([&] { return !w.IsMediaPause(); }));
        QTest::qWait(100);
        EXPECT_FALSE(w.IsMediaPause());
        t.x.key(XK_space);
        ASSERT_TRUE(WaitFor([&] { return w.IsMediaPause(); }));
    }

    // Return enters and leaves full screen.
    static void Return(ShortcutKeys &t, TFrmVireoMain &w) {
        t.x.key(XK_Return);
        ASSERT_TRUE(WaitFor([&] { return w.isFullScreen(); }));
        QTest::qWait(100);
        EXPECT_TRUE(w.miFullScreen->isChecked());
        t.Focus(w);
        t.x.key(XK_Return);
        ASSERT_TRUE(WaitFor([&] { return !w.isFullScreen(); }));
        EXPECT_FALSE(w.miFullScreen->isChecked());
    }

    // Ctrl+O opens one dialog.
    static void OpenDialog(ShortcutKeys &t, TFrmVireoMain &) {
        int dialogs = 0;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                ++dialogs;
                dialog->reject();
            }
        });
        closer.start(50);
        t.x.key(XK_o, false, true);
        ASSERT_TRUE(WaitFor([&] { return dialogs > 0; }));
        QTest::qWait(500);
        EXPECT_EQ(dialogs, 1);
    }

    // An unbound key does nothing; Ctrl+Q closes the window. The volume step
    // after it shows the unbound key has been taken; a quit stops the
    // playback, so the pause is read before it.
    static void UnboundAndQuit(ShortcutKeys &t, TFrmVireoMain &w) {
        w.pbVolume->setValue(49);
        t.x.key(XK_a);
        t.x.key(XK_Up);
        ASSERT_TRUE(WaitFor([&] { return w.pbVolume->value() != 49; }));
        EXPECT_TRUE(w.IsMediaPause());
        EXPECT_EQ(w.pbVolume->value(), 50);
        t.x.key(XK_q, false, true);
        ASSERT_TRUE(WaitFor([&] { return !w.isVisible(); }));
    }
};

} // namespace

TEST_P(ShortcutKeys, EachShortcutRunsItsCommandOncePerPress) {
    const QString clip = Q(apptest::SolidClip("red-20s.mkv", 0xffff0000, 20));
    TFrmVireoMain &w = OpenPaused(clip);
    ASSERT_TRUE(x.ok());
    Focus(w);
    GetParam().press(*this, w);
}
INSTANTIATE_TEST_SUITE_P(Families, ShortcutKeys,
                         testing::Values(TKeyFamily{"Seek", &ShortcutKeys::Seek},
                                         TKeyFamily{"Volume", &ShortcutKeys::Volume},
                                         TKeyFamily{"RateAndSubtitleTiming", &ShortcutKeys::RateAndSubtitleTiming},
                                         TKeyFamily{"Space", &ShortcutKeys::Space},
                                         TKeyFamily{"Return", &ShortcutKeys::Return},
                                         TKeyFamily{"OpenDialog", &ShortcutKeys::OpenDialog},
                                         TKeyFamily{"UnboundAndQuit", &ShortcutKeys::UnboundAndQuit}),
                         [](const testing::TestParamInfo<TKeyFamily> &info) { return std::string(info.param.name); });

// ---- adjustments ----------------------------------------------------------------

TEST_F(Controls, VolumeStepsClampAndTheBarSetsThePointClicked) {
    TFrmVireoMain &w = Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, apptest::kWindowWaitMs));
    const struct {
        double from;
        bool down;
        double to;
        const char *message;
    } cases[] = {
        {100, false, 100, "[볼륨 100%]"}, {0.5, true, 0, "[볼륨 0%]"},
        {99.5, false, 100, "[볼륨 100%]"}, {50.5, false, 51.5, "[볼륨 52%]"},
        {2.5, true, 1.5, "[볼륨 2%]"},
    };
    for (const auto &c : cases) {
        w.pbVolume->setValue(c.from);
        w.VolumeChange(c.down);
        EXPECT_EQ(w.pbVolume->value(), c.to) << c.from;
        EXPECT_DOUBLE_EQ(EngineVolume(w), c.to / 100) << c.from;
        EXPECT_EQ(w.lbOSDMsg->text(), U(c.message)) << c.from;
    }
    // The menu items and the wheel over the video step the same way.
    w.pbVolume->setValue(40);
    w.miAudioVolumeUp->trigger();
    w.miAudioVolumeDown->trigger();
    w.miAudioVolumeDown->trigger();
    EXPECT_EQ(w.pbVolume->value(), 39);

    ASSERT_TRUE(x.ok());
    x.moveTo(w.pnlMedia->mapToGlobal(w.pnlMedia->rect().center()));
    x.click(w.pnlMedia->mapToGlobal(w.pnlMedia->rect().center()), 4); // wheel up
    ASSERT_TRUE(WaitFor([&] { return w.pbVolume->value() == 40; }));
    x.click(w.pnlMedia->mapToGlobal(w.pnlMedia->rect().center()), 5); // wheel down
    x.click(w.pnlMedia->mapToGlobal(w.pnlMedia->rect().center()), 5);
    ASSERT_TRUE(WaitFor([&] { return w.pbVolume->value() == 38; }));

    // A click in the middle of the 72-point bar sets half the volume.
    platform::TProgressBar *bar = w.pbVolume;
    ASSERT_EQ(bar->width(), 72);
    x.click(bar->mapToGlobal(QPoint(36, bar->height() / 2)));
    ASSERT_TRUE(WaitFor([&] { return w.pbVolume->value() == 50; }));
    EXPECT_DOUBLE_EQ(EngineVolume(w), 0.5);
    EXPECT_EQ(w.lbOSDMsg->text(), U("[볼륨 50%]"));
    // The right button leaves the volume alone.
    x.click(bar->mapToGlobal(QPoint(10, bar->height() / 2)), 3);
    QTest::qWait(200);
    EXPECT_EQ(w.pbVolume->value(), 50);
}

TEST_F(Controls, MuteRateSubtitleTimingAndDisplay) {
    const QString clip = Q(apptest::SolidClip("red-20s.mkv", 0xffff0000, 20));
    TFrmVireoMain &w = Open();
    // Without media the subtitle delay reaches the engine, the message not.
    w.miSubAfterSync05->trigger();
    EXPECT_EQ(w.SubRate(), -5);
    EXPECT_TRUE(w.lbOSDMsg->text().isEmpty()) << w.lbOSDMsg->text().toStdString();

    // The rate is kept within 0.1 and 10.0, and its message shows either way.
    for (int i = 0; i < 12; ++i)
        w.miSlowMediaPlay->trigger();
    EXPECT_DOUBLE_EQ(w.MediaRate(), 0.1);
    EXPECT_EQ(w.lbOSDMsg->text(), U("[재생속도 ×0.1배속]"));
    w.miMediaSpeedInit->trigger();
    EXPECT_DOUBLE_EQ(w.MediaRate(), 1.0);
    for (int i = 0; i < 95; ++i)
        w.miFastMediaPlay->trigger();
    EXPECT_DOUBLE_EQ(w.MediaRate(), 10.0);
    EXPECT_EQ(w.lbOSDMsg->text(), U("[재생속도 ×10.0배속]"));
    ASSERT_TRUE(WaitFor([&] { return !w.tmOSDMsg->isActive(); }));

    w.SelectOpenFile(clip);
    ASSERT_TRUE(WaitPlays(clip));
    EXPECT_EQ(w.SubRate(), 0); // every start begins without a delay
    EXPECT_DOUBLE_EQ(w.MediaRate(), 1.0);
    // The engine applies a rate at the current position: once there is one.
    ASSERT_TRUE(WaitFor([&] {
        int64_t position = -1;
        return uQVNHeader::qvn_query_position(w.QVNHandle(), &position) && position > 0;
    }));
    w.miFastMediaPlay->trigger();
    EXPECT_DOUBLE_EQ(w.QVNHandle()->dRate, 1.1);
    w.miMediaSpeedInit->trigger();

    ASSERT_TRUE(Flags(w) & 0x2);
    w.miAudioMute->trigger();
    EXPECT_TRUE(w.miAudioMute->isChecked());
    EXPECT_FALSE(Flags(w) & 0x2);
    w.miAudioMute->trigger();
    EXPECT_FALSE(w.miAudioMute->isChecked());
    EXPECT_TRUE(Flags(w) & 0x2);

    ASSERT_TRUE(Flags(w) & 0x4);
    w.miSubShow->trigger();
    EXPECT_FALSE(w.miSubShow->isChecked());
    EXPECT_FALSE(Flags(w) & 0x4);
    w.miSubShow->trigger();
    EXPECT_TRUE(w.miSubShow->isChecked());
    EXPECT_TRUE(Flags(w) & 0x4);

    w.miSubAfterSync05->trigger();
    w.miSubAfterSync05->trigger();
    EXPECT_EQ(w.SubRate(), -10);
    EXPECT_EQ(w.lbOSDMsg->text(), U("[자막싱크 1.0초]"));
    w.miSubBeforeSync5->trigger();
    EXPECT_EQ(w.SubRate(), 40);
    EXPECT_EQ(w.lbOSDMsg->text(), U("[자막싱크 -4.0초]"));
    w.miSubAfterSync5->trigger();
    w.miSubBeforeSync05->trigger();
    EXPECT_EQ(w.SubRate(), -5);
    w.miSubSyncInit->trigger();
    EXPECT_EQ(w.SubRate(), 0);
    EXPECT_EQ(w.lbOSDMsg->text(), U("[자막싱크 0.0초]"));
}

TEST_F(Controls, ColourBalanceStepsByFiftyAndResetsAllFour) {
    const QString clip = Q(apptest::SolidClip("red-20s.mkv", 0xffff0000, 20));
    TFrmVireoMain &w = Open();
    w.SelectOpenFile(clip);
    ASSERT_TRUE(WaitPlays(clip));
    auto *balance = GST_COLOR_BALANCE(w.QVNHandle()->pPipeline);
    const auto engine = [&](const char *name) {
        for (const GList *l = gst_color_balance_list_channels(balance); l; l = l->next) {
            auto *c = GST_COLOR_BALANCE_CHANNEL(l->data);
            if (c->label && strstr(c->label, name))
                return gst_color_balance_get_value(balance, c);
        }
        return -12345;
    };
    for (int i = 0; i < 9; ++i)
        w.miContrastUp->trigger();
    w.miBrightnessDown->trigger();
    w.miHUEUp->trigger();
    w.miSaturationDown->trigger();
    w.miSaturationDown->trigger();
    EXPECT_EQ(w.ColorBalance(), (QList<int32_t>{450, -50, 50, -100}));
    EXPECT_EQ(engine("CONTRAST"), 450);
    EXPECT_EQ(engine("BRIGHTNESS"), -50);
    w.miConstrastDown->trigger();
    EXPECT_EQ(w.ColorBalance()[0], 400);
    w.miColorBalanceInit->trigger();
    EXPECT_EQ(w.ColorBalance(), (QList<int32_t>{0, 0, 0, 0}));
    for (const char *name : {"CONTRAST", "BRIGHTNESS", "HUE", "SATURATION"})
        EXPECT_EQ(engine(name), 0) << name;
}

TEST_F(Controls, RotationItemsAreRadioItemsThatSetTheFlip) {
    TFrmVireoMain &w = Open();
    const auto method = [&] {
        gint m = -1;
        g_object_get(w.QVNHandle()->pVideoFlip, "method", &m, nullptr);
        return m;
    };
    QActionGroup *group = w.MenuGroup(10);
    for (QAction *item : group->actions()) {
        item->trigger();
        EXPECT_EQ(group->checkedAction(), item);
        EXPECT_EQ(method(), item->data().toInt()) << item->objectName().toStdString();
    }
    w.miVideoRotateDefault->trigger();
    EXPECT_EQ(method(), 0);
}

TEST_F(Controls, SnapshotWritesAJpegAtTheVideoSize) {
    const QString clip = Q(apptest::SolidClip("red-20s.mkv", 0xffff0000, 20));
    QTemporaryDir dir;
    const QString chosen = dir.filePath(QStringLiteral("사진"));
    TFrmVireoMain &w = Open();
    // With nothing open no dialog comes.
    int dialogs = 0;
    QSet<QObject *> seen;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (dialog) {
            // Answered again at every tick until it closes.
            if (!seen.contains(dialog))
                ++dialogs;
            seen.insert(dialog);
            EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("jpg"));
            EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("JPEG File(*.jpg)")});
            // Typed into the dialog, as a user names the file.
            dialog->setDirectory(dir.path());
            if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->setText(QFileInfo(chosen).fileName());
            static_cast<QDialog *>(dialog)->accept();
        }
    });
    answer.start(50);
    w.miSnapShot->trigger();
    EXPECT_EQ(dialogs, 0);

    w.SelectOpenFile(clip);
    ASSERT_TRUE(WaitPlays(clip));
    ASSERT_TRUE(WaitFor([&] { return w.CurrDuration() > 500'000'000; }));
    w.miSnapShot->trigger();
    EXPECT_EQ(dialogs, 1);
    const QString written = chosen + QStringLiteral(".jpg");
    ASSERT_TRUE(WaitFor([&] { return QImage(written).width() > 0; }));
    const QImage image(written);
    EXPECT_EQ(image.size(), QSize(320, 240));
    const QColor centre = image.pixelColor(160, 120);
    EXPECT_GT(centre.red(), 200);
    EXPECT_LT(centre.green(), 60);
}

TEST_F(Controls, ARestartedEngineGetsTheMenusStates) {
    TFrmVireoMain &w = Open();
    w.miAudioMute->trigger();
    w.miSubShow->trigger();
    w.miVideoRotate180->trigger();
    w.miAspectration->trigger();
    // A file that cannot play makes the engine fail and start again.
    QTemporaryDir dir;
    const QString junk = dir.filePath(QStringLiteral("junk.mkv"));
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(64 * 1024, '\x5a'));
    file.close();
    w.SelectOpenFile(junk);
    ASSERT_TRUE(WaitFor([&] { return w.QVNStartCount() == 2 && w.ReadyQVNHandle(); }));
    ASSERT_TRUE(WaitFor([&] {
        gint m = -1;
        g_object_get(w.QVNHandle()->pVideoFlip, "method", &m, nullptr);
        return m == 2;
    }));
    EXPECT_FALSE(Flags(w) & 0x2);
    EXPECT_FALSE(Flags(w) & 0x4);
    gboolean force = TRUE;
    g_object_get(w.QVNHandle()->pPipeline, "force-aspect-ratio", &force, nullptr);
    EXPECT_FALSE(force);
    EXPECT_TRUE(w.miAudioMute->isChecked());
    EXPECT_FALSE(w.miSubShow->isChecked());
}

// ---- pointer ------------------------------------------------------------------------

TEST_F(Controls, PointerHidesAfterThreeSecondsAndComesBackOnTheNextMove) {
    const QString clip = Q(apptest::SolidClip("red-20s.mkv", 0xffff0000, 20));
    TFrmVireoMain &w = Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, apptest::kWindowWaitMs));
    // Hidden from the start until the mouse moves.
    EXPECT_TRUE(w.PointerHidden());
    w.SelectOpenFile(clip);
    ASSERT_TRUE(WaitPlays(clip));
    ASSERT_TRUE(x.ok());
    QWidget *view = w.MediaView();
    x.moveTo(view->mapToGlobal(QPoint(40, 40)));
    x.moveTo(view->mapToGlobal(QPoint(60, 50)));
    ASSERT_TRUE(WaitFor([&] { return !w.PointerHidden(); }));
    EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
    ASSERT_TRUE(WaitFor([&] { return w.PointerHidden(); }, std::chrono::seconds(10)));
    EXPECT_EQ(view->cursor().shape(), Qt::BlankCursor);
    x.moveTo(view->mapToGlobal(QPoint(80, 70)));
    ASSERT_TRUE(WaitFor([&] { return !w.PointerHidden(); }));
    EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
}

// ---- engine events -------------------------------------------------------------------

TEST_F(Controls, ClockLostWhilePlayingPausesAndPlaysAgain) {
    const QString clip = Q(apptest::SolidClip("red-20s.mkv", 0xffff0000, 20));
    TFrmVireoMain &w = Open();
    w.SelectOpenFile(clip);
    ASSERT_TRUE(WaitPlays(clip));
    ASSERT_GE(w.QVNHandle()->eTarget_State, 4);
    // The framework loses a clock only once the pipeline runs on it: wait for
    // the picture to run on before losing it, not only for the start's answer.
    const uint64_t started = w.CurrDuration();
    ASSERT_TRUE(WaitFor([&] { return w.CurrDuration() > started + 300'000'000; }));
    const int from = static_cast<int>(log.lines().size());
    // Called the way the engine calls it: on another thread.
    std::thread([&] { QVNClockLostCallback(nullptr, nullptr, &w); }).join();
    const int paused = log.find("Setting state to PAUSED", from);
    ASSERT_GE(paused, 0);
    EXPECT_GT(log.find("Setting state to PLAYING", paused), paused);
    // The playback goes on.
    const uint64_t at = w.CurrDuration();
    EXPECT_TRUE(WaitFor([&] { return w.CurrDuration() > at + 300'000'000; }));
}

// ---- from the key to the screen ------------------------------------------------------

// Red for the first ten seconds, green for the next ten, at `size`, with a
// sound track.
QString RedThenGreen(const char *name, const char *size) {
    const std::string caps = std::string("! video/x-raw,") + size + ",framerate=10/1 ! c. ";
    return Q(testmedia::make(
        name, "matroskamux name=m ! filesink location={out} concat name=c ! videoconvert "
              "! video/x-raw,format=I420 ! x264enc speed-preset=ultrafast key-int-max=10 "
              "! h264parse ! queue ! m. videotestsrc pattern=solid-color "
              "foreground-color=0xffff0000 num-buffers=100 " + caps +
                  "videotestsrc pattern=solid-color foreground-color=0xff00ff00 num-buffers=100 " +
                  caps +
                  "audiotestsrc volume=0.1 num-buffers=862 samplesperbuffer=1024 "
                  "! audio/x-raw,rate=44100,channels=2 ! audioconvert ! vorbisenc ! queue ! m."));
}

// The colour at the centre of the window's picture.
QColor PictureCentre(TFrmVireoMain &w) {
    QWidget *view = w.MediaView();
    const QPoint at = view->mapToGlobal(view->rect().center());
    return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0);
}

// While the picture plays, the player's position answer lags a seek that was
// just made: a rate call right after the seek, built from that answer, would
// take the picture straight back.
TEST_F(Controls, ASeekKeyWhilePlayingMovesThePicture) {
    const QString clip = RedThenGreen("red-then-green-1080p.mkv", "width=1920,height=1080");
    TFrmVireoMain &w = Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, apptest::kWindowWaitMs));
    ASSERT_TRUE(x.ok());
    w.SelectOpenFile(clip);
    ASSERT_TRUE(WaitPlays(clip));
    const auto green = [&] { const QColor c = PictureCentre(w); return c.green() > 150 && c.red() < 100; };
    const auto position = [&] {
        int64_t p = -1;
        uQVNHeader::qvn_query_position(w.QVNHandle(), &p);
        return p;
    };
    // Playing at about 6 s, in the red part. The key's step counts from what
    // the bar shows, so the bar must have caught up with the seek: on a busy
    // machine the seek can still be waiting for the file's start to end when
    // the key would otherwise go.
    ASSERT_TRUE(WaitSeekWindowOver(w));
    ASSERT_EQ(uQVNHeader::qvn_seek(w.QVNHandle(), 6'000'000'000LL), 1);
    ASSERT_TRUE(WaitFor([&] { return position() >= 6'000'000'000LL && w.pbDur->value() >= 6000.0; }));
    ASSERT_TRUE(WaitSeekWindowOver(w));
    ASSERT_FALSE(green());
    Focus(w);
    x.key(XK_Right); // about 11 s: green
    ASSERT_TRUE(WaitFor(green));
    // Green from the target on, not from the part's own end at 10 s, which an
    // undone seek would reach by playing on.
    EXPECT_GE(position(), 10'600'000'000LL);
    EXPECT_EQ(Seeks().size(), 2u);
}

TEST_F(Controls, ASeekKeyBringsTheNewPictureToTheScreen) {
    const QString clip = RedThenGreen("red-then-green.mkv", "width=320,height=240");
    TFrmVireoMain &w = OpenPaused(clip);
    ASSERT_TRUE(x.ok());
    const auto centre = [&] { return PictureCentre(w); };
    const auto green = [&] { const QColor c = centre(); return c.green() > 150 && c.red() < 100; };
    const auto red = [&] { const QColor c = centre(); return c.red() > 150 && c.green() < 100; };
    std::vector<double> took;
    for (int round = 0; round < 5; ++round) {
        // Paused at 7 s in the red part, off the clock. The refresh keeps the
        // bar at the real position while the key travels, so the position is
        // set in the engine and the key's step counts from what the bar shows.
        ASSERT_TRUE(WaitSeekWindowOver(w));
        ASSERT_EQ(uQVNHeader::qvn_seek(w.QVNHandle(), 7'000'000'000LL), 1);
        ASSERT_TRUE(WaitFor([&] { return red() && std::abs(w.pbDur->value() - 7000.0) < 150.0; }));
        ASSERT_TRUE(WaitSeekWindowOver(w));
        Focus(w);
        QElapsedTimer clock;
        clock.start();
        x.key(XK_Right); // 12 s: green
        ASSERT_TRUE(WaitFor(green));
        took.push_back(clock.nsecsElapsed() / 1e6);
    }
    // The note's measurement; no bound is asserted.
    std::sort(took.begin(), took.end());
    RecordProperty("key_to_picture_median_ms", std::to_string(took[took.size() / 2]));
    std::printf("seek key to new picture on screen: median %.1f ms, min %.1f, max %.1f\n",
                took[took.size() / 2], took.front(), took.back());
}
