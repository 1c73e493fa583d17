// Subtitle file, character set, track and delay.
#include "QVN_Internal.h"

namespace qvn {

void subtitle_remove_probe(PQVNHandle h) {
    if (!h)
        return;
    auto pad = static_cast<GstPad *>(h->pSubpad);
    if (pad && h->ulSubSynchdId)
        gst_pad_remove_probe(pad, h->ulSubSynchdId);
    h->ulSubSynchdId = 0;
    if (pad)
        gst_object_unref(pad);
    h->pSubpad = nullptr;
}

} // namespace qvn
