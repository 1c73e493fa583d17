// A stand-in for the session bus that takes connections and then answers too
// little: nothing at all, or the authentication (at once or after a delay)
// and then no message, not even the Hello. It listens on a Unix path, an
// abstract Unix name or 127.0.0.1, and serves on a thread of its own.
#pragma once

#include <QByteArray>

#include <atomic>
#include <thread>

namespace apptest {

class HalfAnsweringBus {
public:
    enum class TAnswers { Nothing, Authentication };
    enum class TListen { UnixPath, Abstract, Tcp };

    HalfAnsweringBus(TListen listen, TAnswers answers, int authenticationDelayMs = 0);
    ~HalfAnsweringBus();
    HalfAnsweringBus(const HalfAnsweringBus &) = delete;
    HalfAnsweringBus &operator=(const HalfAnsweringBus &) = delete;

    // Its bus address, empty when it could not listen.
    QByteArray address() const { return FAddress; }
    // Connections taken so far.
    int connections() const { return FConnections; }

private:
    void Serve();

    TAnswers FAnswers;
    int FDelayMs;
    int FListener = -1;
    int FStop[2] = {-1, -1};
    QByteArray FAddress;
    std::atomic<int> FConnections{0};
    std::thread FThread;
};

// An address at which nothing listens: connections are refused at once.
QByteArray DeadBusAddress();

// The address a session would be given for `bus`: its own, or after one at
// which nothing listens.
QByteArray AddressOf(const HalfAnsweringBus &bus, bool afterADeadEntry);

} // namespace apptest
