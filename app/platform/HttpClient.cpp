/*
 * Runs one blocking libcurl GET per call, with a TTransfer shared by the two callbacks: OnBody
 * keeps the body within the bound and OnProgress polls the abort flag. Either callback stops curl
 * through its return value, and HttpGet then uses headKept to tell a stop that kept a head from a
 * failure.
 */
#include "HttpClient.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace platform {

namespace {

constexpr long cTimeoutMs = 5000;

struct TTransfer {
    CURL *curl;
    const std::atomic<bool> *abort;
    size_t maxBody;
    TLongBody longBody;
    QByteArray body;
    // The head of a longer body was kept, and the transfer ended there.
    bool headKept = false;
};

size_t OnBody(char *data, size_t size, size_t count, void *user) {
    auto *t = static_cast<TTransfer *>(user);
    const size_t bytes = size * count;
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    // Anything but a 2xx body, or more than the bound, ends the transfer.
    if (status < 200 || status > 299)
        return 0;
    // Worked bound: maxBody 65536 with 60000 bytes held and 16384 arriving gives 76384 > 65536;
    // KeepHead appends the 5536 that fit, and returning 0 ends curl with a write error.
    if (t->body.size() + bytes > t->maxBody) {
        if (t->longBody == TLongBody::KeepHead) {
            t->body.append(data, static_cast<qsizetype>(t->maxBody - t->body.size()));
            t->headKept = true;
        }
        return 0;
    }
    t->body.append(data, static_cast<qsizetype>(bytes));
    return bytes;
}

int OnProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto *t = static_cast<TTransfer *>(user);
    // A nonzero return makes curl abort the transfer; curl calls this about once a second even
    // while no data moves.
    return t->abort && t->abort->load(std::memory_order_acquire) ? 1 : 0;
}

} // namespace

THttpResult HttpGet(const QByteArray &url, const std::atomic<bool> *abort, size_t maxBody,
                    TLongBody longBody) {
    static std::once_flag global;
    // Global set-up must come before any handle and only once, so call_once guards it across
    // threads.
    std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    THttpResult result;
    if (abort && abort->load(std::memory_order_acquire))
        return result;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl)
        return result;
    TTransfer transfer{curl.get(), abort, maxBody, longBody, {}};
    CURL *c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // An empty proxy also ignores the environment's proxy variables.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, cTimeoutMs);
    // A read that brings nothing for 5 s ends the transfer.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, cTimeoutMs / 1000);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    // Progress must be switched on, or the abort callback is never called.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode code = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
    // A write error counts as complete only when OnBody stopped after keeping a head; a non-2xx
    // answer or a refused long body also ends in a write error and leaves ok false.
    const bool complete = code == CURLE_OK || (code == CURLE_WRITE_ERROR && transfer.headKept);
    result.ok = complete && result.status >= 200 && result.status <= 299;
    if (result.ok) {
        result.body = std::move(transfer.body);
        result.cut = transfer.headKept;
    }
    return result;
}

} // namespace platform
