/*
 * Connects the URL patterns of an httplib server to one TCloudSim. API calls pass through ApiCall,
 * which builds a TSimRequest, hands it to HandleApi and copies the answer into the response; the
 * control routes call the simulator's own methods and reply in JSON. The handlers keep a reference
 * to the simulator, so it must outlive the server's use of them. The library runs handlers on
 * several threads, so calls into the simulator can overlap.
 */
#include "SimHttp.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace cloudsim {

namespace {

std::string BodyText(const TJson& aJson) {
    // Writes one line of JSON. Bytes that are not valid UTF-8 become the replacement character;
    // with the default handler dump would throw on them.
    return aJson.dump(-1, ' ', false, TJson::error_handler_t::replace);
}

void Reply(httplib::Response& aResponse, const TJson& aBody, int aStatus = 200) {
    aResponse.status = aStatus;
    aResponse.set_content(BodyText(aBody), "application/json");
}

void ReplyError(httplib::Response& aResponse, int aStatus, const std::string& aMessage) {
    Reply(aResponse, {{"error", aMessage}}, aStatus);
}

void ApiCall(TCloudSim& aSim, const httplib::Request& aRequest, httplib::Response& aResponse,
             const std::string& aBody = {}) {
    TSimRequest request;
    request.Method = aRequest.method;
    const std::string prefix = "/api/v1";
    // The extra 1 skips the slash: "/api/v1/abc" gives "abc", while "/api/v1" and "/api/v1/" both
    // give an empty path.
    request.Path =
        aRequest.path.size() > prefix.size() ? aRequest.path.substr(prefix.size() + 1) : std::string();
    // The query is cut from the raw target because the library's own parameters are sorted by
    // name; ParseForm keeps the order sent.
    size_t query = aRequest.target.find('?');
    if (query != std::string::npos) request.Query = ParseForm(aRequest.target.substr(query + 1));
    if (aRequest.method == "POST") request.Form = ParseForm(aBody);
    request.RemoteAddr = aRequest.remote_addr;
    TSimAnswer answer = aSim.HandleApi(request);
    // The wait follows HandleApi, so a client that gives up meanwhile has still had its call
    // handled. It occupies this handler's thread only.
    if (answer.LateMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(answer.LateMs));
    aResponse.status = answer.Status;
    aResponse.set_content(answer.Body, answer.ContentType.c_str());
}

} // namespace

void InstallRoutes(httplib::Server& aServer, TCloudSim& aSim) {
    // The pattern has to match the whole path, so "/api/v10" is not taken for an API call.
    const std::string api = R"(/api/v1(/.*)?)";
    aServer.Get(api, [&aSim](const httplib::Request& q, httplib::Response& r) { ApiCall(aSim, q, r); });
    // The body is read here: the HTTP library's own form reading refuses forms above 8 KiB (413),
    // which the cloud takes (fifty timeline rows, a day's closure with its order ids).
    aServer.Post(api, [&aSim](const httplib::Request& q, httplib::Response& r, const httplib::ContentReader& read) {
        std::string body;
        // The body arrives in pieces; returning true asks for the next one, and the text is
        // complete when read returns.
        read([&body](const char* aData, size_t aSize) {
            body.append(aData, aSize);
            return true;
        });
        ApiCall(aSim, q, r, body);
    });

    aServer.Get("/sim", [](const httplib::Request&, httplib::Response& r) {
        Reply(r, {{"status", "running"}});
    });
    aServer.Get("/sim/received",
                [&aSim](const httplib::Request&, httplib::Response& r) { Reply(r, aSim.ReceivedAll()); });
    aServer.Get(R"(/sim/received/([A-Za-z]+))", [&aSim](const httplib::Request& q, httplib::Response& r) {
        std::string kind = q.matches[1];
        // TSimReceived::Get answers an unknown kind with an empty array, so this check is what
        // tells a misspelt kind from one with no records.
        if (!TSimReceived::IsKind(kind)) return ReplyError(r, 404, "unknown kind " + kind);
        Reply(r, aSim.Received(kind));
    });
    aServer.Delete("/sim/received", [&aSim](const httplib::Request&, httplib::Response& r) {
        aSim.ClearReceived();
        Reply(r, {{"status", "cleared"}});
    });
    aServer.Get("/sim/calls",
                [&aSim](const httplib::Request&, httplib::Response& r) { Reply(r, aSim.Calls()); });
    aServer.Delete("/sim/calls", [&aSim](const httplib::Request&, httplib::Response& r) {
        aSim.ClearCalls();
        Reply(r, {{"status", "cleared"}});
    });
    aServer.Get("/sim/fault",
                [&aSim](const httplib::Request&, httplib::Response& r) { Reply(r, aSim.Faults()); });
    aServer.Post("/sim/fault", [&aSim](const httplib::Request& q, httplib::Response& r) {
        try {
            // Text that is not JSON and a document SetFaults rejects both end as a 400 carrying
            // the exception's message.
            aSim.SetFaults(TJson::parse(q.body));
        } catch (const std::exception& e) {
            return ReplyError(r, 400, e.what());
        }
        Reply(r, aSim.Faults());
    });
    aServer.Delete("/sim/fault", [&aSim](const httplib::Request&, httplib::Response& r) {
        aSim.ClearFaults();
        Reply(r, aSim.Faults());
    });
    aServer.Post("/sim/tokens/expire", [&aSim](const httplib::Request&, httplib::Response& r) {
        aSim.ExpireTokens();
        Reply(r, {{"status", "expired"}});
    });
    aServer.Get("/sim/seed",
                [&aSim](const httplib::Request&, httplib::Response& r) { Reply(r, aSim.Seed()); });
    aServer.Put("/sim/seed", [&aSim](const httplib::Request& q, httplib::Response& r) {
        try {
            // Parsing and checking finish before ReplaceSeed is called, so a rejected document
            // leaves the present restaurants in place.
            aSim.ReplaceSeed(ParseSeed(TJson::parse(q.body)));
        } catch (const std::exception& e) {
            return ReplyError(r, 400, e.what());
        }
        Reply(r, {{"status", "replaced"}});
    });
    aServer.Get("/sim/stock",
                [&aSim](const httplib::Request&, httplib::Response& r) { Reply(r, aSim.Stock()); });
}

} // namespace cloudsim
