// The session bus as the toolkit meets it at start-up: its accessibility
// bridge connects to the bus before the first window shows, and the bus
// library waits 25 s for each step of a bus that takes the connection and
// then does not answer.
#pragma once

#include <QByteArray>

namespace platform {

// True when the bus at `address` (a list of unix path, unix abstract and tcp
// entries) authenticates this process and answers its Hello within
// `timeoutMs`, trying the entries in order as the bus library does; also
// true when no entry takes a connection (everyone fails at once) or the
// first that could is of a kind this check cannot judge.
bool BusAnswers(const QByteArray &address, int timeoutMs);

// BusAnswers for the session bus named by DBUS_SESSION_BUS_ADDRESS.
bool SessionBusAnswers(int timeoutMs);

// Points this process's session bus address at a socket that refuses at once
// when the bus does not answer, so that nothing in the process waits on it.
void LeaveASilentSessionBus(int timeoutMs);

} // namespace platform
