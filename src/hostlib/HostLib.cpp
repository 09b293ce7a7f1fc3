/*
 * Serves the host with a monthly log file, error messages, limits read from the settings and the
 * machine's address. SaveLog keeps one file open between lines and guards it with LogFileMutex;
 * Chyba passes a message to the registered handler or, without one, to SaveLog and standard error.
 * The handler has a mutex of its own, so logging and reporting do not block each other.
 */
#include "hostlib/HostLib.h"

#include "host/Settings.h"
#include "platform/DateTime.h"

#include <arpa/inet.h>
#include <cstdio>
#include <ifaddrs.h>
#include <iostream>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>

namespace {
std::mutex LogFileMutex;

// The log file kept open between lines, and what it was opened as. It is opened again when the
// month's name changes or the name no longer leads to it (deleted, moved, another current folder).
struct TOpenLogFile {
    FILE* File = nullptr;
    std::string Name;
    dev_t Device = 0;
    ino_t Inode = 0;
};
TOpenLogFile OpenLogFile;

// The file to append aName's lines to, or nullptr; under LogFileMutex.
FILE* LogFile(const std::string& aName) {
    struct stat named {};
    const bool exists = ::stat(aName.c_str(), &named) == 0;
    // Device and inode are compared together, as an inode number is unique only within its device.
    if (OpenLogFile.File && exists && aName == OpenLogFile.Name && named.st_dev == OpenLogFile.Device &&
        named.st_ino == OpenLogFile.Inode)
        return OpenLogFile.File;
    if (OpenLogFile.File) std::fclose(OpenLogFile.File);
    // Cleared before the new opening, so a failure below leaves no pointer to the closed file.
    OpenLogFile = {};
    FILE* file = std::fopen(aName.c_str(), "ab");
    if (!file) return nullptr;
    struct stat opened {};
    // Asks the opened file itself, since the earlier stat found nothing if fopen has just created
    // it.
    if (::fstat(fileno(file), &opened) != 0) {
        std::fclose(file);
        return nullptr;
    }
    OpenLogFile = {file, aName, opened.st_dev, opened.st_ino};
    return file;
}

std::mutex ChybaMutex;
std::function<void(const std::string&)> ChybaHandler;

constexpr int DefaultMaxTimeInOfflineMode = 2880;
constexpr int DefaultMaxTimeToSynchronize = 60;
}  // namespace

// The month has no leading zero, as in Quelmar_2024-3.log, and the relative name follows the
// current folder.
std::string HostLogFileName() {
    TDateTimeParts p = DecodeDateTime(Now());
    return "Quelmar_" + std::to_string(p.Year) + "-" + std::to_string(p.Month) + ".log";
}

// Empty text writes a blank line without a time stamp. Exceptions end here, so callers can log
// from a catch block.
void SaveLog(const std::string& aText) {
    try {
        std::string line;
        if (!aText.empty()) {
            TDateTime now = Now();
            line = DateToISOStr(now) + " " + TimeWithMSecs(now) + " " + aText;
        }
        line += '\n';
        const std::string name = HostLogFileName();
        std::lock_guard<std::mutex> lock(LogFileMutex);
        if (FILE* f = LogFile(name)) {
            std::fwrite(line.data(), 1, line.size(), f);
            std::fflush(f);
        }
    } catch (...) {
    }
}

void Chyba(const std::string& aMessage) {
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard<std::mutex> lock(ChybaMutex);
        // Copied under the lock and called outside it, so a handler may itself call Chyba or
        // SetChybaHandler without a deadlock.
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

// Keeps the value within 1 to 1439: 0 becomes 1 and 2000 becomes 1439. An unreadable settings file
// reads as 0 and so gives 1, not the default.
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
        // An interface without an address has a null ifa_addr, so that test comes first.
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
