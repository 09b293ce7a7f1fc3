// quelmar-bench: the load generator and its baseline for scripts/bench.sh.
//   quelmar-bench seed --demo FILE --products N --out FILE     a stand-in seed with a large catalogue
//   quelmar-bench sync --port P --database FILE --products N   times the first catalogue synchronisation
//   quelmar-bench load --setup-port P --port P [--ws] --method M --terminals N [--seconds S] ...
//   quelmar-bench baseline --database FILE --method M --tcp-answer FILE --ws-answer FILE --port-file FILE
//   quelmar-bench day --database FILE --orders N --items N     a day's paid orders in the file
#include "BaselineServer.h"
#include "CatalogueSeed.h"
#include "DayOrders.h"
#include "LoadRun.h"
#include "TerminalConnection.h"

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

const char* Usage =
    "usage: quelmar-bench seed|sync|load|baseline|day [--option value ...]\n"
    "  seed      --demo FILE (quelmar-cloud-sim --print-seed) --products N --out FILE\n"
    "  sync      --port P --database FILE --products N [--timeout S]: sends the first request and\n"
    "            waits until the restaurant database holds N products; prints sync_seconds=...\n"
    "  load      --setup-port P (the server's TCP port) --port P (target) [--ws] --method\n"
    "            ProductsList|ListProductsInDesk|CloseDesk --terminals N [--seconds S] [--warmup S]\n"
    "            [--expect-products N] [--record FILE]; prints one line of key=value figures\n"
    "            sent: requests sent in the window; sent_answered_in_window: of those, answered by its\n"
    "            end; late_ms: how many ms after its end the others were answered (rounded up)\n"
    "  baseline  --database FILE --method M --tcp-answer FILE --ws-answer FILE --port-file FILE\n"
    "  day       --database FILE [--orders N (5000)] [--items N (10)]: adds a day's paid orders\n"
    "  common    --hash H --login L --app-key K (default: the seed's quelmar-bench, bench, bench-app-key)\n"
    "exit codes: 0 done, 1 errors in the load, 2 usage or failure\n";

using TArgs = std::map<std::string, std::string>;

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
            args[name] = argv[++i];
        }
    }
    return args;
}

std::string Arg(const TArgs& aArgs, const std::string& aName, const std::string& aDefault = {}) {
    auto it = aArgs.find(aName);
    return it == aArgs.end() ? aDefault : it->second;
}

std::string Required(const TArgs& aArgs, const std::string& aName) {
    auto it = aArgs.find(aName);
    if (it == aArgs.end()) throw std::runtime_error("--" + aName + " is required");
    return it->second;
}

int Seed(const TArgs& aArgs) {
    std::ifstream in(Required(aArgs, "demo"));
    auto demo = nlohmann::ordered_json::parse(in);
    bench::TSeedOptions options;
    options.Products = std::stoi(Arg(aArgs, "products", "20000"));
    options.Hash = Arg(aArgs, "hash", options.Hash);
    options.Login = Arg(aArgs, "login", options.Login);
    options.AppKey = Arg(aArgs, "app-key", options.AppKey);
    std::ofstream(Required(aArgs, "out")) << bench::BenchSeed(demo, options).dump();
    return 0;
}

long ProductRows(const std::string& aDatabase) {
    if (!std::filesystem::exists(aDatabase)) return -1;
    try {
        SQLite::Database db(aDatabase, SQLite::OPEN_READONLY);
        db.setBusyTimeout(1000);
        return db.execAndGet("SELECT COUNT(*) FROM `products`").getInt64();
    } catch (const std::exception&) {
        return -1;
    }
}

int Sync(const TArgs& aArgs) {
    using TClock = std::chrono::steady_clock;
    const std::string database = Required(aArgs, "database");
    const long products = std::stol(Required(aArgs, "products"));
    const double timeout = std::stod(Arg(aArgs, "timeout", "300"));
    nlohmann::ordered_json request = {{"method", "RegisterClient"},
                                      {"hash", Arg(aArgs, "hash", "quelmar-bench")},
                                      {"api_login", Arg(aArgs, "login", "bench")},
                                      {"api_app_key", Arg(aArgs, "app-key", "bench-app-key")},
                                      {"device_id", "BENCH-1"},
                                      {"application_type", "BAR"},
                                      {"app_ver", "1.0"},
                                      {"request_uuid", "sync"}};
    const auto start = TClock::now();
    auto seconds = [&] { return std::chrono::duration<double>(TClock::now() - start).count(); };
    // The first request of a fresh server starts the synchronisation; the server may still be
    // opening its ports, or not be online yet.
    for (;;) {
        try {
            bench::TTerminalConnection connection("127.0.0.10", "127.0.0.1", std::stoi(Required(aArgs, "port")), false);
            std::string answer = connection.Call(request.dump(), 10000);
            if (answer.find("\"status\":true") != std::string::npos) break;
        } catch (const bench::EConnectionError&) {
        }
        if (seconds() > 30) throw std::runtime_error("the server does not register a terminal");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const double registered = seconds();
    long rows = -1;
    while ((rows = ProductRows(database)) < products) {
        if (seconds() > timeout) {
            std::printf("sync_seconds=timeout products=%ld registered_seconds=%.3f\n", rows, registered);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::printf("sync_seconds=%.3f products=%ld registered_seconds=%.3f\n", seconds(), rows, registered);
    return 0;
}

int Load(const TArgs& aArgs) {
    bench::TLoadOptions options;
    options.Host = Arg(aArgs, "host", options.Host);
    options.SetupPort = std::stoi(Required(aArgs, "setup-port"));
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
    if (options.Terminals < 1 || options.Terminals > 1000) throw std::runtime_error("--terminals: 1 to 1000");
    bench::TLoadResult result = bench::RunLoad(options);
    std::string late;
    for (double ms : result.LateMs) late += (late.empty() ? "" : ",") + std::to_string(static_cast<long>(std::ceil(ms)));
    std::printf("method=%s channel=%s terminals=%d requests=%ld errors=%ld sampled=%ld seconds=%.1f rps=%.1f "
                "p50_ms=%.2f p99_ms=%.2f max_ms=%.2f sent=%ld sent_answered_in_window=%ld late_ms=%s\n",
                options.Method.c_str(), options.WebSocket ? "ws" : "tcp", options.Terminals, result.Requests,
                result.Errors, result.Sampled, result.Seconds, result.RequestsPerSecond(), result.P50Ms, result.P99Ms,
                result.MaxMs, result.Sent, result.SentAnsweredInWindow, late.empty() ? "-" : late.c_str());
    if (!result.FirstError.empty()) std::fprintf(stderr, "first error: %s\n", result.FirstError.c_str());
    return result.Errors == 0 && result.Requests > 0 ? 0 : 1;
}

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
    return bench::RunBaselineServer(options);
}

int Day(const TArgs& aArgs) {
    bench::AddPaidOrders(Required(aArgs, "database"), std::stoi(Arg(aArgs, "orders", "5000")),
                         std::stoi(Arg(aArgs, "items", "10")));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(Usage, stderr);
        return 2;
    }
    const std::string command = argv[1];
    try {
        TArgs args = ParseArgs(argc, argv);
        if (command == "seed") return Seed(args);
        if (command == "sync") return Sync(args);
        if (command == "load") return Load(args);
        if (command == "baseline") return Baseline(args);
        if (command == "day") return Day(args);
        std::fputs(Usage, stderr);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quelmar-bench %s: %s\n", command.c_str(), e.what());
        return 2;
    }
}
