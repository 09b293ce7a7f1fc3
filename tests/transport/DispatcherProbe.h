// The dispatcher as the transport tests drive it.
#pragma once

#include "net/ServerTransport.h"

#include <atomic>

// The real dispatcher, counted. A request that carries "broadcast": [texts] gets one broadcast
// {"desk": text} per text added to its response, standing in for the processors that broadcast;
// one with "answer_padding": N gets an answer N bytes longer, like a long product list.
struct TDispatcherProbe {
    std::atomic<int> Calls{0};
    TCommandExecutor Executor();
};
