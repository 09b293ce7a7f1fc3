// Base of every command processor, terminal or cloud.
#pragma once

#include "base/ServerApiResponse.h"

#include <memory>
#include <string>

class TMethodProcessor {
public:
    explicit TMethodProcessor(std::string aCommand);
    TMethodProcessor(std::string aMethod, std::string aIPAddress, std::string aHostName, std::string aCommand);
    virtual ~TMethodProcessor() = default;

    TServerAPIResponse* GetResponse() { return Response.get(); }
    // Creates a fresh empty response and answers false; every processor calls it first.
    virtual bool Execute();
    // Hands the response over to the caller.
    std::unique_ptr<TServerAPIResponse> TakeResponse() { return std::move(Response); }

    std::string Method;
    std::string IPAddress;
    std::string HostName;
    std::string Command;  // the whole request text, UTF-8

protected:
    std::unique_ptr<TServerAPIResponse> Response;
};
