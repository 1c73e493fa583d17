// A private session bus for the test process with a screen saver service on
// it that records what it is asked and hands out cookies.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace apptest {

class FakeScreenSaver {
public:
    struct InhibitCall {
        QString application;
        QString reason;
        uint32_t cookie;
    };

    FakeScreenSaver();
    // Stops the service and the bus, and gives DBUS_SESSION_BUS_ADDRESS back
    // its earlier value.
    ~FakeScreenSaver();
    FakeScreenSaver(const FakeScreenSaver &) = delete;
    FakeScreenSaver &operator=(const FakeScreenSaver &) = delete;

    // Starts a bus daemon listening at `socketPath` (a fresh one when empty)
    // and, with `withService`, the service on a thread and bus connection of
    // its own, so it answers while the caller waits in a blocking call. Points
    // DBUS_SESSION_BUS_ADDRESS at the bus. Returns once the service owns its
    // name; false (with a message on stderr) when something did not start.
    bool start(bool withService = true, const QString &socketPath = QString());

    // The bus address the daemon reported.
    QString address() const;

    // These may be read from any thread.
    // Cookies handed out and not yet given back.
    std::set<uint32_t> activeCookies() const;
    int inhibitCount() const;
    std::vector<InhibitCall> inhibitCalls() const;
    // Cookies given back, in order, known or not.
    std::vector<uint32_t> uninhibitCalls() const;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

} // namespace apptest
