/*
 * Gathers stream bytes in one buffer and cuts requests off its front. Append only adds bytes; a
 * Next call removes at most one request, so the caller repeats it until nothing comes back. Scan
 * state is kept between calls, so an object split over several reads is resumed, not rescanned.
 */
#include "net/RequestFramer.h"

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

void TRequestFramer::Append(const char* aData, size_t aSize) { FBuffer.append(aData, aSize); }

void TRequestFramer::Restart() {
    FInObject = false;
    FScanned = 0;
    FDepth = 0;
    FStrings = {};
}

std::optional<std::string> TRequestFramer::Next() {
    if (!FInObject) {
        if (FStrayRun > FMaxBytes) return std::nullopt;
        size_t start = 0;
        while (start < FBuffer.size() && IsBlank(FBuffer[start])) ++start;
        FBuffer.erase(0, start);
        // White space counts toward the run: endless blanks are no more welcome than other bytes.
        FStrayRun += start;
        if (FStrayRun > FMaxBytes) return std::nullopt;
        if (FBuffer.empty()) return std::nullopt;
        if (FBuffer[0] != '{') {
            // With "ab \n{" end is 4: the run grows by 4, "ab" is returned, and the next call
            // starts at the brace.
            size_t end = FBuffer.find('{');
            if (end == std::string::npos) end = FBuffer.size();
            // A run beyond the bound is not handed out: the connection is to be closed.
            FStrayRun += end;
            if (FStrayRun > FMaxBytes) return std::nullopt;
            std::string stray = FBuffer.substr(0, end);
            FBuffer.erase(0, end);
            while (!stray.empty() && IsBlank(stray.back())) stray.pop_back();
            return stray;
        }
        FStrayRun = 0;
        FInObject = true;
    }
    // Starting at FScanned passes each byte through the string scan once.
    for (size_t i = FScanned; i < FBuffer.size(); ++i) {
        char c = FBuffer[i];
        if (FStrings.Inside(c)) continue;
        if (c == '{' || c == '[') {
            // The object's opening brace makes this 1, so a later closer cannot wrap the unsigned
            // count.
            ++FDepth;
        } else if ((c == '}' || c == ']') && --FDepth == 0) {
            std::string request = FBuffer.substr(0, i + 1);
            FBuffer.erase(0, i + 1);
            Restart();
            return request;
        }
    }
    FScanned = FBuffer.size();
    return std::nullopt;
}
