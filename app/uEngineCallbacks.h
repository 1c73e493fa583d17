// The window's handlers of the engine's bus messages and its delayed-seek
// routine, handed to the engine at its start; the user data is the main
// window. The bus-message handlers run on the engine's main loop.
#pragma once

#include <cstdint>

void QVNErrorCallback(void *bus, void *message, void *user_data);
void QVNEOSCallback(void *bus, void *message, void *user_data);
void QVNStateChangedCallback(void *bus, void *message, void *user_data);
void QVNDurationCallback(void *bus, void *message, void *user_data);
void QVNBufferingCallback(void *bus, void *message, void *user_data);
void QVNClockLostCallback(void *bus, void *message, void *user_data);
int32_t QVNDelayedSeekCallback(void *user_data);
