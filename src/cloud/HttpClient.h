// One blocking HTTP(S) exchange over libcurl: a fresh handle per call, TLS verified.
#pragma once

#include <string>
#include <vector>

struct THttpRequest {
    std::string Url;
    bool Post = false;
    std::string Body;                   // sent as is for a POST
    std::vector<std::string> Headers;   // "Name: value"
    std::string UserAgent;
    long ConnectTimeoutMs = 0;          // 0: libcurl's default
    long ReadTimeoutMs = 0;             // silence while transferring that ends the call; 0: none
    long TotalTimeoutMs = 0;            // 0: none
    bool FollowRedirects = true;
    size_t MaxBodyBytes = 256u * 1024u * 1024u;
    std::string CAFile;                 // a CA bundle to trust instead of the system's; empty: system's
};

struct THttpResult {
    bool Completed = false;  // a response with a status below 400 was received whole
    long Status = 0;
    std::string Body;
    std::string Error;       // why it did not complete
};

THttpResult HttpExchange(const THttpRequest& aRequest);

// Percent-encoding of one form-field name or value.
std::string UrlEncode(const std::string& aText);
