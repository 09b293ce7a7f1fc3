// Talking to the cloud stand-in as the server does: GETs and form POSTs below /api/v1.
#pragma once

#include "support/CloudSimProcess.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

using TJson = nlohmann::ordered_json;
using TFields = std::vector<std::pair<std::string, std::string>>;

// Percent-encodes names and values byte by byte and joins the pairs with "&". The pairs a = "1 2"
// and b = "ř" give a=1%202&b=%C5%99: a space becomes %20, not "+", and a UTF-8 character gives one
// escape per byte.
inline std::string FormEncode(const TFields& aFields) {
    auto encode = [](const std::string& s) {
        static const char* hex = "0123456789ABCDEF";
        std::string out;
        // The bytes must be unsigned: a negative char is not a valid argument for isalnum, and its
        // shifted value would index outside the hex digits.
        for (unsigned char c : s) {
            if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
                out += static_cast<char>(c);
            else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
        return out;
    };
    std::string body;
    for (const auto& [name, value] : aFields)
        body += (body.empty() ? "" : "&") + encode(name) + "=" + encode(value);
    return body;
}

// The Raw calls hand back the HTTP result for tests that look at the status; the others pass it
// through Parse and give JSON only.
class TSimClient {
  public:
    explicit TSimClient(const TCloudSimProcess& aSim) : FClient(aSim.Host(), aSim.Port()) {
        FClient.set_read_timeout(15, 0);
        FClient.set_connection_timeout(5, 0);
    }

    // The raw exchange; aPath is below the host ("/api/v1/...").
    httplib::Result RawGet(const std::string& aPath) { return FClient.Get(aPath.c_str()); }
    httplib::Result RawPost(const std::string& aPath, const TFields& aFields) {
        return FClient.Post(aPath.c_str(), FormEncode(aFields), "application/x-www-form-urlencoded");
    }

    // The API's answer parsed; an HTTP failure or a non-JSON body gives a discarded value.
    TJson Get(const std::string& aPath) { return Parse(RawGet(aPath)); }
    TJson Post(const std::string& aPath, const TFields& aFields) { return Parse(RawPost(aPath, aFields)); }

    // Any method other than GET, PUT and DELETE is sent as a POST. The body is used by PUT and
    // POST alone.
    TJson Control(const std::string& aMethod, const std::string& aPath, const std::string& aBody = "") {
        httplib::Result r = aMethod == "GET"      ? FClient.Get(aPath.c_str())
                            : aMethod == "PUT"    ? FClient.Put(aPath.c_str(), aBody, "application/json")
                            : aMethod == "DELETE" ? FClient.Delete(aPath.c_str())
                                                  : FClient.Post(aPath.c_str(), aBody, "application/json");
        return Parse(r);
    }

    // Logs in with form credentials, as the token check does; answers the login answer.
    TJson Login(const std::string& aLogin = "demo", const std::string& aAppKey = "demo-app-key",
                const std::string& aDevice = "BAR-01") {
        return Post("/api/v1?sv=1.0.0&av=2.1",
                    {{"LOGIN", aLogin}, {"APP_KEY", aAppKey}, {"DEVICE_ID", aDevice}});
    }
    // Logs in anew on each call. A failed login, or an answer without new_token, gives an empty
    // string instead of an exception.
    std::string Token(const std::string& aDevice = "BAR-01") {
        TJson answer = Login("demo", "demo-app-key", aDevice);
        return answer.is_object() && answer.contains("new_token")
                   ? answer["new_token"]["token"].get<std::string>()
                   : std::string();
    }

    // A missing response, a status other than 200 and a body that is not JSON all end as the same
    // discarded value, so callers can test for an object without knowing which it was.
    static TJson Parse(const httplib::Result& aResult) {
        if (!aResult || aResult->status != 200) return TJson(TJson::value_t::discarded);
        return TJson::parse(aResult->body, nullptr, false);
    }

  private:
    httplib::Client FClient;
};
