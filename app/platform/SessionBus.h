// The session bus as the toolkit meets it at start-up: its accessibility
// bridge asks the bus before the first window shows and waits as long as the
// bus takes, which for a bus that accepts and never answers is for ever.
#pragma once

namespace platform {

// True when the session bus named by DBUS_SESSION_BUS_ADDRESS (a Unix socket
// path or abstract name) answers the start of a connection within
// `timeoutMs`; also true when the address names no such socket, which this
// check cannot judge.
bool SessionBusAnswers(int timeoutMs);

// Points this process's session bus address at a socket that refuses at once
// when the bus does not answer, so that nothing in the process waits on it.
void LeaveASilentSessionBus(int timeoutMs);

} // namespace platform
