// The server binary (bin/quelmar-server --headless) as a user starts it, in a folder of the test's
// with QUELMAR_INI naming the folder's Quelmar.ini; its standard output and error go to
// "stdout.txt" there. Ended (SIGKILL) when the object goes, if still running.
#pragma once

#include "support/TempFolder.h"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <thread>

// The server binary of this build.
std::string ServerBinary();

class TServerProcess {
  public:
    explicit TServerProcess(const TTempFolder& aFolder);
    ~TServerProcess();
    TServerProcess(const TServerProcess&) = delete;
    TServerProcess& operator=(const TServerProcess&) = delete;

    bool Started() const { return FPid > 0; }
    pid_t Pid() const { return FPid; }
    // Asks the server to end (SIGTERM) and answers its exit status, or -1 when it did not end in
    // time (it is then still running).
    int Terminate(int aTimeoutSeconds = 20);
    // Ends it at once (SIGKILL), as a crash or a pulled plug would, and waits for it.
    void Kill();
    // Its standard output and error so far.
    std::string Output() const;

  private:
    std::string FFolder;
    pid_t FPid = -1;
};

// Connects aTerminal-type (TTcpTerminal, TWebSocketTerminal) from aSource to aPort, retrying for up
// to 20 s while the server is not listening yet.
template <class TTerminal>
std::unique_ptr<TTerminal> ConnectWhenListening(const std::string& aSource, uint16_t aPort) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        try {
            return std::make_unique<TTerminal>(aSource, aPort);
        } catch (const std::runtime_error&) {
            if (std::chrono::steady_clock::now() > deadline) throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}
