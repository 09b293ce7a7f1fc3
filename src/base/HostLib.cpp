#include "base/HostLib.h"

#include "base/DateTime.h"
#include "base/Settings.h"

#include <arpa/inet.h>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <ifaddrs.h>
#include <iostream>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace {

// The log file kept open between lines, and which file it is. It is opened again when the name
// of a line no longer leads to it (the month's name changed; deleted, moved, another current folder).
struct TOpenLogFile {
    FILE* File = nullptr;
    dev_t Device = 0;
    ino_t Inode = 0;
};

// Appends lines to the host log. A line of BackgroundLineBytes or more (a product list answer is
// megabytes) is written by a thread of its own, so the thread that logs it, the one serving the
// terminals, does not wait for the disk; lines that follow it wait in the queue behind it, so the
// file keeps the order of the calls. Whatever is queued is written before the process ends.
class TLogWriter {
public:
    static constexpr size_t BackgroundLineBytes = 256 * 1024;

    // aName is relative to the current folder: a line written now needs no more; a line queued for
    // later keeps the name as the current folder gives it now.
    void Save(const std::string& aName, std::string aLine) {
        std::unique_lock<std::mutex> lock(FMutex);
        if (FUnwritten == 0 && (aLine.size() < BackgroundLineBytes || FStopped)) {
            Write(aName, aLine);
            return;
        }
        if (!FThread.joinable()) FThread = std::thread([this] { Run(); });
        FQueue.emplace_back(std::filesystem::absolute(aName).string(), std::move(aLine));
        ++FUnwritten;
        FWake.notify_one();
    }

    // Writes what is queued and ends the thread; later lines are written at once.
    void Drain() {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FStopped = true;
        }
        FWake.notify_one();
        if (FThread.joinable()) FThread.join();
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(FMutex);
        for (;;) {
            FWake.wait(lock, [this] { return FStopped || !FQueue.empty(); });
            if (FQueue.empty()) return;
            auto [name, line] = std::move(FQueue.front());
            FQueue.pop_front();
            // While anything is unwritten no other thread writes, so the file is the thread's alone.
            lock.unlock();
            Write(name, line);
            lock.lock();
            --FUnwritten;
        }
    }

    void Write(const std::string& aName, const std::string& aLine) {
        if (FILE* f = File(aName)) {
            std::fwrite(aLine.data(), 1, aLine.size(), f);
            std::fflush(f);
        }
    }

    FILE* File(const std::string& aName) {
        struct stat named {};
        const bool exists = ::stat(aName.c_str(), &named) == 0;
        if (FOpen.File && exists && named.st_dev == FOpen.Device && named.st_ino == FOpen.Inode) return FOpen.File;
        if (FOpen.File) std::fclose(FOpen.File);
        FOpen = {};
        FILE* file = std::fopen(aName.c_str(), "ab");
        if (!file) return nullptr;
        struct stat opened {};
        if (::fstat(fileno(file), &opened) != 0) {
            std::fclose(file);
            return nullptr;
        }
        FOpen = {file, opened.st_dev, opened.st_ino};
        return file;
    }

    std::mutex FMutex;  // the queue, the count and the open file
    std::condition_variable FWake;
    std::deque<std::pair<std::string, std::string>> FQueue;
    size_t FUnwritten = 0;  // queued, or being written by the thread
    bool FStopped = false;
    std::thread FThread;
    TOpenLogFile FOpen;
};

// Never destroyed: lines may be logged while the process's other objects are destroyed.
TLogWriter& LogWriter() {
    static TLogWriter* writer = [] {
        auto* created = new TLogWriter;
        std::atexit([] { LogWriter().Drain(); });
        return created;
    }();
    return *writer;
}

// The lines of this thread's batch (THostLogBatch) and the file they go to.
struct TBatch {
    static constexpr size_t FlushBytes = 64 * 1024;
    int Depth = 0;
    std::string Name;
    std::string Lines;

    void Flush() {
        if (Lines.empty()) return;
        LogWriter().Save(Name, std::move(Lines));
        Lines.clear();
    }
};
thread_local TBatch Batch;

std::mutex ChybaMutex;
std::function<void(const std::string&)> ChybaHandler;

constexpr int DefaultMaxTimeInOfflineMode = 2880;
constexpr int DefaultMaxTimeToSynchronize = 60;
}  // namespace

std::string HostLogFileName() {
    TDateTimeParts p = DecodeDateTime(Now());
    return "Quelmar_" + std::to_string(p.Year) + "-" + std::to_string(p.Month) + ".log";
}

void SaveLog(const std::string& aText) {
    try {
        std::string line;
        if (!aText.empty()) {
            TDateTime now = Now();
            line = DateToISOStr(now) + " " + TimeWithMSecs(now) + " " + aText;
        }
        line += '\n';
        std::string name = HostLogFileName();
        if (Batch.Depth == 0) {
            LogWriter().Save(name, std::move(line));
            return;
        }
        if (name != Batch.Name) {
            Batch.Flush();
            Batch.Name = std::move(name);
        }
        Batch.Lines += line;
        if (Batch.Lines.size() >= TBatch::FlushBytes) Batch.Flush();
    } catch (...) {
    }
}

THostLogBatch::THostLogBatch() { ++Batch.Depth; }

THostLogBatch::~THostLogBatch() {
    if (--Batch.Depth > 0) return;
    try {
        Batch.Flush();
    } catch (...) {
    }
}

void Chyba(const std::string& aMessage) {
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard<std::mutex> lock(ChybaMutex);
        handler = ChybaHandler;
    }
    if (handler) {
        handler(aMessage);
        return;
    }
    SaveLog("Chyba: " + aMessage);
    std::cerr << "Chyba: " << aMessage << std::endl;
}

void SetChybaHandler(std::function<void(const std::string&)> aHandler) {
    std::lock_guard<std::mutex> lock(ChybaMutex);
    ChybaHandler = std::move(aHandler);
}

int GetMaxTimeInOfflineMode() {
    int v = GetLocalSeting("MaxTimeInOfflineMode", DefaultMaxTimeInOfflineMode);
    return v < 0 ? 0 : v;
}

int GetMaxTimeToSynchronize() {
    int v = GetLocalSeting("MaxTimeToSynchronize", DefaultMaxTimeToSynchronize);
    if (v < 1) return 1;
    if (v > 1439) return 1439;
    return v;
}

int GetDefaultLocalAPIPort() { return 3330; }

std::string GetIPAddress() {
    std::string result = "127.0.0.1";
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return result;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        if (a->ifa_flags & IFF_LOOPBACK) continue;
        char buf[INET_ADDRSTRLEN] = {};
        auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf)) {
            result = buf;
            break;
        }
    }
    freeifaddrs(list);
    return result;
}
