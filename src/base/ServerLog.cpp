/*
 * Masks log lines and routes them by level. While the log is visible, low levels go straight to
 * SaveLog; high ones are also stamped and queued, and TimerShowLogsTick hands them one by one to
 * the sink or the console. The queue, the sink and the visible flag share FMutex, which is not
 * held while text is saved or shown. The free functions serve the host log and error.log, and
 * CopyAndSaveLogs zips the logs of other months.
 */
#include "base/ServerLog.h"

#include "base/DateTime.h"
#include "base/HostLib.h"
#include "base/LoggedText.h"
#include "base/Masking.h"
#include "base/Paths.h"
#include "base/StackTrace.h"

#include <zip.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fnmatch.h>
#include <iostream>

namespace {
// Held while the file is open, so lines from several threads do not mix.
std::mutex ErrorLogMutex;
// The error log's time carries milliseconds once the log window has shown a level-3 line.
std::atomic<bool> LongTimeWithMSecs{false};
}  // namespace

void TServerLog::ShowLog(const std::string& aLog, int aLogLevel) {
    if (!IsVisible()) return;
    ShowMasked(MaskSecrets(aLog), aLogLevel);
}

// aFullLength is the length of the whole text, of which the caller need pass only the start.
void TServerLog::ShowLogText(const std::string& aCaption, std::string_view aUtf8Prefix, size_t aFullLength,
                             int aLogLevel) {
    if (!IsVisible()) return;
    ShowMasked(MaskSecrets(aCaption) + LoggedText(aUtf8Prefix.substr(0, LoggedTextPrefixBytes()), aFullLength),
               aLogLevel);
}

// Expects text that is masked already, since it goes out unchanged.
void TServerLog::ShowMasked(const std::string& aText, int aLogLevel) {
    if (aLogLevel < LOG_LEVEL_HIGH) {
        // A failure of SaveLog reaches the caller here; for a high level it is swallowed below, as
        // the line is already queued.
        SaveLog(aText);
        return;
    }
    LongTimeWithMSecs = true;
    std::string stamp = TimeWithMSecs(Now());
    {
        std::lock_guard<std::mutex> lock(FMutex);
        // An empty text is queued as a blank line without a time.
        Logs.push_back(aText.empty() ? std::string() : stamp + ": " + aText);
    }
    try {
        SaveLog(aText);
    } catch (...) {
    }
    std::lock_guard<std::mutex> lock(FMutex);
    // The blank line closes the entry. The lock was released in between, so another thread's line
    // may come before it.
    Logs.emplace_back();
}

void TServerLog::SetVisible(bool aVisible) {
    std::lock_guard<std::mutex> lock(FMutex);
    FVisible = aVisible;
}

bool TServerLog::IsVisible() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FVisible;
}

// Takes one line per call and answers false once the queue is empty, so a caller can loop on it.
bool TServerLog::TimerShowLogsTick() {
    std::string line;
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        if (Logs.empty()) return false;
        line = std::move(Logs.front());
        Logs.pop_front();
        // Copied so that it can be called without the lock: a sink that logs would otherwise block
        // on the mutex its own thread holds.
        sink = FSink;
    }
    try {
        if (sink)
            sink(line);
        else
            std::cout << line << '\n';  // the caller flushes after the lines of a tick
    } catch (...) {
    }
    return true;
}

void TServerLog::SetSink(std::function<void(const std::string&)> aSink) {
    std::lock_guard<std::mutex> lock(FMutex);
    FSink = std::move(aSink);
}

std::vector<std::string> TServerLog::PendingLines() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return {Logs.begin(), Logs.end()};
}

size_t TServerLog::PendingCount() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return Logs.size();
}

void TServerLog::ClearPending() {
    std::lock_guard<std::mutex> lock(FMutex);
    Logs.clear();
}

TServerLog& GetFormServerLog() {
    static TServerLog log;
    return log;
}

void Log(const std::string& aLog) { SaveLog(MaskSecrets(aLog)); }

void LogText(const std::string& aCaption, std::string_view aUtf8Text) {
    SaveLog(MaskSecrets(aCaption) + LoggedText(aUtf8Text));
}

// Swallows its own failures, so it can be called while another exception is being handled.
void Log(const std::exception& aException) {
    try {
        Log("Error (" + StackTrace() + ") " + aException.what());
    } catch (...) {
    }
}

// An empty text writes just a line break, without a time. Throws when the file cannot be opened,
// which LogException catches.
void SaveErrorLog(const std::string& aLog) {
    std::string line;
    if (!aLog.empty()) {
        TDateTime now = Now();
        std::string time = LongTimeWithMSecs ? TimeWithMSecs(now) : TimeToISOStr(now);
        line = "[" + ShortDateStr(now) + " " + time + "] " + MaskSecrets(aLog);
    }
    line += '\n';
    std::lock_guard<std::mutex> lock(ErrorLogMutex);
    FILE* f = std::fopen("error.log", "ab");
    if (!f) f = std::fopen("error.log", "wb");
    if (!f) throw std::runtime_error("Cannot create error.log");
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
}

void LogException(const std::string& aContext, const std::exception& aException) {
    try {
        SaveErrorLog(aContext + StackTrace() + ". " + aException.what());
    } catch (...) {
    }
}

// Gives bare names without the folder and skips those starting with a dot. A folder that cannot be
// read yields what was found so far, possibly nothing.
std::vector<std::string> GetFiles(const std::string& aPath, const std::string& aPattern) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(aPath, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        if (fnmatch(aPattern.c_str(), name.c_str(), 0) == 0) names.push_back(name);
    }
    return names;
}

void CopyAndSaveLogs() {
    try {
        TDateTimeParts p = DecodeDateTime(Now());
        // The month has no leading zero: in May 2024 this is "2024-5", and files with that in
        // their name are left alone.
        const std::string current = std::to_string(p.Year) + "-" + std::to_string(p.Month);
        for (const std::string& name : GetFiles(CurrentFolder(), "Quelmar*.log")) {
            // One try for each file, so a failure does not keep the others from being archived.
            try {
                std::error_code ec;
                if (!std::filesystem::is_regular_file(name, ec)) continue;
                if (name.find(current) != std::string::npos) continue;
                std::string archive = std::filesystem::path(name).stem().string() + ".zip";
                int err = 0;
                // An archive of the same name left by an earlier run is replaced.
                zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
                if (!zip) continue;
                zip_source_t* src = zip_source_file(zip, name.c_str(), 0, -1);
                bool ok = src != nullptr;
                if (ok) {
                    zip_int64_t idx = zip_file_add(zip, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
                    if (idx < 0) {
                        // The archive owns the source only after a successful add; until then it
                        // must be freed here.
                        zip_source_free(src);
                        ok = false;
                    } else {
                        zip_set_file_compression(zip, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 0);
                    }
                }
                if (!ok) {
                    zip_discard(zip);
                    continue;
                }
                // libzip reads the log and writes the archive only now, so the log must exist
                // until this returns. On failure it stays and the next run tries again.
                if (zip_close(zip) != 0) {
                    zip_discard(zip);
                    continue;
                }
                std::filesystem::remove(name, ec);
            } catch (...) {
            }
        }
    } catch (...) {
    }
}
