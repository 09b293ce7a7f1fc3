/*
 * Performs one blocking HTTP request with libcurl and encodes form text for it. HttpExchange sets
 * up a handle from the request, collects the body through the Write callback up to a size limit,
 * and folds transfer errors and error statuses into the result's Error instead of throwing them.
 * The handle and the header list live for one call only; the library's global set-up is the only
 * state shared between calls.
 */
#include "cloud/HttpClient.h"

#include <curl/curl.h>

#include <mutex>

namespace {

void GlobalInit() {
    // Threads may make their first call at the same time; call_once lets one of them initialise
    // libcurl while the others wait.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TSink {
    std::string* Body;
    size_t Max;
    bool TooLarge = false;
};

size_t Write(char* aData, size_t aSize, size_t aCount, void* aUser) {
    auto* sink = static_cast<TSink*>(aUser);
    size_t n = aSize * aCount;
    // Returning fewer bytes than were offered makes libcurl abort the transfer with a write error.
    // TooLarge lets HttpExchange report the limit instead of that general error.
    if (sink->Body->size() + n > sink->Max) {
        sink->TooLarge = true;
        return 0;
    }
    sink->Body->append(aData, n);
    return n;
}

}  // namespace

THttpResult HttpExchange(const THttpRequest& aRequest) {
    GlobalInit();
    THttpResult result;
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.Error = "Cannot create an HTTP client";
        return result;
    }
    TSink sink{&result.Body, aRequest.MaxBodyBytes};
    curl_slist* headers = nullptr;
    for (const auto& h : aRequest.Headers) headers = curl_slist_append(headers, h.c_str());

    curl_easy_setopt(curl, CURLOPT_URL, aRequest.Url.c_str());
    // Keeps libcurl from using signals for its timeouts, which would be unsafe in a process with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, aRequest.FollowRedirects ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (!aRequest.UserAgent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, aRequest.UserAgent.c_str());
    if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (aRequest.ConnectTimeoutMs > 0) curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, aRequest.ConnectTimeoutMs);
    if (aRequest.TotalTimeoutMs > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, aRequest.TotalTimeoutMs);
    if (aRequest.ReadTimeoutMs > 0) {
        // Less than one byte per second over the whole window is silence.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // The option takes whole seconds, so the milliseconds are rounded up: 1500 becomes 2.
        // Rounded down, 500 would become 0 and switch the check off.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, (aRequest.ReadTimeoutMs + 999) / 1000);
    }
    if (!aRequest.CAFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, aRequest.CAFile.c_str());
    if (aRequest.Post) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // The size must be set before COPYPOSTFIELDS, which copies at once; without it libcurl
        // would measure the body with strlen and cut it at a zero byte.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(aRequest.Body.size()));
        curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, aRequest.Body.c_str());
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }

    CURLcode rc = curl_easy_perform(curl);
    // Stays 0 when the transfer failed before a response came.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.Status);
    if (rc != CURLE_OK) {
        result.Error = sink.TooLarge ? "Response larger than " + std::to_string(aRequest.MaxBodyBytes) + " bytes"
                                     : std::string(curl_easy_strerror(rc));
    } else if (result.Status >= 400) {
        result.Error = "HTTP/1.1 " + std::to_string(result.Status);
    } else {
        result.Completed = true;
    }
    // A partial body or the page of an error status is dropped; Status and Error still tell what
    // happened.
    if (!result.Completed) result.Body.clear();
    // libcurl does not copy the header list, so it may be freed only after the transfer.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result;
}

std::string UrlEncode(const std::string& aText) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : aText) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high and low half of the byte pick one digit each: '/' is 0x2F and gives %2F.
            // The loop variable is unsigned so that UTF-8 bytes above 127 do not yield a negative
            // index.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}
