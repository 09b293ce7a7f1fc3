// A private CUPS scheduler for the printing tests: its own folder, configuration and socket, with one
// raw queue "zebra" whose device is a receipt-printer stand-in listening on 127.0.0.1 (socket://); each
// job the queue delivers lands in its own file "zebra-<n>.prn" in the scheduler's folder.
// CUPS_SERVER is pointed at the private scheduler, so the server's printing code reaches it unchanged.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TCupsTestServer {
  public:
    // The running scheduler, started on first use; nullptr when CUPS cannot be started (Reason() says why).
    static TCupsTestServer* Get();
    static const std::string& Reason();
    // Whether a test that prints must fail when the scheduler cannot start: in CI (CI=true), which
    // installs CUPS; elsewhere such a test is skipped, saying why.
    static bool Required();
    // Ends the scheduler and the printer stand-in, if started.
    static void Stop();

    ~TCupsTestServer();

    // Jobs the printer stand-in received, in order, as raw bytes.
    std::vector<std::string> ReceivedJobs();
    // The text a received job (a PDF) shows, page by page, as pdftotext reads it; empty when it reads none.
    static std::string JobText(const std::string& aJob);
    // Waits until at least aCount jobs arrived or aLimit passed; answers whether they arrived.
    bool WaitForJobs(size_t aCount, std::chrono::seconds aLimit = std::chrono::seconds(60));
    // Titles of the jobs the scheduler knows for the queue (all states).
    std::vector<std::string> QueueJobTitles(const std::string& aQueue = "zebra");
    // Stops or restarts the queue ("cupsdisable"/"cupsenable"); answers whether the command succeeded.
    bool SetQueueEnabled(const std::string& aQueue, bool aEnabled);
    // Lets only aUsers ("all" for everybody) submit jobs to the queue ("lpadmin -u allow:...").
    bool SetQueueUsers(const std::string& aQueue, const std::string& aUsers);
    const std::string& Folder() const { return FFolder; }

  private:
    TCupsTestServer() = default;
    bool Start(std::string& aReason);
    void Listen();

    std::string FFolder;
    std::string FSocket;
    int FPid = -1;
    int FListenFd = -1;
    int FPort = 0;
    std::thread FListener;
    std::atomic<bool> FStopping{false};
    std::mutex FMutex;
    std::vector<std::string> FJobs;
};

// In a test: the private scheduler as aVariable, or the test fails (in CI) or is skipped (elsewhere),
// saying why.
#define REQUIRE_CUPS(aVariable)                                                                         \
    TCupsTestServer* aVariable = TCupsTestServer::Get();                                                \
    if (!aVariable) {                                                                                   \
        if (TCupsTestServer::Required()) FAIL() << "CUPS cannot be started: " << TCupsTestServer::Reason(); \
        GTEST_SKIP() << "CUPS cannot be started: " << TCupsTestServer::Reason();                         \
    }
