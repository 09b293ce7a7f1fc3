/*
 * Runs an httplib server on a thread of its own, which turns each GET or POST into a record,
 * stores it and lets the current handler answer. The test changes the handler and reads the
 * records from its own thread, so FMutex guards both FHandler and FRequests.
 */
#include "support/CloudStandIn.h"

#include <chrono>

TCloudStandIn::TCloudStandIn() {
    FHandler = [](const TRecordedRequest&, httplib::Response& aResponse) {
        aResponse.set_content(R"({"status":true})", "application/json");
    };
    auto handle = [this](const httplib::Request& aRequest, httplib::Response& aResponse) {
        TRecordedRequest r;
        r.Method = aRequest.method;
        r.Path = aRequest.path;
        auto q = aRequest.target.find('?');
        r.Query = q == std::string::npos ? std::string() : aRequest.target.substr(q + 1);
        r.Body = aRequest.body;
        r.UserAgent = aRequest.get_header_value("User-Agent");
        if (aRequest.method == "POST") {
            std::string body = aRequest.body;
            size_t pos = 0;
            // Splits the body at "&": "a=1&b" gives ("a", "1") and ("b", ""). An empty body gives
            // no fields, and a trailing "&" adds a pair of empty texts.
            while (pos <= body.size() && !body.empty()) {
                size_t amp = body.find('&', pos);
                std::string part = body.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
                size_t eq = part.find('=');
                r.Form.emplace_back(httplib::detail::decode_url(part.substr(0, eq), true),
                                    eq == std::string::npos ? "" : httplib::detail::decode_url(part.substr(eq + 1), true));
                if (amp == std::string::npos) break;
                pos = amp + 1;
            }
        }
        // The handler is copied under the lock but called after it is released. It may therefore
        // call Requests or SetHandler itself, which would deadlock on the held mutex.
        THandler handler;
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FRequests.push_back(r);
            handler = FHandler;
        }
        handler(r, aResponse);
    };
    FServer.Get(".*", handle);
    FServer.Post(".*", handle);
    // Binding before the thread starts means that the port is known by the time the constructor
    // returns.
    FPort = FServer.bind_to_any_port("127.0.0.1");
    FThread = std::thread([this] { FServer.listen_after_bind(); });
    // stop() ends only a server that is running: one stopped before its thread got there would
    // wait in accept for ever.
    while (!FServer.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TCloudStandIn::~TCloudStandIn() {
    // Stopping makes listen_after_bind return; without that the join would not end.
    FServer.stop();
    if (FThread.joinable()) FThread.join();
}

std::string TCloudStandIn::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(FPort) + "/api/v1"; }

void TCloudStandIn::SetHandler(THandler aHandler) {
    std::lock_guard<std::mutex> lock(FMutex);
    FHandler = std::move(aHandler);
}

void TCloudStandIn::Answer(int aStatus, const std::string& aBody) {
    // Status and body are captured by value, because the handler is used long after this call has
    // returned.
    SetHandler([aStatus, aBody](const TRecordedRequest&, httplib::Response& aResponse) {
        aResponse.status = aStatus;
        aResponse.set_content(aBody, "application/json");
    });
}

std::vector<TRecordedRequest> TCloudStandIn::Requests() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FRequests;
}

size_t TCloudStandIn::RequestCount() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FRequests.size();
}

void TCloudStandIn::ClearRequests() {
    std::lock_guard<std::mutex> lock(FMutex);
    FRequests.clear();
}
