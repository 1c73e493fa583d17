// The main window with the real engine under a real X server: start-up, the
// engine start, the restart after an engine error, and the shutdown.
#include "AppTestSupport.h"
#include "ProgressBar.h"
#include "UIThread.h"
#include "uPlayerMain.h"
#include "uQVNHeader.h"
#include "uZOLTVars.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QTest>

#include <dlfcn.h>

#include <memory>
#include <thread>

namespace qh = uQVNHeader;
using testsupport::WaitFor;

namespace {

bool Ready(const TFrmVireoMain &w) {
    return GIsQVNReady.load() && w.ReadyQVNHandle() != nullptr && w.pnlMainCtrl->isEnabled();
}

class MainWindow : public testing::Test {
protected:
    std::unique_ptr<TFrmVireoMain> open(bool withLibrary) {
        folder = apptest::MakeBundleFolder(withLibrary);
        auto w = std::make_unique<TFrmVireoMain>(folder);
        w->show();
        return w;
    }
    // Closes the window the way the program does and checks that the engine
    // is gone: loop ended, handle freed, thread finished, library unloaded.
    void closeAndCheckShutdown(std::unique_ptr<TFrmVireoMain> w, PQVNHandle h) {
        w->close();
        w.reset();
        EXPECT_FALSE(GIsQVNReady.load());
        EXPECT_EQ(apptest::EngineThreadCount(), 0);
        EXPECT_EQ(qh::GQVNLibHandle.load(), nullptr);
        for (size_t i = 0; i < qh::QVN_BINDING_COUNT; ++i)
            EXPECT_EQ(*qh::QVNBindings()[i].slot, nullptr) << qh::QVNBindings()[i].name;
        const QByteArray path = apptest::LibraryPathIn(folder).toUtf8();
        EXPECT_EQ(dlopen(path.constData(), RTLD_LAZY | RTLD_NOLOAD), nullptr);
        if (h) {
            const int exited = log.find("Exited main loop");
            const int freed = log.find("Freeing CustomData at " + Pointer(h));
            EXPECT_GE(exited, 0);
            EXPECT_GT(freed, exited);
            EXPECT_GT(log.find("Done finalizing", freed), freed);
        }
    }
    static std::string Pointer(const void *p) { return QString::asprintf("%p", p).toStdString(); }

    QString folder;
    apptest::QvnkitLog log;
};

} // namespace

TEST_F(MainWindow, OpensAndEnablesTheControlBarOnceTheEngineIsReady) {
    auto w = open(true);
    // Nothing has been handed over yet: the control bar waits for the engine.
    EXPECT_FALSE(w->pnlMainCtrl->isEnabled());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Vireo"));
    EXPECT_EQ(w->lbCurrTime->text(), QStringLiteral("00:00:00"));
    EXPECT_EQ(w->lbDurTime->text(), QStringLiteral("00:00:00"));
    EXPECT_EQ(w->pbVolume->value(), 100);
    EXPECT_EQ(w->pbDur->height(), 9);
    EXPECT_EQ(w->pbVolume->height(), 7);
    EXPECT_TRUE(w->lbOSDMsg->text().isEmpty());
    EXPECT_EQ(w->minimumSize(), QSize(470, 80));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get(), apptest::kWindowWaitMs));

    ASSERT_TRUE(WaitFor([&] { return Ready(*w); }));
    PQVNHandle h = w->QVNHandle();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(w->QVNStartCount(), 1);
    EXPECT_EQ(apptest::EngineThreadCount(), 1);

    // The engine was set up the way the player asks for it.
    guint major, minor, micro, nano;
    gst_version(&major, &minor, &micro, &nano);
    EXPECT_EQ(w->QVNVersion(), QString::asprintf("%u.%u.%u", major, minor, micro));
    EXPECT_DOUBLE_EQ(h->dVolume, 1.0);
    // The record's pointers sit at 4-byte offsets: compared as copies, never
    // bound by reference.
    const auto copy = [](auto field) { return field; };
    EXPECT_EQ(copy(h->pCallbackData), static_cast<void *>(w.get()));
    EXPECT_EQ(copy(h->error_cb), &QVNErrorCallback);
    EXPECT_EQ(copy(h->refresh_ui), nullptr);
    EXPECT_EQ(copy(h->delayed_seek_cb), &QVNDelayedSeekCallback);
    EXPECT_NE(copy(h->pPipeline), nullptr);
    EXPECT_GE(log.find("Setting SubFont to Gulim, 15"), 0);
    EXPECT_GE(log.find("Setting subtitle-encoding to UHC"), 0);

    closeAndCheckShutdown(std::move(w), h);
}

