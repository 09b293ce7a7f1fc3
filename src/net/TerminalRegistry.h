// The terminals connected now, for the status report: the transport notes each connection, each
// request and each disconnection; the status endpoint reads a copy from its own thread.
#pragma once

#include "base/DateTime.h"

#include <cstdint>
#include <string>
#include <vector>

struct TTerminalConnection {
    std::string Address;
    std::string Channel; // "tcp", "websocket" or "broadcast"
    TDateTime ConnectedAt = 0;
    TDateTime LastRequest = 0; // 0: none yet
    std::string Restaurant;    // the hash of its last request
};

class TTerminalRegistry {
  public:
    // aKey identifies the connection (its socket) while it is open.
    void Connected(const void* aKey, const std::string& aAddress, const char* aChannel);
    void Requested(const void* aKey, const std::string& aRequest);
    void Disconnected(const void* aKey);
    std::vector<TTerminalConnection> Snapshot() const;
};

// The process-wide registry.
TTerminalRegistry& GetTerminalRegistry();

// The value of the member "hash" of a request text when it is a plain restaurant hash, else "".
std::string RequestRestaurantHash(const std::string& aRequest);
