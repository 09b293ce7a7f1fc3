/*
 * Plays one waiter terminal: a request carries the credentials and a fresh request_uuid, and its
 * answer comes back parsed. Over TCP, answers and broadcasts have separate connections; over
 * WebSocket they share one, so Request tells them apart by request_uuid. What is not the answer
 * goes through Keep, which throws unless it is a broadcast and otherwise updates the public
 * counters and desk contents.
 */
#include "DayTerminal.h"

#include "base/CodePage.h"
#include "support/ServerProcess.h"

#include <stdexcept>

std::string TextMember(const TJson& aObject, const char* aName) {
    auto it = aObject.find(aName);
    if (it == aObject.end() || !it->is_string())
        throw std::runtime_error(std::string("no text \"") + aName + "\" in " + aObject.dump());
    return it->get<std::string>();
}

TDayTerminal::TDayTerminal(int aIndex, bool aWebSocket, const TDayPorts& aPorts, TJson aCredentials)
    : FIndex(aIndex), FWebSocket(aWebSocket), FCredentials(std::move(aCredentials)) {
    if (FWebSocket) {
        FWs = ConnectWhenListening<TWebSocketTerminal>(Address(), aPorts.WebSocket);
    } else {
        FTcp = ConnectWhenListening<TTcpTerminal>(Address(), aPorts.Tcp);
        FBroadcast = ConnectWhenListening<TTcpTerminal>(Address(), aPorts.Broadcast);
    }
}

std::string TDayTerminal::Address() const { return "127.0.0." + std::to_string(2 + FIndex); }

TJson TDayTerminal::Request(const std::string& aMethod, const TJson& aMembers) {
    TJson request = {{"method", aMethod}};
    for (const auto& [name, value] : FCredentials.items()) request[name] = value;
    // Written after the credentials, so a member of the same name replaces the credential.
    for (const auto& [name, value] : aMembers.items()) request[name] = value;
    const std::string uuid = "t" + std::to_string(FIndex) + "-" + std::to_string(++FNext);
    request["request_uuid"] = uuid;
    const std::string text = request.dump();
    if (!FWebSocket) {
        Drain();
        return TJson::parse(FTcp->Request(text));
    }
    FWs->SendText(text);
    for (;;) {
        std::string message = FWs->ReceiveText(30000);
        TJson parsed = TJson::parse(message);
        if (parsed.value("request_uuid", "") == uuid) return parsed;
        Keep(message);
    }
}

void TDayTerminal::Drain(int aTimeoutMs) {
    int wait = aTimeoutMs;
    if (FWebSocket) {
        while (FWs->Readable(wait)) {
            Keep(FWs->ReceiveText(30000));
            // Only the first read may wait; after it the loop takes just what is already there.
            wait = 0;
        }
    } else {
        while (auto object = FBroadcast->TryReadObject(wait)) {
            // TCP broadcasts come in the ANSI code page, while Keep parses and stores UTF-8.
            Keep(AnsiToUtf8(*object));
            wait = 0;
        }
    }
}

void TDayTerminal::Keep(const std::string& aText) {
    TJson message = TJson::parse(aText);
    if (message.value("request_uuid", "") != BroadcastUuid)
        throw std::runtime_error("terminal " + std::to_string(FIndex) + " got a stray message: " + aText);
    ++Broadcasts;
    Received.push_back(aText);
    if (!message.contains("desk_id")) return; // the desk list
    // Each broadcast has the same uuid, so it says nothing about the desk.
    message.erase("request_uuid");
    const std::string desk = message["desk_id"];
    LastDesk[desk] = std::move(message);
}
