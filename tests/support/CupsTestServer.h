// A private CUPS scheduler for the printing tests: its own folder, configuration and socket, with one
// raw queue "zebra" whose device is a receipt-printer stand-in listening on 127.0.0.1 (socket://); each
// job the queue delivers lands in its own file "zebra-<n>.prn" in the scheduler's folder.
// CUPS_SERVER is pointed at the private scheduler, so the server's printing code reaches it unchanged.
#pragma once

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
    // Ends the scheduler and the printer stand-in, if started.
    static void Stop();

    ~TCupsTestServer();

    // Jobs the printer stand-in received, in order, as raw bytes.
    std::vector<std::string> ReceivedJobs();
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
