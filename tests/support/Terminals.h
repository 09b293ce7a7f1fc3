// Terminal-side clients: plain sockets bound to their own loopback address (127.0.0.2, 127.0.0.3,
// ...) so that the server tells the terminals apart by address (broadcasts skip the sender's
// address). Every wait is bounded; a failed wait throws.
#pragma once

#include "net/RequestFramer.h"

#include <cstdint>
#include <optional>
#include <string>

constexpr int WaitMs = 10000;

// A TCP connection to 127.0.0.1:aPort from aSourceAddress. A small aReceiveBuffer makes a terminal
// that does not read fill up quickly.
class TTcpTerminal {
public:
    TTcpTerminal(const std::string& aSourceAddress, uint16_t aPort, int aReceiveBuffer = 0);
    // From 127.0.0.1.
    explicit TTcpTerminal(uint16_t aPort) : TTcpTerminal("127.0.0.1", aPort) {}
    ~TTcpTerminal();
    TTcpTerminal(const TTcpTerminal&) = delete;
    TTcpTerminal& operator=(const TTcpTerminal&) = delete;

    void Send(const std::string& aBytes);
    // Sends a request (UTF-8, as the terminals send it) and answers the next whole object, read
    // as Windows-1250 (the wire code page) and given back in UTF-8.
    std::string Request(const std::string& aRequest);
    // The next whole JSON object of the stream.
    std::string ReadObject(int aTimeoutMs = WaitMs);
    // The next whole JSON object, or nothing when none is complete within the time.
    std::optional<std::string> TryReadObject(int aTimeoutMs);
    // True when the server closes the connection within the time.
    bool WaitClosed(int aTimeoutMs = WaitMs);
    void Close();
    // Closes with a reset instead of an orderly end, as a crashed or unplugged terminal does.
    void Reset();
    int Fd() const { return FFd; }

private:
    // Adds what arrives to FStream; false on time-out, throws when the peer closed.
    bool ReadSome(int aTimeoutMs);

    int FFd = -1;
    TRequestFramer FStream{SIZE_MAX};  // the server's answers, cut into objects
};

// A WebSocket connection to ws://127.0.0.1:aPort/ from aSourceAddress.
class TWebSocketTerminal {
public:
    TWebSocketTerminal(const std::string& aSourceAddress, uint16_t aPort, int aReceiveBuffer = 0);

    enum Opcode : uint8_t { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };
    struct TMessage {
        uint8_t Opcode = 0;
        std::string Payload;
    };

    void SendText(const std::string& aText) { SendFrame(Text, aText); }
    void SendFrame(uint8_t aOpcode, const std::string& aPayload, bool aFinal = true);
    // The head of a frame of aSize payload bytes, masked with FrameMask: payload byte i goes on the
    // wire as byte ^ FrameMask[i % 4]. For payloads streamed straight to Fd().
    static std::string FrameHead(uint8_t aOpcode, uint64_t aSize, bool aFinal = true);
    static constexpr char FrameMask[4] = {0x11, 0x22, 0x33, 0x44};
    int Fd() const { return FTcp.Fd(); }
    // The next whole message (fragments joined); pings are answered on the way.
    TMessage Receive(int aTimeoutMs = WaitMs);
    // The next text message; throws on anything else.
    std::string ReceiveText(int aTimeoutMs = WaitMs);
    // Something of a message has arrived (or arrives within the time) and can be received.
    bool Readable(int aTimeoutMs = 0);
    bool WaitClosed(int aTimeoutMs = WaitMs) { return FTcp.WaitClosed(aTimeoutMs); }

private:
    std::string ReadExactly(size_t aSize, int aTimeoutMs);

    TTcpTerminal FTcp;
    std::string FPending;
};

// A port that was free a moment ago on 127.0.0.1.
uint16_t FreeLoopbackPort();
