// The status endpoint: HTTP on a port of its own, served by a thread of its own so that a busy
// service thread still shows its figures. GET /status.json, /metrics (Prometheus text) and / (the
// status page).
//
// It listens on "StatusAddress" (default 127.0.0.1) and "StatusPort" (default 3333; 0 closes it).
// Any other address than a loopback one needs the access token "StatusToken": without it the
// endpoint listens on 127.0.0.1 only. With a token, requests from other machines must carry it
// (?token=... or "Authorization: Bearer ..."); the token is masked in every log.
#pragma once

#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

constexpr const char* SetingStatusPort = "StatusPort";
constexpr const char* SetingStatusAddress = "StatusAddress";
constexpr const char* SetingStatusToken = "StatusToken";
constexpr int DefaultStatusPort = 3333;
constexpr const char* DefaultStatusAddress = "127.0.0.1";

class TStatusServer {
  public:
    TStatusServer();
    ~TStatusServer();
    TStatusServer(const TStatusServer&) = delete;
    TStatusServer& operator=(const TStatusServer&) = delete;

    // Listens as the settings say; false (with a log line) when closed by the settings or when the
    // port cannot be opened.
    bool Start();
    void Stop();
    // The port listened on, 0 when closed.
    int Port() const { return FPort; }
    const std::string& Address() const { return FAddress; }

  private:
    std::unique_ptr<httplib::Server> FServer;
    std::thread FThread;
    int FPort = 0;
    std::string FAddress;
    std::string FToken;
};

// Whether a request from aPeer that carries aPresented may read the status.
bool StatusAccessAllowed(const std::string& aPeer, const std::string& aToken, const std::string& aPresented);
