// quelmar-bench: the load generator and its baseline for scripts/bench.sh.
//   quelmar-bench seed --demo FILE --products N --out FILE     a stand-in seed with a large catalogue
//   quelmar-bench sync --port P --database FILE --products N   times the first catalogue synchronisation
//   quelmar-bench load --setup-port P --port P [--ws] --method M --terminals N [--seconds S] ...
//   quelmar-bench baseline --database FILE --method M --tcp-answer FILE --ws-answer FILE --port-file FILE [--ws-broadcasts FILE]
//   quelmar-bench day --database FILE --orders N --items N     a day's paid orders in the file
//   quelmar-bench logbytes --port P --folder DIR               log bytes written per ProductsList
//   quelmar-bench uploads --port P --database FILE             times the upload of an order backlog
//   quelmar-bench broadcasts --setup-port P --ws-port P ...    a desk change reaching N WebSocket terminals
#include "BaselineServer.h"
#include "BroadcastReach.h"
#include "CatalogueSeed.h"
#include "DayOrders.h"
#include "LoadRun.h"
#include "LogVolume.h"
#include "TerminalConnection.h"

#include <sys/resource.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <thread>

namespace {

// Printed to stderr, with exit code 2, when the command is missing or unknown.
const char* Usage =
    "usage: quelmar-bench seed|sync|load|baseline|day|logbytes|uploads|broadcasts [--option value ...]\n"
    "  seed      --demo FILE (quelmar-cloud-sim --print-seed) --products N --out FILE\n"
    "  sync      --port P --database FILE --products N [--timeout S]: sends the first request and\n"
    "            waits until the restaurant database holds N products; prints sync_seconds=...\n"
    "  load      --setup-port P (the server's TCP port) --port P (target) [--ws] --method\n"
    "            ProductsList|ListProductsInDesk|CloseDesk --terminals N [--seconds S] [--warmup S]\n"
    "            [--expect-products N] [--record FILE] [--server-pid PID]; prints one line of key=value\n"
    "            figures. sent: requests sent in the window; sent_answered_in_window: of those, answered\n"
    "            by its end; late_ms: how many ms after its end the others were answered (rounded up);\n"
    "            first_ms, all_first_ms: from the start (every terminal asks at once) until the first\n"
    "            answer, and until every terminal had its first answer;\n"
    "            server_peak_rss_kb (with --server-pid): the server's peak resident memory from the\n"
    "            first measured request to the last answer\n"
    "  baseline  --database FILE --method M --tcp-answer FILE --ws-answer FILE --port-file FILE\n"
    "            [--ws-broadcasts FILE]: after each request, the broadcast frames in FILE go to every other\n"
    "            WebSocket client on another address, as the server sends its broadcasts\n"
    "  day       --database FILE [--orders N (5000)] [--items N (10)] [--waiting 1]: adds a day's paid\n"
    "            orders, uploaded already or (--waiting 1) waiting for the upload\n"
    "  logbytes  --port P --folder DIR (the server's working folder) [--requests N (20)]: N\n"
    "            ProductsList one after the other; prints the growth of the folder's *.log files per\n"
    "            request, in total and per file\n"
    "  uploads   --port P --database FILE [--timeout S (600)]: sends the first request of a fresh server\n"
    "            (which starts the synchronisation run) and waits until no order of the file waits for\n"
    "            the upload; prints upload_seconds, orders, orders_per_minute\n"
    "  broadcasts --setup-port P --ws-port P [--terminals N (1000)] [--changes K (20)] [--server-pid PID]:\n"
    "            N WebSocket terminals listen while another creates K desks over TCP; prints the p50,\n"
    "            p99 and max time from a request to each terminal's broadcast, the broadcasts missing\n"
    "            after 10 s, and the server's resident memory with all connected\n"
    "  common    --hash H --login L --app-key K (default: the seed's quelmar-bench, bench, bench-app-key)\n"
    "exit codes: 0 done, 1 errors in the load, 2 usage or failure\n";

using TArgs = std::map<std::string, std::string>;

// Starts at 2, after the program name and the command. "--port 5 --ws" gives port=5 and ws=1. A
// repeated option keeps its last value, and unknown names are stored without complaint.
TArgs ParseArgs(int argc, char** argv) {
    TArgs args;
    for (int i = 2; i < argc; ++i) {
        std::string name = argv[i];
        if (name.rfind("--", 0) != 0) throw std::runtime_error("unexpected argument " + name);
        name = name.substr(2);
        if (name == "ws") {
            args[name] = "1";
        } else {
            if (i + 1 >= argc) throw std::runtime_error("--" + name + " needs a value");
            // The next argument is taken as the value whatever it looks like, so negative numbers
            // work, but "--out --ws" stores "--ws" as the output name.
            args[name] = argv[++i];
        }
    }
    return args;
}

std::string Arg(const TArgs& aArgs, const std::string& aName, const std::string& aDefault = {}) {
    auto it = aArgs.find(aName);
    return it == aArgs.end() ? aDefault : it->second;
}

// Checks only that the option was given; an empty value passes. The exception ends in main, which
// prints it and returns 2.
std::string Required(const TArgs& aArgs, const std::string& aName) {
    auto it = aArgs.find(aName);
    if (it == aArgs.end()) throw std::runtime_error("--" + aName + " is required");
    return it->second;
}

int Seed(const TArgs& aArgs) {
    std::ifstream in(Required(aArgs, "demo"));
    // A demo file that cannot be opened reads as empty input, so the parser throws here, before
    // the output file is created. The ordered type keeps the members in the order of the file.
    auto demo = nlohmann::ordered_json::parse(in);
    bench::TSeedOptions options;
    options.Products = std::stoi(Arg(aArgs, "products", "20000"));
    options.Hash = Arg(aArgs, "hash", options.Hash);
    options.Login = Arg(aArgs, "login", options.Login);
    options.AppKey = Arg(aArgs, "app-key", options.AppKey);
    // The temporary stream is flushed and closed at the end of this statement, so the seed is
    // handed to the system before the command returns.
    std::ofstream(Required(aArgs, "out")) << bench::BenchSeed(demo, options).dump();
    return 0;
}

// Answers -1 while the rows cannot be counted: no file yet, no table yet, or a lock held too long.
// Sync polls this while the server is still building the database, so these cases mean "not yet"
// rather than failure.
long ProductRows(const std::string& aDatabase) {
    if (!std::filesystem::exists(aDatabase)) return -1;
    try {
        SQLite::Database db(aDatabase, SQLite::OPEN_READONLY);
        // Waits up to a second for a writer's lock before the count gives up.
        db.setBusyTimeout(1000);
        return db.execAndGet("SELECT COUNT(*) FROM `products`").getInt64();
    } catch (const std::exception&) {
        return -1;
    }
}

using TClock = std::chrono::steady_clock;

// The steady clock is not moved by changes to the system time, so a measured span cannot jump or
// turn negative.
double SecondsSince(TClock::time_point aStart) { return std::chrono::duration<double>(TClock::now() - aStart).count(); }

// A request of the terminal BENCH-1.
std::string TerminalRequest(const TArgs& aArgs, const std::string& aMethod) {
    // The device id is fixed, so repeated calls speak for one and the same terminal. The
    // credentials fall back to the defaults that the usage text lists under "common".
    nlohmann::ordered_json request = {{"method", aMethod},
                                      {"hash", Arg(aArgs, "hash", "quelmar-bench")},
                                      {"api_login", Arg(aArgs, "login", "bench")},
                                      {"api_app_key", Arg(aArgs, "app-key", "bench-app-key")},
                                      {"device_id", "BENCH-1"},
                                      {"application_type", "BAR"},
                                      {"app_ver", "1.0"},
                                      {"request_uuid", "bench"}};
    return request.dump();
}

// Registers a terminal with the server: the first request of a fresh server starts the
// synchronisation. The server may still be opening its ports, or not be online yet.
void RegisterFirstTerminal(const TArgs& aArgs) {
    // The request is built once and sent again on a new connection in each round. A connection
    // error and an answer without a true status both lead to another try, while other exceptions,
    // such as a port that is not a number, leave at once.
    const std::string request = TerminalRequest(aArgs, "RegisterClient");
    const auto start = TClock::now();
    for (;;) {
        try {
            bench::TTerminalConnection connection("127.0.0.10", "127.0.0.1", std::stoi(Required(aArgs, "port")), false);
            std::string answer = connection.Call(request, 10000);
            // A plain text search: it relies on the answer being written without a space after the
            // colon.
            if (answer.find("\"status\":true") != std::string::npos) return;
        } catch (const bench::EConnectionError&) {
        }
        // Checked only after a failed attempt, so an attempt begun shortly before the 30 seconds
        // are over may run past them.
        if (SecondsSince(start) > 30) throw std::runtime_error("the server does not register a terminal");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

int Sync(const TArgs& aArgs) {
    const std::string database = Required(aArgs, "database");
    const long products = std::stol(Required(aArgs, "products"));
    const double timeout = std::stod(Arg(aArgs, "timeout", "300"));
    // The clock starts before the registration, because that request sets the synchronisation off.
    // sync_seconds therefore includes the registration, and registered_seconds tells how much of
    // it that was; the timeout counts from here too.
    const auto start = TClock::now();
    auto seconds = [&] { return SecondsSince(start); };
    RegisterFirstTerminal(aArgs);
    const double registered = seconds();
    long rows = -1;
    // An uncountable database gives -1, which is below even a target of 0, so the loop goes on
    // until the table can be read. More rows than asked for also end it.
    while ((rows = ProductRows(database)) < products) {
        if (seconds() > timeout) {
            std::printf("sync_seconds=timeout products=%ld registered_seconds=%.3f\n", rows, registered);
            return 1;
        }
        // The pause bounds the precision: the last row may have been there for about 50 ms, plus
        // the time of a count, before it is noticed.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::printf("sync_seconds=%.3f products=%ld registered_seconds=%.3f\n", seconds(), rows, registered);
    return 0;
}

int Load(const TArgs& aArgs) {
    bench::TLoadOptions options;
    options.Host = Arg(aArgs, "host", options.Host);
    options.SetupPort = std::stoi(Required(aArgs, "setup-port"));
    // Without --port the load goes to the set-up port itself. A separate port lets the set-up use
    // the server while the measured requests go to another target, such as the baseline.
    options.Port = std::stoi(Arg(aArgs, "port", std::to_string(options.SetupPort)));
    options.WebSocket = aArgs.count("ws") > 0;
    options.Method = Arg(aArgs, "method", options.Method);
    options.Terminals = std::stoi(Arg(aArgs, "terminals", "1"));
    options.Seconds = std::stod(Arg(aArgs, "seconds", "5"));
    options.WarmupSeconds = std::stod(Arg(aArgs, "warmup", "1"));
    options.DeskItems = std::stoi(Arg(aArgs, "items", "30"));
    options.Hash = Arg(aArgs, "hash", "quelmar-bench");
    options.Login = Arg(aArgs, "login", "bench");
    options.AppKey = Arg(aArgs, "app-key", "bench-app-key");
    options.UserId = std::stoi(Arg(aArgs, "user", "1"));
    options.Pin = Arg(aArgs, "pin", "1111");
    options.ExpectProducts = std::stoi(Arg(aArgs, "expect-products", "-1"));
    options.RecordFile = Arg(aArgs, "record");
    options.ServerPid = std::stoi(Arg(aArgs, "server-pid", "0"));
    // Checked before RunLoad, so a wrong count fails before the load begins.
    if (options.Terminals < 1 || options.Terminals > 1000) throw std::runtime_error("--terminals: 1 to 1000");
    bench::TLoadResult result = bench::RunLoad(options);
    std::string late;
    // Rounded up, so an answer 0.2 ms late shows as 1 and not as 0: 0.2 and 3.0 print as "1,3".
    // With no late answers a "-" is printed below, so that the key is not left without a value.
    for (double ms : result.LateMs) late += (late.empty() ? "" : ",") + std::to_string(static_cast<long>(std::ceil(ms)));
    std::printf("method=%s channel=%s terminals=%d requests=%ld errors=%ld sampled=%ld seconds=%.1f rps=%.1f "
                "p50_ms=%.2f p99_ms=%.2f max_ms=%.2f sent=%ld sent_answered_in_window=%ld late_ms=%s "
                "first_ms=%.2f all_first_ms=%.2f\n",
                options.Method.c_str(), options.WebSocket ? "ws" : "tcp", options.Terminals, result.Requests,
                result.Errors, result.Sampled, result.Seconds, result.RequestsPerSecond(), result.P50Ms, result.P99Ms,
                result.MaxMs, result.Sent, result.SentAnsweredInWindow, late.empty() ? "-" : late.c_str(),
                result.FirstAnswerMs, result.AllFirstAnswersMs);
    if (options.ServerPid > 0) std::printf("server_peak_rss_kb=%ld\n", result.ServerPeakKb);
    if (!result.FirstError.empty()) std::fprintf(stderr, "first error: %s\n", result.FirstError.c_str());
    // A run without a single request counts as failed even when it had no errors; otherwise a load
    // that measured nothing would look like a success.
    return result.Errors == 0 && result.Requests > 0 ? 0 : 1;
}

// Only the database and the method are demanded here; the ports default to 0 and the file names to
// empty strings. The exit code is whatever RunBaselineServer returns.
int Baseline(const TArgs& aArgs) {
    bench::TBaselineOptions options;
    options.Host = Arg(aArgs, "host", options.Host);
    options.TcpPort = std::stoi(Arg(aArgs, "tcp-port", "0"));
    options.WebSocketPort = std::stoi(Arg(aArgs, "ws-port", "0"));
    options.PortFile = Arg(aArgs, "port-file");
    options.Database = Required(aArgs, "database");
    options.Method = Required(aArgs, "method");
    options.TcpAnswerFile = Arg(aArgs, "tcp-answer");
    options.WebSocketAnswerFile = Arg(aArgs, "ws-answer");
    options.WebSocketBroadcastFile = Arg(aArgs, "ws-broadcasts");
    return bench::RunBaselineServer(options);
}

int Day(const TArgs& aArgs) {
    // The last argument is true for orders already uploaded. Only the exact value 1 for --waiting
    // makes it false; "--waiting yes" still adds uploaded orders.
    bench::AddPaidOrders(Required(aArgs, "database"), std::stoi(Arg(aArgs, "orders", "5000")),
                         std::stoi(Arg(aArgs, "items", "10")), Arg(aArgs, "waiting", "0") != "1");
    return 0;
}

// Compares the log sizes before and after a run of equal requests on one connection and divides
// the growth by their number.
int LogBytes(const TArgs& aArgs) {
    const std::string folder = Required(aArgs, "folder");
    const int requests = std::stoi(Arg(aArgs, "requests", "20"));
    RegisterFirstTerminal(aArgs);
    const std::string request = TerminalRequest(aArgs, "ProductsList");
    bench::TTerminalConnection connection("127.0.0.10", "127.0.0.1", std::stoi(Required(aArgs, "port")), false);
    // One request outside the count: what it and the registration log should be on disk before the
    // first measurement, so that it is not charged to the counted requests.
    connection.Call(request);
    // The console and the log window are written by a timer: their lines follow within a second.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto before = bench::LogSizes(folder);
    long long answerBytes = 0;
    for (int i = 0; i < requests; ++i) {
        std::string answer = connection.Call(request);
        if (answer.find("\"status\":true") == std::string::npos) throw std::runtime_error("ProductsList refused");
        // Keeps the size of the last answer only. Call gives the text back in UTF-8, so this can
        // be more than the Windows-1250 bytes that went over TCP.
        answerBytes = static_cast<long long>(answer.size());
    }
    // The same wait as before the first measurement, this time for the lines of the counted
    // requests.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto after = bench::LogSizes(folder);
    long long total = 0;
    std::string files;
    for (const auto& [name, size] : after) {
        // A log file that appeared during the run counts from zero. One that has gone since is
        // left out, as only the files found afterwards are walked.
        auto it = before.find(name);
        const long long grown = size - (it == before.end() ? 0 : it->second);
        total += grown;
        // Whole-number division: 1050 bytes over 20 requests print as 52. The total is divided
        // separately from the full sum, so the figures per file may add up to a little less.
        files += " " + name + "=" + std::to_string(grown / requests);
    }
    std::printf("log_bytes_per_request=%lld answer_bytes=%lld requests=%d%s\n", total / requests, answerBytes, requests,
                files.c_str());
    return 0;
}

int Uploads(const TArgs& aArgs) {
    const std::string database = Required(aArgs, "database");
    const double timeout = std::stod(Arg(aArgs, "timeout", "600"));
    // Counted before the registration, which starts the run that empties the backlog; counting
    // later could miss orders already sent and make the rate too low.
    const long orders = bench::PendingOrders(database);
    const auto start = TClock::now();
    RegisterFirstTerminal(aArgs);
    long pending = orders;
    // With no backlog at the start, this ends at the first check and the line reports orders=0.
    // Otherwise the backlog is read again every 100 ms, which bounds the precision of the time.
    while ((pending = bench::PendingOrders(database)) > 0) {
        if (SecondsSince(start) > timeout) {
            std::printf("upload_seconds=timeout orders=%ld pending=%ld\n", orders, pending);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const double seconds = SecondsSince(start);
    // 5000 orders in 120 seconds give 2500 per minute. The time includes the registration.
    std::printf("upload_seconds=%.3f orders=%ld orders_per_minute=%.0f\n", seconds, orders,
                seconds > 0 ? orders / seconds * 60 : 0);
    return 0;
}

// Both ports are required, since the changes are made over TCP while the listeners use WebSocket.
int Broadcasts(const TArgs& aArgs) {
    bench::TBroadcastOptions options;
    options.SetupPort = std::stoi(Required(aArgs, "setup-port"));
    options.WebSocketPort = std::stoi(Required(aArgs, "ws-port"));
    options.Terminals = std::stoi(Arg(aArgs, "terminals", "1000"));
    options.Changes = std::stoi(Arg(aArgs, "changes", "20"));
    options.Hash = Arg(aArgs, "hash", "quelmar-bench");
    options.Login = Arg(aArgs, "login", "bench");
    options.AppKey = Arg(aArgs, "app-key", "bench-app-key");
    options.ServerPid = std::stoi(Arg(aArgs, "server-pid", "0"));
    // The bound is wider than the 1000 of the load command. It is checked before
    // RunBroadcastReach, so a wrong count fails before the measurement starts.
    if (options.Terminals < 1 || options.Terminals > 20000) throw std::runtime_error("--terminals: 1 to 20000");
    bench::TBroadcastResult result = bench::RunBroadcastReach(options);
    std::printf("terminals=%d changes=%d delivered=%ld missing=%ld p50_ms=%.2f p99_ms=%.2f max_ms=%.2f "
                "connect_seconds=%.2f server_rss_kb=%ld server_peak_rss_kb=%ld\n",
                options.Terminals, options.Changes, result.Delivered, result.Missing, result.P50Ms, result.P99Ms,
                result.MaxMs, result.ConnectSeconds, result.ServerRssKb, result.ServerPeakKb);
    // A single missing broadcast makes the exit code 1, although the figures are still printed.
    return result.Missing == 0 ? 0 : 1;
}

// A thousand terminals need more descriptors than the usual soft limit.
void RaiseDescriptorLimit() {
    // Lifts the soft limit to the hard one, which a process may do without special rights. It does
    // nothing if the limit cannot be read or is already there, and a failure to set it is not
    // reported.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

// Exit codes: 2 for wrong usage or an exception; otherwise the command decides, with 1 for a
// timeout, errors in the load or missing broadcasts.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(Usage, stderr);
        return 2;
    }
    const std::string command = argv[1];
    try {
        // The options are parsed before the command is looked at, so a malformed option is
        // reported even when the command is unknown. Being inside the try, it also ends as a
        // message and code 2.
        TArgs args = ParseArgs(argc, argv);
        if (command == "seed") return Seed(args);
        if (command == "sync") return Sync(args);
        if (command == "load") return Load(args);
        if (command == "baseline") return Baseline(args);
        if (command == "day") return Day(args);
        if (command == "logbytes") return LogBytes(args);
        if (command == "uploads") return Uploads(args);
        if (command == "broadcasts") {
            // Has to come before the sockets are opened, as each connection takes a descriptor.
            RaiseDescriptorLimit();
            return Broadcasts(args);
        }
        std::fputs(Usage, stderr);
        return 2;
    } catch (const std::exception& e) {
        // Numbers that std::stoi or std::stod cannot read arrive here too; their message may name
        // just the function, so the command is printed in front of it.
        std::fprintf(stderr, "quelmar-bench %s: %s\n", command.c_str(), e.what());
        return 2;
    }
}
