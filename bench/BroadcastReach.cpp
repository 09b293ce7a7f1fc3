/*
 * Measures the delay between sending a desk change and reading its broadcast on many listening
 * connections watched by one epoll set. One connection registers and makes the changes; the
 * listeners connect after it. Each change is sent, awaited and drained before the following one,
 * to keep late broadcasts apart from the next measurement. The times of all changes go into one
 * list, from which the percentiles are taken at the end.
 */
#include "BroadcastReach.h"

#include "LoadRun.h"
#include "ServerMemory.h"
#include "TerminalConnection.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sys/epoll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bench {

namespace {

using TClock = std::chrono::steady_clock;

// 127.1.0.1, 127.1.0.2, ...: the listeners' addresses, none of them the changing terminal's.
std::string ListenerAddress(int aIndex) {
    // Puts 250 listeners under each third part, with the last part running from 1 to 250: index
    // 249 gives 0 and 250, index 250 gives 1 and 1.
    return "127.1." + std::to_string(aIndex / 250) + "." + std::to_string(aIndex % 250 + 1);
}

nlohmann::ordered_json Request(const TBroadcastOptions& aOptions, const char* aMethod) {
    return {{"method", aMethod},      {"hash", aOptions.Hash}, {"api_login", aOptions.Login},
            {"api_app_key", aOptions.AppKey}, {"device_id", "BENCH-CHANGE"}, {"application_type", "BAR"},
            {"app_ver", "1.0"}};
}

// Looks for the exact text in the answer, so it depends on JSON written without a space after the
// colon.
std::string Checked(TTerminalConnection& aConnection, const nlohmann::ordered_json& aRequest) {
    std::string answer = aConnection.Call(aRequest.dump());
    if (answer.find("\"status\":true") == std::string::npos)
        throw EConnectionError(aRequest.value("method", "") + " refused: " + answer.substr(0, 200));
    return answer;
}

}  // namespace

TBroadcastResult RunBroadcastReach(const TBroadcastOptions& aOptions) {
    TBroadcastResult result;
    TTerminalConnection changer("127.0.9.1", aOptions.Host, aOptions.SetupPort, false);
    Checked(changer, Request(aOptions, "RegisterClient"));
    // Reset before the listeners connect, so the peak includes the cost of taking them in.
    if (aOptions.ServerPid > 0) ResetPeak(aOptions.ServerPid);

    const auto connectStart = TClock::now();
    std::vector<std::unique_ptr<TTerminalConnection>> listeners;
    int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    for (int i = 0; i < aOptions.Terminals; ++i) {
        listeners.push_back(
            std::make_unique<TTerminalConnection>(ListenerAddress(i), aOptions.Host, aOptions.WebSocketPort, true));
        epoll_event event{};
        event.events = EPOLLIN;
        // The event carries the listener's index rather than its descriptor, so it leads straight
        // to the entry in listeners and reached.
        event.data.u64 = static_cast<uint64_t>(i);
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, listeners.back()->Fd(), &event);
    }
    result.ConnectSeconds = std::chrono::duration<double>(TClock::now() - connectStart).count();
    // The server counts a connection in when its event loop takes it.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    if (aOptions.ServerPid > 0) result.ServerRssKb = ResidentKb(aOptions.ServerPid);

    std::vector<double> latencies;
    std::vector<epoll_event> events(listeners.size());
    for (int change = 0; change < aOptions.Changes; ++change) {
        std::vector<bool> reached(listeners.size(), false);
        long waiting = static_cast<long>(listeners.size());
        auto create = Request(aOptions, "CreateDesk");
        create["name"] = "Broadcast " + std::to_string(change + 1);
        create["request_uuid"] = "change-" + std::to_string(change);
        // Taken before the request goes out. The listeners are read only after its answer is back,
        // so no latency is shorter than the request's own round trip.
        const auto sent = TClock::now();
        Checked(changer, create);
        const auto giveUp = sent + std::chrono::seconds(10);
        while (waiting > 0 && TClock::now() < giveUp) {
            // The 100 ms limit lets the deadline be tested again even when nothing arrives.
            int n = ::epoll_wait(epoll, events.data(), static_cast<int>(events.size()), 100);
            for (int e = 0; e < n; ++e) {
                const size_t i = static_cast<size_t>(events[static_cast<size_t>(e)].data.u64);
                listeners[i]->Receive();
                while (listeners[i]->NextBroadcast()) {
                    // A second broadcast for the same change is read but not counted, so waiting
                    // falls at most once per listener.
                    if (reached[i]) continue;
                    reached[i] = true;
                    --waiting;
                    latencies.push_back(std::chrono::duration<double, std::milli>(TClock::now() - sent).count());
                }
            }
        }
        result.Missing += waiting;
        // Broadcasts of this change still on their way are not taken for the next one's.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (auto& listener : listeners) {
            listener->Receive();
            while (listener->NextBroadcast()) {
            }
        }
    }
    ::close(epoll);
    if (aOptions.ServerPid > 0) result.ServerPeakKb = PeakResidentKb(aOptions.ServerPid);
    // Sorted so that the last element is the maximum.
    std::sort(latencies.begin(), latencies.end());
    result.Delivered = static_cast<long>(latencies.size());
    result.P50Ms = Percentile(latencies, 50);
    result.P99Ms = Percentile(latencies, 99);
    result.MaxMs = latencies.empty() ? 0 : latencies.back();
    return result;
}

}  // namespace bench
