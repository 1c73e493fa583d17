// Sanitizer builds only: what the leak check looks at, and how it names it.
//
// It skips what shared libraries allocate in their own load-time
// initialisers, before main. GLib keeps its first quark
// table from then and drops the pointer to it when the table grows, on
// purpose (readers use it without a lock), and nothing can free it; its
// allocation stack ends inside GLib, so it cannot be told apart by a
// suppression without hiding every other GLib allocation, ours included.
// Everything allocated from main on is checked.
//
// No library is unloaded while a test runs. The GL driver is loaded and
// unloaded with each GL display; a leak left behind by an unloaded library
// has no library name at the end, so it could neither be told apart from ours
// nor be suppressed by the library that made it.
#include <sanitizer/lsan_interface.h>

extern "C" [[gnu::visibility("default")]] int dlclose(void *) { return 0; }

namespace {

// Runs before any shared library's initialiser (executables only).
void checks_off() { __lsan_disable(); }
[[gnu::section(".preinit_array"), gnu::used]] void (*const preinit)() = checks_off;

// Runs after every shared library's initialiser, before main.
[[gnu::constructor(101)]] void checks_on() { __lsan_enable(); }

} // namespace
