// The display-sleep assertion over a private session bus with a screen saver
// service of the test's own, and the start-up check of the session bus.
#include "AppTestSupport.h"
#include "FakeScreenSaver.h"
#include "HalfAnsweringBus.h"
#include "ScreenSaver.h"
#include "SessionBus.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <unistd.h>

namespace {

// These two strings go with every Inhibit call, and the first test checks that the fake service
// received exactly these values.
const QString kApplication = QStringLiteral("Vireo");
const QString kReason = QStringLiteral("Vireo Sleep Disable Assertion");

// A return of 0 means no cookie. The tests expect it whenever no bus or no screen saver service
// answers, and a nonzero cookie otherwise.
uint32_t Inhibit() { return platform::ScreenSaverInhibit(kApplication, kReason); }

// Sets DBUS_SESSION_BUS_ADDRESS (unsets it for nullopt) while alive.
class BusAddress {
public:
    // The prior state is captured before the change so the destructor can put it back exactly. An
    // engaged but empty array, as in the "Empty" case, goes to qputenv and not qunsetenv.
    explicit BusAddress(const std::optional<QByteArray> &address)
        : had_(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")),
          previous_(qgetenv("DBUS_SESSION_BUS_ADDRESS")) {
        if (address)
            qputenv("DBUS_SESSION_BUS_ADDRESS", *address);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    // Restoring the prior value, rather than simply unsetting, lets nested instances such as
    // "before" and "after" in BusThatAppearsLaterIsUsed unwind in reverse order to the environment
    // the test began with.
    ~BusAddress() {
        if (had_)
            qputenv("DBUS_SESSION_BUS_ADDRESS", previous_);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

private:
    // had_ tells an unset variable from one set to empty, which previous_ alone cannot do, since
    // qgetenv returns an empty array in both cases.
    bool had_;
    QByteArray previous_;
};

} // namespace

// One call must yield a nonzero cookie. The fake must hold exactly one recorded call carrying both
// strings and that cookie, and that cookie must be its only active one.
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

// Two calls must give distinct cookies. Each UnInhibit removes only its own cookie and is recorded
// in call order. inhibitCount is still 2 after both are given back, so it counts calls made, not
// cookies held.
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

// The bus runs without the service. Inhibit gives 0, and UnInhibit of a cookie that was never
// issued must simply return.
TEST(ScreenSaver, NoServiceOnTheBusGivesZero) {
    apptest::FakeScreenSaver saver;
    ASSERT_TRUE(saver.start(/*withService=*/false));

    EXPECT_EQ(Inhibit(), 0u);
    platform::ScreenSaverUnInhibit(1);
}

// name becomes the test's suffix, and a nullopt address means the variable is unset.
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
// The four addresses are unset, set but empty, a Unix path with no socket, and a string that does
// not parse as an address.
INSTANTIATE_TEST_SUITE_P(
    Addresses, ScreenSaverNoBusTest,
    testing::Values(NoBusCase{"Unset", std::nullopt}, NoBusCase{"Empty", QByteArray()},
                    NoBusCase{"MissingSocket", QByteArray("unix:path=/nonexistent/vireo/bus")},
                    NoBusCase{"NotAnAddress", QByteArray("not an address")}),
    [](const testing::TestParamInfo<NoBusCase> &info) { return std::string(info.param.name); });

// The first call fails because nothing listens on the socket yet. The fake then starts on that
// same path, and the second call must succeed, so a failure is not remembered between calls.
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

// SessionBusAnswers is false only for a bus that stays silent within the time-out. A live bus, or
// an address that fails at once, counts as answering, which is why the short 500 ms limit suffices
// for the others.
TEST(SessionBus, ALiveBusAndAddressesThatFailAtOnceAnswer) {
    apptest::FakeScreenSaver bus;
    ASSERT_TRUE(bus.start(false));
    const QByteArray live = bus.address().toUtf8();
    EXPECT_TRUE(platform::SessionBusAnswers(10000)) << live.constData();
    // The bus library passes over an entry that refuses, as this check does.
    EXPECT_TRUE(platform::BusAnswers(apptest::DeadBusAddress() + ';' + live, 10000));
    // Refused, missing or other addresses fail at once for everyone: no wait.
    const std::optional<QByteArray> others[] = {
        QByteArray("unix:path=/dev/null"), apptest::DeadBusAddress(),
        QByteArray("tcp:host=127.0.0.1,port=1"), std::nullopt};
    for (const auto &other : others) {
        // The scope is a single iteration, so each address is restored before the next is set.
        BusAddress elsewhere(other);
        // value_or("unset") labels the nullopt case in the failure message.
        EXPECT_TRUE(platform::SessionBusAnswers(500)) << other.value_or("unset").constData();
    }
}

// listen and answers pick how the fake bus listens and how far it goes in the conversation.
// authenticationDelayMs delays its authentication reply, and afterADeadEntry puts a dead entry
// first in the address list.
struct SilentBusCase {
    const char *name;
    apptest::HalfAnsweringBus::TListen listen;
    apptest::HalfAnsweringBus::TAnswers answers;
    int authenticationDelayMs;
    bool afterADeadEntry;
};
class SilentSessionBus : public testing::TestWithParam<SilentBusCase> {};

// Whatever part of the conversation the bus leaves unanswered, within the
// time-out it counts as silent and is left; the screen saver is not waited on.
TEST_P(SilentSessionBus, CountsAsSilentAndIsLeft) {
    apptest::HalfAnsweringBus bus(GetParam().listen, GetParam().answers,
                                  GetParam().authenticationDelayMs);
    // An empty address means the fake is not listening, and then the rest would test nothing.
    ASSERT_FALSE(bus.address().isEmpty());
    const QByteArray address = apptest::AddressOf(bus, GetParam().afterADeadEntry);
    BusAddress quiet(address);
    EXPECT_FALSE(platform::SessionBusAnswers(2000));
    // At least one connection shows that the check reached the silent bus rather than failing on
    // the address itself.
    EXPECT_GE(bus.connections(), 1);
    EXPECT_EQ(Inhibit(), 0u);
    platform::ScreenSaverUnInhibit(1);
    // After this call the variable must point at /dev/null. The destructor of quiet restores it
    // when the test ends.
    platform::LeaveASilentSessionBus(2000);
    EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), QByteArray("unix:path=/dev/null"));
}

using TListen = apptest::HalfAnsweringBus::TListen;
using TAnswers = apptest::HalfAnsweringBus::TAnswers;
// In the 1800 ms case, authentication is answered late but still inside the 2000 ms limit, with no
// Hello reply after it. It must still count as silent.
INSTANTIATE_TEST_SUITE_P(
    Buses, SilentSessionBus,
    testing::Values(
        SilentBusCase{"NothingOnAPath", TListen::UnixPath, TAnswers::Nothing, 0, false},
        SilentBusCase{"NothingOnAnAbstractName", TListen::Abstract, TAnswers::Nothing, 0, false},
        SilentBusCase{"NothingOverTcp", TListen::Tcp, TAnswers::Nothing, 0, false},
        SilentBusCase{"NothingAfterADeadEntry", TListen::UnixPath, TAnswers::Nothing, 0, true},
        SilentBusCase{"NoHelloOnAPath", TListen::UnixPath, TAnswers::Authentication, 0, false},
        SilentBusCase{"NoHelloOverTcp", TListen::Tcp, TAnswers::Authentication, 0, false},
        SilentBusCase{"NoHelloAfterASlowAuthentication", TListen::Abstract,
                      TAnswers::Authentication, 1800, false},
        SilentBusCase{"NoHelloAfterADeadEntry", TListen::Tcp, TAnswers::Authentication, 0,
                      true}),
    [](const testing::TestParamInfo<SilentBusCase> &info) { return std::string(info.param.name); });