TEST_F(MainWindow, MenuTreeHasItsNamesTagsAndGroups) {
    auto w = open(false);
    ASSERT_NE(w->DefaultMenuItems, nullptr);
    // The design's top level lives on the menu bar, after the
    // application menu that holds its last four items.
    QStringList names;
    for (QAction *a : w->MenuItemRoot()->actions() + w->MacMainMenu->actions().mid(1))
        names << a->objectName();
    EXPECT_EQ(names, (QStringList{"miAbout", "misUILanguage", "miLineTemp3", "miAppClose",
                                  "misOpenPlay", "misVideoFunc", "misAudioFunc", "misSubFunc",
                                  "miLineTemp2_Mac"}));
    EXPECT_EQ(w->misOpenPlay->title(), QStringLiteral("파일 및 재생"));
    EXPECT_EQ(w->miMediaSeek30Front->text(), QStringLiteral("영상 30초 앞으로"));
    EXPECT_EQ(w->miMediaSeek30Front->data().toInt(), 3);
    EXPECT_EQ(w->miSaturationDown->data().toInt(), 8);
    EXPECT_EQ(w->miSubBeforeSync5->data().toInt(), 4);
    EXPECT_TRUE(w->miLineTemp1->isSeparator());
    EXPECT_TRUE(w->miMediaPause->isCheckable());
    EXPECT_FALSE(w->miMediaPause->isChecked());
    EXPECT_TRUE(w->miSubShow->isChecked());

    QActionGroup *rotation = w->MenuGroup(10);
    ASSERT_NE(rotation, nullptr);
    EXPECT_EQ(rotation->actions().size(), 8);
    EXPECT_EQ(rotation->checkedAction(), w->miVideoRotateDefault);
    w->miVideoRotate180->trigger();
    EXPECT_EQ(rotation->checkedAction(), w->miVideoRotate180);
    EXPECT_FALSE(w->miVideoRotateDefault->isChecked());
    ASSERT_NE(w->MenuGroup(40), nullptr);
    EXPECT_EQ(w->MenuGroup(40)->checkedAction(), w->miLangAutoSelect);

    // Every item of the tree is found by its name, as the language files do.
    for (const char *name : {"miFileOpen", "misMediaOpen", "miSnapShot", "misSubSync",
                             "miLangAutoSelect", "miAudioMute"})
        EXPECT_NE(w->findChild<QAction *>(QLatin1String(name)), nullptr) << name;
    closeAndCheckShutdown(std::move(w), nullptr);
}

TEST_F(MainWindow, ControlBarFollowsTheWindowSize) {
    auto w = open(false);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get(), apptest::kWindowWaitMs));
    QWidget *client = w->centralWidget();
    ASSERT_TRUE(WaitFor([&] { return client->width() > 0; }));
    const int width = client->width();
    const QRect seek = w->pbDur->geometry();
    const QRect volume = w->pbVolume->geometry();
    const QRect duration = w->lbDurTime->geometry();

    w->resize(w->width() + 200, w->height() + 100);
    ASSERT_TRUE(WaitFor([&] { return client->width() == width + 200; }));
    // The bar stays at the bottom over the full width; the seek bar stretches
    // and the right-hand controls keep their distance from the right edge.
    EXPECT_EQ(w->pnlMainCtrl->geometry(), QRect(0, client->height() - 60, client->width(), 60));
    EXPECT_EQ(w->pnlMedia->geometry(), QRect(0, 0, client->width(), client->height() - 60));
    EXPECT_EQ(w->pbDur->geometry(), seek.adjusted(0, 0, 200, 0));
    EXPECT_EQ(w->pbVolume->geometry(), volume.translated(200, 0));
    EXPECT_EQ(w->lbDurTime->geometry(), duration.translated(200, 0));
    EXPECT_GE(w->lbDurTime->width(), w->lbDurTime->sizeHint().width()); // the whole text shows
    closeAndCheckShutdown(std::move(w), nullptr);
}

TEST_F(MainWindow, WithoutTheLibraryTheWindowStillWorks) {
    auto w = open(false);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get(), apptest::kWindowWaitMs));
    // The engine thread gives up at once.
    ASSERT_TRUE(WaitFor([] { return apptest::EngineThreadCount() == 0; }));
    QTest::qWait(200);
    EXPECT_FALSE(w->pnlMainCtrl->isEnabled());
    EXPECT_FALSE(GIsQVNReady.load());
    EXPECT_EQ(w->QVNHandle(), nullptr);
    EXPECT_EQ(qh::GQVNLibHandle.load(), nullptr);

    // Engine commands and handlers find no engine and do nothing.
    EXPECT_EQ(QVNDelayedSeekCallback(w.get()), 1);
    QVNClockLostCallback(nullptr, nullptr, w.get());
    QVNDurationCallback(nullptr, nullptr, w.get());
    QVNStateChangedCallback(nullptr, nullptr, w.get());
    QVNBufferingCallback(nullptr, nullptr, w.get());
    QVNEOSCallback(nullptr, nullptr, w.get());
    QTest::qWait(50);
    w->QVNFinally();
    EXPECT_FALSE(w->pnlMainCtrl->isEnabled());
    closeAndCheckShutdown(std::move(w), nullptr);
}

