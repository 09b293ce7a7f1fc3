// The little of RFC 6455 the load generator and the baseline server need: the handshake texts and
// single text frames (a client masks what it sends, a server does not).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace bench {

// The upgrade request a client sends for ws://aHost:aPort/.
std::string WebSocketUpgradeRequest(const std::string& aHost, int aPort);
// The 101 answer to an upgrade request whose Sec-WebSocket-Key is aKey.
std::string WebSocketUpgradeAnswer(const std::string& aKey);
// The value of aName in an HTTP header block ("" when absent; the name is matched in any case).
std::string HeaderValue(const std::string& aHeaders, const std::string& aName);

// One frame with FIN set; masked when aMasked (client to server).
std::string WebSocketFrame(uint8_t aOpcode, const std::string& aPayload, bool aMasked);

struct TWebSocketFrame {
    bool Final = true;
    uint8_t Opcode = 0;
    std::string Payload;  // unmasked
};

// Takes one whole frame off the front of aBuffer, or nothing while it is incomplete. aOffset is
// where the unread part of aBuffer starts; it moves past the frame.
std::optional<TWebSocketFrame> TakeWebSocketFrame(const std::string& aBuffer, size_t& aOffset);

// Collects frames into messages: answers a whole text or binary message, a control frame as it
// comes, or nothing while a fragmented message is unfinished.
class TWebSocketReader {
public:
    void Append(const char* aData, size_t aSize) { FBuffer.append(aData, aSize); }
    std::optional<TWebSocketFrame> Next();

private:
    std::string FBuffer;
    size_t FOffset = 0;
    std::optional<TWebSocketFrame> FPartial;
};

}  // namespace bench
