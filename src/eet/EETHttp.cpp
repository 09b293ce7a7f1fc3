/*
 * Performs one blocking HTTPS POST with libcurl and gives connecting, sending and receiving a time
 * limit each. Two callbacks share a TTransfer on the caller's stack to follow the phases: Prereq
 * starts the send clock, and Progress finds the current phase and stops the transfer when its
 * limit is passed. WriteBody collects the answer in the same structure. Transport failures become
 * exceptions, but an HTTP error status does not: it is returned with its body.
 */
#include "eet/EETHttp.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

// State of one request. The times mean nothing until Started is set, and the steady clock keeps
// them free of changes to the system time.
struct TTransfer {
    TEETHttpTimeouts Timeouts;
    TEETHttpAnswer Answer;
    bool Started = false;
    bool Sent = false;
    Clock::time_point SendStart;
    Clock::time_point LastActivity;
    curl_off_t LastReceived = 0;
    bool TimedOut = false;
};

// Called once per received piece, which has no closing zero. Returning any other count than the
// one given makes libcurl fail the transfer.
size_t WriteBody(char* aData, size_t aSize, size_t aCount, void* aUser) {
    static_cast<TTransfer*>(aUser)->Answer.Body.append(aData, aSize * aCount);
    return aSize * aCount;
}

long long MsSince(Clock::time_point aFrom) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - aFrom).count();
}

// Called often during the transfer: enforces the send and receive time-outs once connected.
int Progress(void* aUser, curl_off_t, curl_off_t aReceived, curl_off_t aUploadTotal, curl_off_t aUploaded) {
    auto* t = static_cast<TTransfer*>(aUser);
    // While connecting, SendStart is still the clock's epoch and would look long expired;
    // CURLOPT_CONNECTTIMEOUT_MS covers this phase.
    if (!t->Started) return 0;
    bool sending = aUploadTotal > 0 && aUploaded < aUploadTotal;
    if (sending) {
        // Measured over the whole upload, so a slow one is stopped even while bytes still move.
        if (MsSince(t->SendStart) > t->Timeouts.Send) t->TimedOut = true;
    } else {
        // Restarts the idle clock once the request has left. Without this a send of 2500 ms would
        // leave only 500 ms of a 3000 ms receive limit.
        if (!t->Sent) {
            t->Sent = true;
            t->LastActivity = Clock::now();
        }
        if (aReceived != t->LastReceived) {
            t->LastReceived = aReceived;
            t->LastActivity = Clock::now();
        }
        if (MsSince(t->LastActivity) > t->Timeouts.Receive) t->TimedOut = true;
    }
    // A nonzero result makes libcurl abort; TimedOut later tells why.
    return t->TimedOut ? 1 : 0;
}

// Marks the moment the connection stands: the send phase starts.
int Prereq(void* aUser, char*, char*, int, int) {
    auto* t = static_cast<TTransfer*>(aUser);
    t->Started = true;
    t->SendStart = t->LastActivity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

struct CurlFree {
    void operator()(CURL* p) const { curl_easy_cleanup(p); }
};
struct ListFree {
    void operator()(curl_slist* p) const { curl_slist_free_all(p); }
};

} // namespace

TEETHttpAnswer EETHttpPost(const std::string& aURL, const std::string& aBody, const std::string& aSoapAction,
                           const TEETHttpTimeouts& aTimeouts, const std::string& aCAFile) {
    // The global initialisation must run once per process, also when several threads send at the
    // same moment.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) throw std::runtime_error("curl_easy_init");
    curl_slist* list = nullptr;
    list = curl_slist_append(list, "Content-Type: text/xml; charset=utf-8");
    list = curl_slist_append(list, ("SOAPAction: \"" + aSoapAction + "\"").c_str());
    // An empty Expect header stops libcurl from asking for "100 Continue" and waiting before it
    // sends a larger body.
    list = curl_slist_append(list, "Expect:");
    std::unique_ptr<curl_slist, ListFree> headers(list);

    TTransfer transfer;
    transfer.Timeouts = aTimeouts;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, aURL.c_str());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl keeps only the pointer, so aBody, like the header list and transfer, must live until
    // curl_easy_perform returns.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, aBody.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(aBody.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    // Keeps libcurl from using signals for time-outs, which is needed in a program with threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(aTimeouts.Connect));
    // The whole exchange never outlasts the three time-outs together.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(aTimeouts.Connect) + aTimeouts.Send + aTimeouts.Receive);
    curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, Prereq);
    curl_easy_setopt(c, CURLOPT_PREREQDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    // Progress calls are off by default; without this line the send and receive limits would not
    // work.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    if (!aCAFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, aCAFile.c_str());

    CURLcode rc = curl_easy_perform(c);
    // The own abort and libcurl's connect or total limit (8000 ms with the default time-outs) give
    // the same time-out text.
    if (rc != CURLE_OK) {
        if (transfer.TimedOut || rc == CURLE_OPERATION_TIMEDOUT)
            throw std::runtime_error("Vypršel časový limit spojení s EET (" + aURL + ")");
        throw std::runtime_error(std::string(curl_easy_strerror(rc)) + " (" + aURL + ")");
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &transfer.Answer.Status);
    return transfer.Answer;
}
