/*
 * Serves the health report over HTTP as JSON, metrics text and an HTML page. Start reads port,
 * address and token from the settings, puts one access check ahead of the three routes, binds the
 * port on the calling thread and then leaves the request loop to FThread. FServer doubles as the
 * sign that the endpoint is open: Stop returns at once when it is null, so Start and the
 * destructor can call it in either state.
 */
#include "net/StatusServer.h"

#include "base/Masking.h"
#include "base/OperatorReport.h"
#include "base/ServerLog.h"
#include "base/Settings.h"
#include "net/StatusReport.h"

#include <httplib.h>
#include <openssl/crypto.h>

#include <QHostAddress>

namespace {

constexpr int PageRefreshSeconds = 10;

bool IsLoopback(const std::string& aAddress) {
    // Only a numeric address parses, so a host name such as "localhost" gives a null address and
    // counts as not loopback.
    QHostAddress address(QString::fromStdString(aAddress));
    return !address.isNull() && address.isLoopback();
}

std::string PresentedToken(const httplib::Request& aRequest) {
    // The query parameter wins over the header, even when it is empty.
    if (aRequest.has_param("token")) return aRequest.get_param_value("token");
    const std::string authorization = aRequest.get_header_value("Authorization");
    const std::string bearer = "Bearer ";
    if (authorization.compare(0, bearer.size(), bearer) == 0) return authorization.substr(bearer.size());
    return "";
}

} // namespace

bool StatusAccessAllowed(const std::string& aPeer, const std::string& aToken, const std::string& aPresented) {
    if (IsLoopback(aPeer)) return true;
    // A peer on another machine is refused when no token is set. The equal sizes also keep the
    // comparison below within both buffers; its running time does not depend on where the bytes
    // differ.
    if (aToken.empty() || aPresented.size() != aToken.size()) return false;
    return CRYPTO_memcmp(aPresented.data(), aToken.data(), aToken.size()) == 0;
}

TStatusServer::TStatusServer() = default;

TStatusServer::~TStatusServer() {
    Stop();
}

bool TStatusServer::Start() {
    // Ends a running server first: assigning to FThread while it is joinable would terminate the
    // process.
    Stop();
    const int port = GetLocalSeting(SetingStatusPort, DefaultStatusPort);
    if (port <= 0 || port > 65535) {
        ReportToOperator("Status endpoint closed (StatusPort " + std::to_string(port) + ")");
        return false;
    }
    FToken = GetLocalSeting(SetingStatusToken, "");
    RegisterSecret("status endpoint token", FToken);
    FAddress = GetLocalSeting(SetingStatusAddress, DefaultStatusAddress);
    // All interfaces; as this is not a loopback address, the token rule below applies to it too.
    if (FAddress.empty()) FAddress = "0.0.0.0";
    if (!IsLoopback(FAddress) && FToken.empty()) {
        ReportToOperator("Status endpoint: " + FAddress +
                         " needs the access token StatusToken; listening on 127.0.0.1 only");
        FAddress = DefaultStatusAddress;
    }

    FServer = std::make_unique<httplib::Server>();
    const std::string token = FToken;
    FServer->set_pre_routing_handler([token](const httplib::Request& aRequest, httplib::Response& aResponse) {
        if (StatusAccessAllowed(aRequest.remote_addr, token, PresentedToken(aRequest)))
            return httplib::Server::HandlerResponse::Unhandled;
        aResponse.status = 401;
        aResponse.set_header("WWW-Authenticate", "Bearer");
        aResponse.set_content("access token needed\n", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    });
    FServer->Get("/status.json", [](const httplib::Request&, httplib::Response& aResponse) {
        aResponse.set_header("Cache-Control", "no-store");
        aResponse.set_content(StatusJson(GatherHealthReport()).dump(2), "application/json");
    });
    FServer->Get("/metrics", [](const httplib::Request&, httplib::Response& aResponse) {
        aResponse.set_content(StatusMetrics(GatherHealthReport()),
                              "text/plain; version=0.0.4; charset=utf-8");
    });
    FServer->Get("/", [](const httplib::Request& aRequest, httplib::Response& aResponse) {
        const std::string presented = PresentedToken(aRequest);
        const std::string query = aRequest.has_param("token") ? "?token=" + presented : "";
        aResponse.set_header("Cache-Control", "no-store");
        aResponse.set_content(StatusPageHtml(GatherHealthReport(), PageRefreshSeconds, query),
                              "text/html; charset=utf-8");
    });
    // Binding here rather than in the thread lets the caller learn of a failure from the return
    // value.
    if (!FServer->bind_to_port(FAddress.c_str(), port)) {
        ReportToOperator("Status endpoint " + FAddress + ":" + std::to_string(port) + " could not be opened");
        FServer.reset();
        return false;
    }
    FPort = port;
    FThread = std::thread([server = FServer.get()] { server->listen_after_bind(); });
    ReportToOperator("Status endpoint http://" + FAddress + ":" + std::to_string(port) + "/" +
                     (FToken.empty() ? "" : " (access token " + FToken + ")"));
    return true;
}

void TStatusServer::Stop() {
    if (!FServer) return;
    FServer->stop();
    // The thread works on the raw server pointer, so the join has to come before the reset.
    if (FThread.joinable()) FThread.join();
    FServer.reset();
    FPort = 0;
}
