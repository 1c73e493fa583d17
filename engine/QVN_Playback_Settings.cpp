// Player settings and video output.
#include "QVN_Internal.h"

extern "C" {

QVN_API void qvn_init_volume(PQVNHandle h, double volume) { h->dVolume = volume; }

} // extern "C"
