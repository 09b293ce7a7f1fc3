// An in-test stand-in of the cloud API on a free loopback port: records every request and answers
// with what the test put in place.
#pragma once

#include <httplib.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct TRecordedRequest {
    std::string Method;
    std::string Path;                              // without the query
    std::string Query;                             // the raw query text after "?"
    std::vector<std::pair<std::string, std::string>> Form;  // decoded form fields in order
    std::string Body;
    std::string UserAgent;
};

class TCloudStandIn {
public:
    using THandler = std::function<void(const TRecordedRequest&, httplib::Response&)>;

    TCloudStandIn();
    ~TCloudStandIn();

    int Port() const { return FPort; }
    // "http://127.0.0.1:<port>/api/v1"
    std::string BaseUrl() const;
    // Answers every request below /api/v1 with the handler.
    void SetHandler(THandler aHandler);
    // Answers every request with this status and body.
    void Answer(int aStatus, const std::string& aBody);

    std::vector<TRecordedRequest> Requests() const;
    size_t RequestCount() const;
    void ClearRequests();

private:
    httplib::Server FServer;
    std::thread FThread;
    int FPort = 0;
    mutable std::mutex FMutex;
    std::vector<TRecordedRequest> FRequests;
    THandler FHandler;
};
