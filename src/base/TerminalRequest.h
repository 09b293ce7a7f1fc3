// A terminal's request, read once by the dispatcher: its method, "request_uuid", "hash", the JSON
// object, the terminal's credentials and the peer it came from. The processors, the desk broadcasts
// and the print jobs all take this object; none of them reads the request text again.
//
//   TTerminalRequest request = TTerminalRequest::Parse(text, "10.0.0.7", "kasa-1");
//   request.Method;                  // "CloseDesk"
//   MemberText(request.Json, "id");  // any other member
#pragma once

#include "base/ServerApiResponse.h"

#include <string>

// A terminal's cloud credentials as a request carries them: each member's value text, narrowed to
// the terminals' code page and cut to its column's length (255 characters, "app_ver" 10); an absent
// member is empty.
struct TTerminalCredentials {
    std::string ApiLogin;
    std::string ApiAppKey;
    std::string DeviceID;
    std::string ApplicationType;
    std::string AppVer;

    static TTerminalCredentials Read(const TJson& aRequest);
};

class TTerminalRequest {
public:
    TTerminalRequest() = default;
    // The request of a JSON object that is read already (anything else reads as an empty object);
    // an absent member reads as empty, and so do a "method" that is an object or array and a "hash"
    // that is no text.
    TTerminalRequest(TJson aJson, std::string aIPAddress, std::string aHostName);
    // Reads UTF-8 request text. Throws (a std::exception) when it is no JSON, nested deeper than
    // MaxJsonDepth, no object, or its "method" is missing or an object or array.
    static TTerminalRequest Parse(const std::string& aUtf8Text, std::string aIPAddress, std::string aHostName);

    // "method" as its value text ("CloseDesk").
    std::string Method;
    // "request_uuid": a text as it stands, a number as written; empty when absent or anything else.
    std::string UUID;
    // "hash" when it is a text (HashIsText); empty otherwise.
    std::string Hash;
    bool HashIsText = false;
    TJson Json = TJson::object();
    // The request as it arrived (UTF-8), for the logs; empty for a request built from a JSON object.
    std::string Text;
    TTerminalCredentials Credentials;
    std::string IPAddress;
    std::string HostName;
};
