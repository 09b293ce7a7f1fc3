// One waiter terminal of the restaurant day: requests over TCP (with a second connection to the
// broadcast port) or over WebSocket, from its own loopback address; it keeps the broadcasts it
// receives, the last desk content per desk.
#pragma once

#include "base/ServerApiResponse.h"
#include "support/Terminals.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// A text member of an answer, or an exception that shows the object.
std::string TextMember(const TJson& aObject, const char* aName);

// The fixed request_uuid of the broadcasts.
inline const std::string BroadcastUuid = "abeec2c5-0e66-4442-936f-f55b0297fe19";

struct TDayPorts {
    uint16_t Tcp = 0, WebSocket = 0, Broadcast = 0;
};

class TDayTerminal {
  public:
    // aCredentials: the members every request carries (credentials and "hash").
    TDayTerminal(int aIndex, bool aWebSocket, const TDayPorts& aPorts, TJson aCredentials);

    int Index() const { return FIndex; }
    bool IsWebSocket() const { return FWebSocket; }
    std::string Address() const;
    const TJson& Credentials() const { return FCredentials; }

    // Sends the method with the credentials and aMembers; answers the parsed answer (broadcasts
    // that arrive meanwhile are kept).
    TJson Request(const std::string& aMethod, const TJson& aMembers = TJson::object());
    // Reads the broadcasts that have arrived; waits up to aTimeoutMs for the first one.
    void Drain(int aTimeoutMs = 0);

    // The last desk-content broadcast per desk id, without its request_uuid.
    std::map<std::string, TJson> LastDesk;
    int Broadcasts = 0;
    // Every broadcast as it arrived (UTF-8).
    std::vector<std::string> Received;

  private:
    void Keep(const std::string& aText);

    int FIndex;
    bool FWebSocket;
    TJson FCredentials;
    int FNext = 0;
    std::unique_ptr<TTcpTerminal> FTcp, FBroadcast;
    std::unique_ptr<TWebSocketTerminal> FWs;
};
