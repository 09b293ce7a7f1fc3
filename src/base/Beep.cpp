/*
 * Sounds an alert through a replaceable handler, with the terminal bell as fallback.
 */
#include "base/Beep.h"

#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace {
std::mutex BeepMutex;
std::function<void()> BeepHandler;
}  // namespace

void Beep() {
    std::function<void()> handler;
    {
        // The handler is copied and called outside the lock, so it may itself call SetBeepHandler.
        std::lock_guard<std::mutex> lock(BeepMutex);
        handler = BeepHandler;
    }
    if (handler) {
        handler();
        return;
    }
    if (::isatty(STDERR_FILENO)) {
        std::fputc('\a', stderr);
        std::fflush(stderr);
    }
}

void SetBeepHandler(std::function<void()> aHandler) {
    std::lock_guard<std::mutex> lock(BeepMutex);
    BeepHandler = std::move(aHandler);
}
