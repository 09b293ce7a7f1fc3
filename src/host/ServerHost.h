// The server's life on the service thread: the start-up sequence, Start and Stop of the request
// port, and the timers of the main window (start-up, status, synchronisation, uploads). The main
// window observes it; headless it runs alone.
#pragma once

#include "host/ServerTransport.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <string>

class TServerHost : public QObject {
    Q_OBJECT
public:
    static constexpr int StartDelay = 100;        // ms after creation
    static constexpr int UploadInterval = 105000;  // ms

    explicit TServerHost(const TTransportConfig& aConfig, QObject* aParent = nullptr);
    ~TServerHost() override;

    // Creation: the start-up log lines, the WebSocket and broadcast ports, the start-up timer.
    void Create();
    // The start-up sequence (run once by the start-up timer): archive old logs, ping the cloud,
    // enable the status timer, open the request port.
    void TimerStartTimer();

    // Opens the request port when it is closed; answers whether it is open afterwards.
    bool ButtonStartClick();
    // Closes the request port when it is open; the upload timer keeps running.
    void ButtonDisconnectClick();

    bool IsStarted() const { return FTransport->IsStarted(); }
    // The address shown after Start; empty before.
    const std::string& ServerIP() const { return FServerIP; }
    int Port() const { return FConfig.Port; }
    TServerTransport& Transport() { return *FTransport; }

    QTimer TimerStart;
    QTimer TimerUpdates;
    QTimer TimerSync;
    QTimer TimerMinute;
    int TimerIteratorCount = 0;

signals:
    // The request port opened or closed (the window refreshes its buttons).
    void StateChanged();

private:
    TTransportConfig FConfig;
    std::unique_ptr<TServerTransport> FTransport;
    std::string FServerIP;
};
