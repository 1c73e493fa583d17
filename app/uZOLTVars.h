// The player's global state: the replaceable message texts, the global lock
// and the engine-ready flag.
#pragma once

#include <QString>

#include <atomic>
#include <mutex>

// Re-entrant lock that keeps the position refresh and seeking apart; exists
// from start-up to the end of the program, null outside that time.
extern std::recursive_mutex *GCriticalSection;

// True while an engine is set up and its main loop runs or is about to run.
// Published with release order after the handle and the bound entry points.
extern std::atomic<bool> GIsQVNReady;

// Message texts; each name is also its key in the language files.
extern QString GMessageOKBtn;
extern QString GMessageCancelBtn;
extern QString GMessageUpdateTitle;
extern QString GMessageUpdateText;
extern QString GOSDMsgSeekForward;
extern QString GOSDMsgSeekBack;
extern QString GOSDMsgVolume;
extern QString GOSDMsgSubSync;
extern QString GOSDMsgMediaRate;
// The alert for a file that cannot be opened, and the reason given for a
// name that is no regular file; English unless a language file says
// otherwise.
extern QString GMessageOpenErrorTitle;
extern QString GMessageNotRegularFile;