TEST_F(MainWindow, HandlersWriteTheHandleFields) {
    auto w = open(true);
    ASSERT_TRUE(WaitFor([&] { return Ready(*w); }));
    PQVNHandle h = w->QVNHandle();

    // Called the way the engine calls them: on another thread.
    GstMessage *state = gst_message_new_state_changed(nullptr, GST_STATE_READY, GST_STATE_PAUSED,
                                                      GST_STATE_VOID_PENDING);
    std::thread([&] {
        QVNStateChangedCallback(nullptr, state, w.get());
        QVNDurationCallback(nullptr, nullptr, w.get());
        QVNBufferingCallback(nullptr, nullptr, w.get());
        QVNClockLostCallback(nullptr, nullptr, w.get()); // target state 2: nothing
    }).join();
    gst_message_unref(state);
    EXPECT_EQ(h->eState, 64);
    EXPECT_EQ(h->llDuration, -2);
    EXPECT_EQ(h->eTarget_State, 2);
    EXPECT_EQ(log.find("Setting state to"), -1);
    EXPECT_EQ(QVNDelayedSeekCallback(w.get()), 1);
    closeAndCheckShutdown(std::move(w), h);
}

// How the failing engine reports its error(s).
enum class Failure { ThreeMessages, RealEngineError };

class Restart : public MainWindow, public testing::WithParamInterface<Failure> {};

TEST_P(Restart, AnEngineErrorRestartsTheEngineExactlyOnce) {
    auto w = open(true);
    ASSERT_TRUE(WaitFor([&] { return Ready(*w); }));
    PQVNHandle first = w->QVNHandle();
    ASSERT_EQ(w->QVNStartCount(), 1);

    if (GetParam() == Failure::ThreeMessages) {
        std::thread([&] {
            for (int i = 0; i < 3; ++i)
                QVNErrorCallback(nullptr, nullptr, w.get());
        }).join();
    } else {
        // A missing file makes the engine post its own error messages.
        qh::qvn_set_uri(first, "file:///nonexistent/vireo/missing.mkv");
        qh::qvn_play(first);
    }

    ASSERT_TRUE(WaitFor([&] { return w->QVNStartCount() == 2 && Ready(*w); }));
    EXPECT_EQ(apptest::EngineThreadCount(), 1);
    // The old engine was finished and freed before the new one started.
    const int freed = log.find("Freeing CustomData at " + Pointer(first));
    EXPECT_GE(freed, 0);
    EXPECT_GE(log.find("Created LPQVNHANDLE", freed), 0);
    EXPECT_NE(w->QVNHandle(), nullptr);
    EXPECT_NE(w->QVNHandle()->pPipeline, nullptr);

    // Any error still queued from the failed engine must not restart again.
    QTest::qWait(1000);
    EXPECT_EQ(w->QVNStartCount(), 2);
    EXPECT_TRUE(Ready(*w));
    PQVNHandle second = w->QVNHandle();
    closeAndCheckShutdown(std::move(w), second);
}
INSTANTIATE_TEST_SUITE_P(Errors, Restart,
                         testing::Values(Failure::ThreeMessages, Failure::RealEngineError),
                         [](const testing::TestParamInfo<Failure> &info) {
                             return info.param == Failure::ThreeMessages ? "ThreeMessages"
                                                                         : "RealEngineError";
                         });

TEST_F(MainWindow, ClosingWhileTheEngineWaitsForItsHandOver) {
    auto w = open(true);
    // Keep this thread away from its event loop until the engine thread sits
    // in its one blocking hand-over, then shut down.
    testsupport::WaitFor([] { return platform::PendingSynchronizeCount() != 0; },
                         std::chrono::seconds(30), testsupport::Sleep);
    ASSERT_EQ(platform::PendingSynchronizeCount(), 1);
    PQVNHandle h = w->QVNHandle();
    ASSERT_NE(h, nullptr);
    closeAndCheckShutdown(std::move(w), h);
    EXPECT_EQ(platform::PendingSynchronizeCount(), 0);
}

TEST_F(MainWindow, ClosingRightAfterTheStart) {
    auto w = open(true);
    closeAndCheckShutdown(std::move(w), nullptr);
    EXPECT_EQ(platform::PendingSynchronizeCount(), 0);
}

TEST_F(MainWindow, AnErrorJustBeforeClosingRestartsNothing) {
    auto w = open(true);
    ASSERT_TRUE(WaitFor([&] { return Ready(*w); }));
    PQVNHandle h = w->QVNHandle();
    QVNErrorCallback(nullptr, nullptr, w.get());
    closeAndCheckShutdown(std::move(w), h);
    // The restart that was handed over died with the window.
    QTest::qWait(500);
    EXPECT_EQ(apptest::EngineThreadCount(), 0);
    EXPECT_EQ(qh::GQVNLibHandle.load(), nullptr);
    EXPECT_EQ(log.find("Created LPQVNHANDLE", log.find("Done finalizing")), -1);
}
