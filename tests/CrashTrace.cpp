// A test process that dies on a signal prints where each of its threads was:
// the failures worth tracing are the rare ones seen only in a busy CI run,
// where the log is all there is afterwards. Sanitizer builds keep their own
// reports instead.
#if !defined(__SANITIZE_ADDRESS__)
#include <execinfo.h>
#include <initializer_list>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

void Write(const char *text) {
    if (write(STDERR_FILENO, text, strlen(text)) < 0) {
    }
}

void OnFatalSignal(int sig) {
    char name[17] = {};
    prctl(PR_GET_NAME, name, 0, 0, 0);
    Write("\n*** fatal signal ");
    Write(sigabbrev_np(sig) ? sigabbrev_np(sig) : "?");
    Write(" in thread \"");
    Write(name);
    Write("\"; its stack:\n");
    void *frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
    // The default action then ends the process as before, so the test still
    // fails as a crash.
    signal(sig, SIG_DFL);
    raise(sig);
}

struct TInstall {
    TInstall() {
        // backtrace() loads its unwinder on first use; not inside the handler.
        void *warm[1];
        backtrace(warm, 1);
        for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
            signal(sig, OnFatalSignal);
    }
} install;

} // namespace
#endif
