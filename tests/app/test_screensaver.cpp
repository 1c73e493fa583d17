// The display-sleep assertion over a private session bus with a screen saver
// service of the test's own, and the start-up check of the session bus.
#include "AppTestSupport.h"
#include "FakeScreenSaver.h"
#include "ScreenSaver.h"
#include "SessionBus.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <unistd.h>

namespace {

const QString kApplication = QStringLiteral("Vireo");
const QString kReason = QStringLiteral("Vireo Sleep Disable Assertion");

uint32_t Inhibit() { return platform::ScreenSaverInhibit(kApplication, kReason); }

// Sets DBUS_SESSION_BUS_ADDRESS (unsets it for nullopt) while alive.
class BusAddress {
public:
    explicit BusAddress(const std::optional<QByteArray> &address)
        : had_(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")),
          previous_(qgetenv("DBUS_SESSION_BUS_ADDRESS")) {
        if (address)
            qputenv("DBUS_SESSION_BUS_ADDRESS", *address);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    ~BusAddress() {
        if (had_)
            qputenv("DBUS_SESSION_BUS_ADDRESS", previous_);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

private:
    bool had_;
    QByteArray previous_;
};

} // namespace

TEST(ScreenSaver, InhibitReturnsTheServiceCookie) {
    apptest::FakeScreenSaver saver;
    ASSERT_TRUE(saver.start());

    const uint32_t cookie = Inhibit();

    EXPECT_NE(cookie, 0u);
    const auto calls = saver.inhibitCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].application, kApplication);
    EXPECT_EQ(calls[0].reason, kReason);
    EXPECT_EQ(calls[0].cookie, cookie);
    EXPECT_EQ(saver.activeCookies(), std::set<uint32_t>{cookie});
}

TEST(ScreenSaver, UnInhibitGivesBackEachCookie) {
    apptest::FakeScreenSaver saver;
    ASSERT_TRUE(saver.start());
    const uint32_t first = Inhibit();
    const uint32_t second = Inhibit();
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    ASSERT_NE(first, second);

    platform::ScreenSaverUnInhibit(first);
    EXPECT_EQ(saver.uninhibitCalls(), std::vector<uint32_t>{first});
    EXPECT_EQ(saver.activeCookies(), std::set<uint32_t>{second});

    platform::ScreenSaverUnInhibit(second);
    EXPECT_EQ(saver.uninhibitCalls(), (std::vector<uint32_t>{first, second}));
    EXPECT_TRUE(saver.activeCookies().empty());
    EXPECT_EQ(saver.inhibitCount(), 2);
}

TEST(ScreenSaver, UnInhibitOfZeroSendsNothing) {
    apptest::FakeScreenSaver saver;
    ASSERT_TRUE(saver.start());

    platform::ScreenSaverUnInhibit(0);
    // Calls on one connection arrive in order: once this one is answered, an
    // earlier one would have been seen.
    const uint32_t cookie = Inhibit();

    ASSERT_NE(cookie, 0u);
    EXPECT_TRUE(saver.uninhibitCalls().empty());
}

TEST(ScreenSaver, NoServiceOnTheBusGivesZero) {
    apptest::FakeScreenSaver saver;
    ASSERT_TRUE(saver.start(/*withService=*/false));

    EXPECT_EQ(Inhibit(), 0u);
    platform::ScreenSaverUnInhibit(1);
}

struct NoBusCase {
    const char *name;
    std::optional<QByteArray> address;
};
class ScreenSaverNoBusTest : public testing::TestWithParam<NoBusCase> {};
TEST_P(ScreenSaverNoBusTest, GivesZero) {
    BusAddress address(GetParam().address);
    EXPECT_EQ(Inhibit(), 0u);
    platform::ScreenSaverUnInhibit(1);
}
INSTANTIATE_TEST_SUITE_P(
    Addresses, ScreenSaverNoBusTest,
    testing::Values(NoBusCase{"Unset", std::nullopt}, NoBusCase{"Empty", QByteArray()},
                    NoBusCase{"MissingSocket", QByteArray("unix:path=/nonexistent/vireo/bus")},
                    NoBusCase{"NotAnAddress", QByteArray("not an address")}),
    [](const testing::TestParamInfo<NoBusCase> &info) { return std::string(info.param.name); });

TEST(ScreenSaver, BusThatAppearsLaterIsUsed) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString socket = folder.filePath(QStringLiteral("bus"));
    const QByteArray address = "unix:path=" + socket.toUtf8();
    BusAddress before(address);
    ASSERT_EQ(Inhibit(), 0u);

    apptest::FakeScreenSaver saver;
    ASSERT_TRUE(saver.start(/*withService=*/true, socket));
    // The same address as the failed call, not the one the daemon reported.
    BusAddress after(address);

    const uint32_t cookie = Inhibit();
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(saver.activeCookies(), std::set<uint32_t>{cookie});
}

TEST(SessionBus, OnlyABusThatTakesTheConnectionAndNeverAnswersCountsAsSilent) {
    apptest::FakeScreenSaver bus;
    ASSERT_TRUE(bus.start(false));
    EXPECT_TRUE(platform::SessionBusAnswers(10000)) << qPrintable(bus.address());

    QTemporaryDir dir;
    const QString silentPath = dir.filePath(QStringLiteral("silent"));
    const int silent = apptest::SilentListener(silentPath);
    ASSERT_GE(silent, 0);
    {
        BusAddress quiet("unix:path=" + QFile::encodeName(silentPath) + ",guid=0");
        EXPECT_FALSE(platform::SessionBusAnswers(500));
        platform::LeaveASilentSessionBus(500);
        EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), QByteArray("unix:path=/dev/null"));
    }
    // Refused, missing or other addresses fail at once for everyone: no wait.
    const std::optional<QByteArray> others[] = {
        QByteArray("unix:path=/dev/null"),
        "unix:path=" + QFile::encodeName(dir.filePath(QStringLiteral("none"))),
        QByteArray("tcp:host=127.0.0.1,port=1"), std::nullopt};
    for (const auto &other : others) {
        BusAddress elsewhere(other);
        EXPECT_TRUE(platform::SessionBusAnswers(500)) << other.value_or("unset").constData();
    }
    close(silent);
}
