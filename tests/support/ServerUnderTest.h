// The transport running on its own service thread, on 127.0.0.1 and free ports (request port,
// WebSocket port, broadcast port), as the server runs it; the real dispatcher unless an executor
// is given. Stops when the object goes.
#pragma once

#include "net/ServerTransport.h"

#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

class TServerUnderTest {
public:
    explicit TServerUnderTest(TCommandExecutor aExecutor = {});
    ~TServerUnderTest();

    // Runs aWork on the service thread and waits for it.
    void Run(const std::function<void(TServerTransport&)>& aWork);
    // Waits (bounded) until the server has accepted aCount connections; false on time-out.
    bool WaitConnections(size_t aCount);

    uint16_t TcpPort = 0;
    uint16_t WebSocketPort = 0;
    uint16_t BroadcastPort = 0;

private:
    QThread FThread;
    QObject* FContext = nullptr;
    TServerTransport* FTransport = nullptr;
};
