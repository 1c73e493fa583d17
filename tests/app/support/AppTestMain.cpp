// Test main: the player's application object under a real X server, and a
// configuration folder of the test's own.
#include "Application.h"
#include "WaitFor.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    QTemporaryDir config;
    setenv("XDG_CONFIG_HOME", config.path().toUtf8().constData(), 1);
    gst_init(nullptr, nullptr);
    platform::TVireoApplication app(argc, argv);
    // The window under test lives on this thread: a wait serves its events.
    testsupport::SetDefaultPause(
        [](std::chrono::milliseconds step) { QTest::qWait(static_cast<int>(step.count())); });
    return RUN_ALL_TESTS();
}
