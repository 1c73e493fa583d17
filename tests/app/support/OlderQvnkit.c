/* An engine library of an older build: it starts, reports its version and
   stops, but has none of the playback entry points the player binds by name. */
#include "qvnkit.h"

static TQVNHandle handle;

PQVNHandle qvn_init(void) { return &handle; }

int32_t qvn_version(PQVNHandle h) {
    h->stVersion.nMajor = 0;
    h->stVersion.nMinor = 9;
    h->stVersion.nMicro = 1;
    return 1;
}

void qvn_quit_main_loop(PQVNHandle h) { (void)h; }

void qvn_close(PQVNHandle h) { (void)h; }
