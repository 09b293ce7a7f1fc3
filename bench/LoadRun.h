// A closed-loop load of one request kind: N terminals, each sending its next request as soon as
// the answer to the previous one has arrived, for a fixed time after a warm-up. The set-up
// (registration, login, a desk of its own with its items) runs against the real server's TCP port;
// the measured requests go to the target, which is the server or the baseline.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct TLoadOptions {
    std::string Host = "127.0.0.1";
    int SetupPort = 0;         // the server's TCP request port, for the set-up
    int Port = 0;              // where the measured requests go
    bool WebSocket = false;    // channel of the measured requests
    std::string Method = "ProductsList";  // ProductsList, ListProductsInDesk or CloseDesk
    int Terminals = 1;
    double WarmupSeconds = 1;
    double Seconds = 5;
    int DeskItems = 30;
    std::string Hash, Login, AppKey;
    std::string DevicePrefix = "BENCH-";
    int UserId = 1;
    std::string Pin = "1111";
    int ExpectProducts = -1;   // ProductsList: each terminal's first answer must list this many
    std::string RecordFile;    // the first measured answer, as received, goes here; on WebSocket the
                               // broadcasts of one request, as the first terminal received them
                               // from another's (the last of the run), go to RecordFile +
                               // ".broadcasts" as server frames
    int ServerPid = 0;         // when set: the server's peak resident memory from the first measured request on
};

struct TLoadResult {
    long Requests = 0;  // answered within the measured window
    long Sampled = 0;   // latencies: requests sent within the window, answered whenever
    long Errors = 0;    // bad answers, lost connections, answers that never came
    long Sent = 0;      // requests sent within the window
    long SentAnsweredInWindow = 0;   // ... and answered before the window's end
    std::vector<double> LateMs;      // ... and answered after it: how long after, ascending
    double Seconds = 0;
    double P50Ms = 0, P99Ms = 0, MaxMs = 0;
    // The first round, when every terminal asks at once: from the start until the first answer
    // arrived, and until every terminal had its first answer (0 when one never came).
    double FirstAnswerMs = 0, AllFirstAnswersMs = 0;
    long ServerPeakKb = -1;          // with ServerPid
    std::string FirstError;
    double RequestsPerSecond() const { return Seconds > 0 ? Requests / Seconds : 0; }
};

TLoadResult RunLoad(const TLoadOptions& aOptions);

// "p" percentile (0..100) of aSorted (ascending), nearest rank; 0 for none.
double Percentile(const std::vector<double>& aSorted, double aP);

}  // namespace bench
