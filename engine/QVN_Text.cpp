#include "QVN_Internal.h"

namespace qvn {

void copy_name(char (&slot)[QVN_NAME_SIZE], const char *text) {
    if (!text) {
        slot[0] = '\0';
        return;
    }
    size_t n = strnlen(text, QVN_NAME_SIZE);
    if (n >= QVN_NAME_SIZE) {
        // Too long: cut so that no UTF-8 sequence is split.
        n = QVN_NAME_SIZE - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(slot, text, n);
    slot[n] = '\0';
}

} // namespace qvn
