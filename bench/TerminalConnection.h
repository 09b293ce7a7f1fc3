// One terminal's connection for the load generator: a non-blocking socket from its own loopback
// address, speaking the terminal protocol over plain TCP (answers are whole JSON objects back to
// back, Windows-1250) or over WebSocket (one text message per answer; broadcasts are skipped).
#pragma once

#include "net/RequestFramer.h"
#include "WebSocketFrames.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

// The answer that broadcasts carry as their request_uuid; never one of ours.
inline constexpr const char* BroadcastUuid = "abeec2c5-0e66-4442-936f-f55b0297fe19";

class EConnectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TTerminalConnection {
public:
    // Connects (blocking, with the WebSocket handshake) and then turns the socket non-blocking.
    TTerminalConnection(const std::string& aSource, const std::string& aHost, int aPort, bool aWebSocket);
    ~TTerminalConnection();
    TTerminalConnection(const TTerminalConnection&) = delete;
    TTerminalConnection& operator=(const TTerminalConnection&) = delete;

    int Fd() const { return FFd; }
    bool WebSocket() const { return FWebSocket; }

    // Queues a request (UTF-8 text) and writes what the socket takes now.
    void Send(const std::string& aRequest);
    // Writes more of what is queued; true when nothing is left.
    bool Flush();
    bool Pending() const { return FOutOffset < FOut.size(); }
    // Reads what the socket has; throws EConnectionError when the server closed it.
    void Receive();
    // The next whole answer received (raw bytes: Windows-1250 on TCP, UTF-8 on WebSocket), or nothing.
    std::optional<std::string> NextAnswer();
    // WebSocket: the next broadcast received (answers are skipped), or nothing.
    std::optional<std::string> NextBroadcast();
    // WebSocket: the last aCount broadcasts that NextAnswer skips are kept (see KeptBroadcasts).
    void KeepSkippedBroadcasts(size_t aCount) { FKeepBroadcasts = aCount; }
    const std::vector<std::string>& KeptBroadcasts() const { return FKeptBroadcasts; }

    // Blocking round trip for the set-up: sends and waits for the answer, given back in UTF-8.
    std::string Call(const std::string& aRequest, int aTimeoutMs = 30000);

private:
    // The next text message that is (aBroadcast) or is not a broadcast; the others are dropped.
    std::optional<std::string> NextMessage(bool aBroadcast);

    int FFd = -1;
    bool FWebSocket = false;
    std::string FOut;
    size_t FOutOffset = 0;
    TRequestFramer FFramer{SIZE_MAX};
    TWebSocketReader FReader;
    size_t FKeepBroadcasts = 0;
    std::vector<std::string> FKeptBroadcasts;
};

}  // namespace bench
