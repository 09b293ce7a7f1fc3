// One SOAP call over HTTPS to the EET service (libcurl, blocking on the caller's thread).
#pragma once

#include <string>

struct TEETHttpTimeouts {
    int Connect = 2000; // ms to establish the connection (TCP and TLS)
    int Send = 3000;    // ms for the request to leave
    int Receive = 3000; // ms without a received byte while waiting for and reading the answer
};

struct TEETHttpAnswer {
    long Status = 0;
    std::string Body;
};

// POSTs aBody as text/xml with the given SOAP action. The server's certificate is verified against
// aCAFile, or the system's certificate store when aCAFile is empty. Throws std::runtime_error on a
// transport failure or time-out.
TEETHttpAnswer EETHttpPost(const std::string& aURL, const std::string& aBody, const std::string& aSoapAction,
                           const TEETHttpTimeouts& aTimeouts, const std::string& aCAFile);
