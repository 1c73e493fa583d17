// Runs one test program (the rest of the command line) and passes on its end,
// except that a program that ended with 0 before its test run finished counts
// as failed: a test that calls exit(0) or _exit(0) half-way (a signal handler
// gone wrong, a stray quit) would otherwise be taken for a pass.
//
// GoogleTest creates the file named by TEST_PREMATURE_EXIT_FILE when its run
// starts and removes it when the run has finished; the file is made here
// before the program starts, so it is also left behind by a program that
// never reached its test run.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

pid_t g_child = 0;

// A request to stop (ctest's, a user's) goes on to the program.
void pass_on(int sig) {
    if (g_child > 0)
        kill(g_child, sig);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s test-program [arguments...]\n", argv[0]);
        return 2;
    }
    const char *tmp = std::getenv("TMPDIR");
    std::string marker = std::string(tmp && *tmp ? tmp : "/tmp") + "/gtest-run-XXXXXX";
    const int fd = mkstemp(marker.data());
    if (fd < 0) {
        std::perror("mkstemp");
        return 2;
    }
    close(fd);

    // Caught signals go back to their defaults in the program at exec.
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        std::signal(sig, pass_on);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
        // ctest ends a test that runs out of time by killing this process;
        // the program must not run on without it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        setenv("TEST_PREMATURE_EXIT_FILE", marker.c_str(), 1);
        execv(argv[1], argv + 1);
        std::perror(argv[1]);
        _exit(127);
    }
    g_child = child;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    const bool unfinished = access(marker.c_str(), F_OK) == 0;
    unlink(marker.c_str());

    if (WIFSIGNALED(status)) {
        // End the same way, so ctest names the signal.
        const int sig = WTERMSIG(status);
        std::signal(sig, SIG_DFL);
        raise(sig);
        return 128 + sig;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    if (code == 0 && unfinished) {
        std::fprintf(stderr, "\n%s ended with 0 before its test run finished: counted as failed\n",
                     argv[1]);
        return 1;
    }
    return code;
}
