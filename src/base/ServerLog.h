// The operator log ("Logy"), the host log and "error.log".
//
// TServerLog is the model of the log window: while the window is visible, level-3 lines are
// stamped and queued in Logs, and each 20 ms tick moves one line to the window (headless: to
// standard output). Every line also goes to the host log; nothing is recorded through ShowLog while
// the window is hidden. Secrets are masked before anything reaches any log.
#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

constexpr int LOG_LEVEL_LOW = 1;
constexpr int LOG_LEVEL_MEDIUM = 2;
constexpr int LOG_LEVEL_HIGH = 3;

class TServerLog {
public:
    // Operator log entry; safe from any thread.
    void ShowLog(const std::string& aLog, int aLogLevel);
    // The entry of a request, answer or broadcast text: aCaption followed by the text's log form
    // (LoggedText), the line masked once. aUtf8Prefix is the text of aFullLength bytes, or as much of
    // its beginning as LoggedTextPrefixBytes() at least. Nothing is built while the window is hidden.
    void ShowLogText(const std::string& aCaption, std::string_view aUtf8Prefix, size_t aFullLength, int aLogLevel);

    // The window's visibility. Headless the console is the visible window.
    void SetVisible(bool aVisible);
    bool IsVisible() const;

    // One timer tick: moves the first waiting line to the sink (standard output unflushed: the
    // caller flushes). Answers false when none waited.
    bool TimerShowLogsTick();
    // Where the lines go: the window's memo, or standard output headless.
    void SetSink(std::function<void(const std::string&)> aSink);

    // Lines waiting for the window.
    std::vector<std::string> PendingLines() const;
    size_t PendingCount() const;
    void ClearPending();

private:
    // Records a line whose secrets are masked already.
    void ShowMasked(const std::string& aText, int aLogLevel);

    mutable std::mutex FMutex;
    std::deque<std::string> Logs;
    bool FVisible = false;
    std::function<void(const std::string&)> FSink;
};

TServerLog& GetFormServerLog();

// Writes to the host log whatever the window's state.
void Log(const std::string& aLog);
// Writes aCaption followed by the log form of a request, answer or broadcast text (LoggedText: masked
// and bounded) to the host log; the text is masked once.
void LogText(const std::string& aCaption, std::string_view aUtf8Text);
// "Error (" + stack trace + ") " + message, to the host log.
void Log(const std::exception& aException);
// Appends one line to "error.log" in the current folder: "[" + date and time + "] " + text.
void SaveErrorLog(const std::string& aLog);
// The error-log form of a caught exception: aContext + stack trace + ". " + message.
void LogException(const std::string& aContext, const std::exception& aException);

// Archives the host log files of past months ("Quelmar*.log" without the current "yyyy-m") into
// ZIP files of the same base name and deletes them. Never throws.
void CopyAndSaveLogs();
// Names (without path) of the entries of aPath matching the wildcard aPattern; hidden entries skipped.
std::vector<std::string> GetFiles(const std::string& aPath, const std::string& aPattern);
