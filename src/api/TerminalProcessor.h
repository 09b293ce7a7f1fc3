// Base of the processors of terminal requests: each runs one request that the dispatcher has read
// (TerminalRequest.h), checks the terminal that sent it against the stored terminal records once,
// and builds the answer.
#pragma once

#include "base/ServerApiResponse.h"
#include "base/TerminalRequest.h"
#include "store/ClientsClasses.h"

#include <memory>
#include <string>

class TRestaurantScope;

class TTerminalProcessor {
  public:
    // aRequest outlives the processor.
    explicit TTerminalProcessor(const TTerminalRequest& aRequest);
    virtual ~TTerminalProcessor() = default;

    // Creates a fresh empty response and answers false; every processor calls it first.
    virtual bool Execute();
    TServerAPIResponse* GetResponse() { return Response.get(); }
    // Hands the response over to the caller.
    std::unique_ptr<TServerAPIResponse> TakeResponse() { return std::move(Response); }

  protected:
    // The terminal is known: well-formed credentials ("BAR" type, login, application key, device)
    // that match a stored terminal record, online and offline. Offline the record may be found in
    // another restaurant's file, which the shared connection then moves to. Otherwise the response
    // gets error 1002 and the answer is false.
    bool CheckClient();
    // Error 1002 "Unknown input data".
    void SetUnknownInputData();
    // The restaurant scope the request runs in (the dispatcher's).
    static TRestaurantScope& Scope();

    const TTerminalRequest& TerminalRequest;
    const std::string& Method;
    const TJson& Request;  // the request's JSON object
    const std::string& IPAddress;
    const std::string& HostName;
    // The request's credentials, address and host name; CheckClient reads its stored record.
    TClient Client;
    std::unique_ptr<TServerAPIResponse> Response;
};
