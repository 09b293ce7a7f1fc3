/*
 * Turns a terminal's JSON text into an object whose common members are already extracted. Parse is
 * the strict way in and throws on bad input; it then hands the object to the constructor, which is
 * lenient and leaves unusable members empty. Strings and JSON are moved along, not copied, except
 * the request text.
 */
#include "base/TerminalRequest.h"

#include "base/CodePage.h"
#include "base/JsonText.h"
#include "base/JsonValues.h"

#include <stdexcept>

namespace {

std::string RequestUUID(const TJson& aRequest) {
    auto it = aRequest.find("request_uuid");
    if (it == aRequest.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    // The number 17 becomes the text "17".
    if (it->is_number()) return it->dump();
    return {};
}

}  // namespace

TTerminalCredentials TTerminalCredentials::Read(const TJson& aRequest) {
    TTerminalCredentials credentials;
    credentials.ApiLogin = TextN(MemberText(aRequest, "api_login"), 255);
    credentials.ApiAppKey = TextN(MemberText(aRequest, "api_app_key"), 255);
    credentials.DeviceID = TextN(MemberText(aRequest, "device_id"), 255);
    credentials.ApplicationType = TextN(MemberText(aRequest, "application_type"), 255);
    credentials.AppVer = TextN(MemberText(aRequest, "app_ver"), 10);
    return credentials;
}

// Json is filled in the initializer list, since the body reads all the other members from it.
TTerminalRequest::TTerminalRequest(TJson aJson, std::string aIPAddress, std::string aHostName)
    : Json(aJson.is_object() ? std::move(aJson) : TJson::object()),
      IPAddress(std::move(aIPAddress)),
      HostName(std::move(aHostName)) {
    if (auto method = Json.find("method"); method != Json.end() && !method->is_structured())
        Method = JsonValueText(*method);
    UUID = RequestUUID(Json);
    if (auto hash = Json.find("hash"); hash != Json.end() && hash->is_string()) {
        Hash = hash->get<std::string>();
        HashIsText = true;
    }
    Credentials = TTerminalCredentials::Read(Json);
}

TTerminalRequest TTerminalRequest::Parse(const std::string& aUtf8Text, std::string aIPAddress,
                                         std::string aHostName) {
    TJson json = ParseJsonText(aUtf8Text);
    if (!json.is_object()) throw std::runtime_error("The request is not a JSON object");
    // at() throws when "method" is absent. Both checks must come before the constructor, which
    // would accept such a request with an empty Method.
    if (json.at("method").is_structured()) throw std::runtime_error("Member \"method\" is not a value");
    TTerminalRequest request(std::move(json), std::move(aIPAddress), std::move(aHostName));
    request.Text = aUtf8Text;
    return request;
}
