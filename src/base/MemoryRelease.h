// Hands freed heap memory back to the system once the server has gone quiet. A catalogue download
// or a burst of large answers (a product list is megabytes of JSON) frees its memory into the
// allocator, which keeps it: without a trim an idle server would stay at its busiest size.
#pragma once

#include <atomic>
#include <chrono>

class TMemoryRelease {
public:
    using TClock = std::chrono::steady_clock;
    // How long the server must have been quiet before its memory is trimmed.
    static constexpr std::chrono::seconds QuietTime{3};

    // Something that allocates much has run (a request, a synchronisation run). Any thread.
    void NoteActivity(TClock::time_point aNow);
    // Called every second on the service thread: trims once the server has been quiet for
    // QuietTime since the last activity. Answers whether it trimmed.
    bool Tick(TClock::time_point aNow);

private:
    std::atomic<TClock::rep> FLastActivity{0};
    std::atomic<bool> FPending{false};
};

TMemoryRelease& GetMemoryRelease();

// While busy the allocator keeps what is freed, even blocks of megabytes (a product list answer and
// its log lines), instead of returning them to the system at once and faulting them in again for
// the next request; TMemoryRelease hands them back once the server is quiet. Called once at start.
void KeepFreedMemoryWhileBusy();
