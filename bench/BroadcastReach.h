// How long a desk change takes to reach every connected WebSocket terminal: N terminals connect
// over WebSocket and only listen; another terminal, over TCP, creates a desk K times, and each
// listener's receipt of the broadcast is timed from the moment the request was sent.
#pragma once

#include <string>

namespace bench {

struct TBroadcastOptions {
    std::string Host = "127.0.0.1";
    int SetupPort = 0;       // the server's TCP request port: the terminal that changes the desks
    int WebSocketPort = 0;   // the listeners
    int Terminals = 1000;
    int Changes = 20;
    std::string Hash, Login, AppKey;
    int ServerPid = 0;       // when set: the server's memory with every listener connected
};

struct TBroadcastResult {
    long Delivered = 0;      // broadcasts received, one per listener and change at most
    long Missing = 0;        // ... not received within 10 s of their change
    double P50Ms = 0, P99Ms = 0, MaxMs = 0;
    double ConnectSeconds = 0;
    long ServerRssKb = -1;   // every listener connected, before the first change
    long ServerPeakKb = -1;  // from the first connection to the last broadcast
};

TBroadcastResult RunBroadcastReach(const TBroadcastOptions& aOptions);

}  // namespace bench
