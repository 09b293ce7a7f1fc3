// The transport running on its own service thread, on 127.0.0.1 and free ports, as the server runs it.
#pragma once

#include "host/ServerTransport.h"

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

// The real dispatcher, counted. A request that carries "broadcast": [texts] gets one broadcast
// {"desk": text} per text added to its response, standing in for the processors that broadcast;
// one with "answer_padding": N gets an answer N bytes longer, like a long product list.
struct TDispatcherProbe {
    std::atomic<int> Calls{0};
    TCommandExecutor Executor();
};
