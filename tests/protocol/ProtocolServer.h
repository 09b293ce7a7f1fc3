// The request port as the server runs it, on 127.0.0.1 and a free port, with the real dispatcher
// behind it; and a terminal that sends one request at a time over TCP.
#pragma once

#include "host/RequestFramer.h"

#include <QThread>

#include <cstdint>
#include <string>

class QObject;
class TServerTransport;

class TProtocolServer {
  public:
    TProtocolServer();
    ~TProtocolServer();
    TProtocolServer(const TProtocolServer&) = delete;
    TProtocolServer& operator=(const TProtocolServer&) = delete;

    uint16_t TcpPort = 0;

  private:
    QThread FThread;
    QObject* FContext = nullptr;
    TServerTransport* FTransport = nullptr;
};

class TTcpTerminal {
  public:
    explicit TTcpTerminal(uint16_t aPort);
    ~TTcpTerminal();
    TTcpTerminal(const TTcpTerminal&) = delete;
    TTcpTerminal& operator=(const TTcpTerminal&) = delete;

    // Sends the request as UTF-8 text and answers the next whole object (Windows-1250 on the
    // wire) in UTF-8.
    // Throws when no answer comes within ten seconds.
    std::string Request(const std::string& aRequest);

  private:
    int FFd = -1;
    TRequestFramer FStream{SIZE_MAX};
};
