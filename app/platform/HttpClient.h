// Plain HTTP GET for the player's short requests (the version page, the usage
// record): synchronous on the calling worker thread, 5000 ms to connect and
// for every read, no redirects, no proxy from the environment, the body taken
// only from a 2xx answer and only up to a bound, and a transfer that a
// shutdown can abort.
#pragma once

#include <QByteArray>

#include <atomic>
#include <cstddef>

namespace platform {

struct THttpResult {
    // The answer was 2xx and its whole body arrived within the bound.
    bool ok = false;
    // The HTTP status, 0 when none arrived.
    long status = 0;
    QByteArray body;
    // The body is the head of a longer one (TLongBody::KeepHead).
    bool cut = false;
};

// What a body longer than the bound gives.
enum class TLongBody {
    // No body, and the result is not ok.
    Refuse,
    // Its first `maxBody` bytes, and the result is ok.
    KeepHead,
};

// Fetches `url` (http only). `abort`, when given, ends the transfer within
// about a second of becoming true, before it starts as well.
THttpResult HttpGet(const QByteArray &url, const std::atomic<bool> *abort = nullptr,
                    size_t maxBody = 64 * 1024, TLongBody longBody = TLongBody::Refuse);

} // namespace platform
