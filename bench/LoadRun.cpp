/*
 * Drives many terminals from one thread and measures how fast their requests are answered. RunLoad
 * first prepares the terminals one after another over the set-up port, then opens a non-blocking
 * connection for each and lets epoll hand back whichever is ready. A terminal has at most one
 * request outstanding: send builds and dispatches it, the event loop takes the answer, CheckAnswer
 * judges it, and the next send follows until the window closes. A terminal that fails is dropped
 * while the others go on, and the failure is counted in the result.
 */
#include "LoadRun.h"

#include "ServerMemory.h"
#include "TerminalConnection.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <sys/epoll.h>

namespace bench {

namespace {

using TClock = std::chrono::steady_clock;
using TJson = nlohmann::ordered_json;

// One line of a terminal's desk. Id is the row the server gave the line, 0 until SetUp has read it
// back; Count is the number of pieces last sent.
struct TItem {
    int Id = 0;
    int ProductId = 0;
    std::string Name;
    std::string Price;
    long Count = 1;
};

// State of one simulated terminal. Waiting is true from just before a request is sent until its
// answer is taken or the terminal fails; Dead is final.
struct TTerminal {
    int Index = 0;
    std::string Source;
    std::string Device;
    int DeskId = 0;
    std::vector<TItem> Items;
    long Round = 0;
    std::unique_ptr<TTerminalConnection> Connection;
    TClock::time_point SentAt;
    bool Waiting = false;
    bool Checked = false;  // its first answer has been checked in full
    bool Answered = false;  // any answer has come
    bool Dead = false;
};

// 127.0.0.10, 127.0.0.11, ...: each terminal its own address, as terminals on a network have.
std::string SourceAddress(int aIndex) {
    int n = 10 + aIndex;
    return "127.0." + std::to_string(n / 250) + "." + std::to_string(n % 250 + (n / 250 == 0 ? 0 : 1));
}

TJson Credentials(const TLoadOptions& aOptions, const TTerminal& aTerminal) {
    TJson request = TJson::object();
    request["hash"] = aOptions.Hash;
    request["api_login"] = aOptions.Login;
    request["api_app_key"] = aOptions.AppKey;
    request["device_id"] = aTerminal.Device;
    request["application_type"] = "BAR";
    request["app_ver"] = "1.0";
    return request;
}

TJson Parse(const std::string& aAnswer, const char* aWhat) {
    // Parsing without exceptions yields a discarded value for bad text, which is no object and so
    // fails the same test as an array or a number.
    TJson json = TJson::parse(aAnswer, nullptr, false);
    if (!json.is_object()) throw EConnectionError(std::string(aWhat) + ": no JSON object: " + aAnswer.substr(0, 200));
    return json;
}

void ExpectStatus(const TJson& aAnswer, const char* aWhat) {
    auto status = aAnswer.find("status");
    if (status == aAnswer.end() || *status != true)
        throw EConnectionError(std::string(aWhat) + " refused: " + aAnswer.dump().substr(0, 300));
}

// Gives 5 and "5" the same text, so ids can go through std::stoi whichever way the server writes
// them.
std::string Text(const TJson& aValue) { return aValue.is_string() ? aValue.get<std::string>() : aValue.dump(); }

// The desk's lines as CloseDesk takes them. Without ids each line goes out with id 0, as in SetUp,
// before the rows are known.
TJson DeskItems(const TTerminal& aTerminal, bool aWithIds) {
    TJson items = TJson::array();
    for (const TItem& item : aTerminal.Items) {
        TJson element = TJson::object();
        element["id"] = std::to_string(aWithIds ? item.Id : 0);
        element["product_id"] = std::to_string(item.ProductId);
        element["name"] = item.Name;
        element["price"] = item.Price;
        element["vat"] = "21";
        element["vat_type"] = "FULL";
        element["count"] = std::to_string(item.Count);
        element["closed_count"] = std::to_string(item.Count);
        items.push_back(std::move(element));
    }
    return items;
}

// How many broadcasts one request makes the server send to every other WebSocket terminal:
// a desk round sends the desk's content and the desk list.
size_t BroadcastsPerRequest(const std::string& aMethod) { return aMethod == "CloseDesk" ? 2 : 0; }

// The terminal's next measured request. CloseDesk: one more piece of one item each round, as a
// waiter adds to a table, so each round confirms something new and moves stock.
std::string NextRequest(const TLoadOptions& aOptions, TTerminal& aTerminal) {
    TJson request = Credentials(aOptions, aTerminal);
    request["method"] = aOptions.Method;
    if (aOptions.Method == "ListProductsInDesk") {
        request["desk_id"] = std::to_string(aTerminal.DeskId);
    } else if (aOptions.Method == "CloseDesk") {
        request["id"] = std::to_string(aTerminal.DeskId);
        request["user_id"] = std::to_string(aOptions.UserId);
        request["note"] = "";
        request["print"] = false;
        // The list is built from the counts already sent, then one line is raised by a piece: its
        // first turn sends count 2 with closed_count 1, and its next turn starts from 2 and 2. The
        // new count is kept in the terminal, as later rounds resend the whole desk.
        TJson items = DeskItems(aTerminal, true);
        TItem& grown = aTerminal.Items[static_cast<size_t>(aTerminal.Round) % aTerminal.Items.size()];
        items[static_cast<size_t>(aTerminal.Round) % aTerminal.Items.size()]["count"] =
            std::to_string(grown.Count + 1);
        ++grown.Count;
        request["items"] = std::move(items);
        request["discounts"] = TJson::array();
    }
    // Counted up after the line was chosen, so terminal 3 sends t3-0, t3-1 and so on without
    // repeating an id.
    request["request_uuid"] = "t" + std::to_string(aTerminal.Index) + "-" + std::to_string(aTerminal.Round++);
    return request.dump();
}

// Registration, login and, for the desk methods, a desk of its own holding DeskItems items.
void SetUp(const TLoadOptions& aOptions, TTerminal& aTerminal, const std::vector<TItem>& aCatalogue) {
    // Set-up talks plain TCP whatever channel is measured, and this connection closes on return;
    // the measured one is opened later by RunLoad.
    TTerminalConnection connection(aTerminal.Source, aOptions.Host, aOptions.SetupPort, false);
    // Takes the request by value, so the caller's copy stays free of method and request_uuid. A
    // refusal throws and so ends the whole run before measuring.
    auto call = [&](TJson aRequest, const char* aMethod) {
        aRequest["method"] = aMethod;
        aRequest["request_uuid"] = std::string("setup-") + aMethod;
        TJson answer = Parse(connection.Call(aRequest.dump()), aMethod);
        ExpectStatus(answer, aMethod);
        return answer;
    };
    call(Credentials(aOptions, aTerminal), "RegisterClient");
    TJson login = Credentials(aOptions, aTerminal);
    login["bar_user_id"] = std::to_string(aOptions.UserId);
    login["password"] = aOptions.Pin;
    call(login, "LoginUser");
    if (aOptions.Method == "ProductsList") return;

    TJson create = Credentials(aOptions, aTerminal);
    create["name"] = "Bench " + std::to_string(aTerminal.Index + 1);
    TJson desk = call(create, "CreateDesk");
    aTerminal.DeskId = std::stoi(Text(desk["desk"]["id"]));
    aTerminal.Items = aCatalogue;
    TJson close = Credentials(aOptions, aTerminal);
    close["id"] = std::to_string(aTerminal.DeskId);
    close["user_id"] = std::to_string(aOptions.UserId);
    close["items"] = DeskItems(aTerminal, false);
    close["discounts"] = TJson::array();
    call(close, "CloseDesk");
    TJson list = Credentials(aOptions, aTerminal);
    list["desk_id"] = std::to_string(aTerminal.DeskId);
    TJson content = call(list, "ListProductsInDesk");
    // One line per product: the line's id is its row.
    for (TItem& item : aTerminal.Items) {
        // The catalogue's lines have no row yet; the desk just written is read back and matched by
        // product. Zero after the search means the line is not on the desk, and later CloseDesk
        // rounds need its id.
        item.Id = 0;
        for (const TJson& line : content["items"])
            if (std::stoi(Text(line["product_id"])) == item.ProductId) item.Id = std::stoi(Text(line["id"]));
        if (item.Id == 0) throw EConnectionError("desk item of product " + std::to_string(item.ProductId) + " missing");
    }
}

// The first DeskItems products of the first category, read as a terminal reads its menu.
std::vector<TItem> DeskCatalogue(const TLoadOptions& aOptions) {
    // Stands in for terminal 0 to fill in the credentials: same device id and address, before
    // SetUp has registered it.
    TTerminal first;
    first.Device = aOptions.DevicePrefix + "1";
    TTerminalConnection connection(SourceAddress(0), aOptions.Host, aOptions.SetupPort, false);
    TJson categories = Credentials(aOptions, first);
    categories["method"] = "CategoriesList";
    TJson answer = Parse(connection.Call(categories.dump()), "CategoriesList");
    std::vector<TItem> items;
    // A missing list counts as empty. Categories are read in turn until enough products are
    // gathered, so a short first category is topped up from the next.
    for (const TJson& category : answer.value("categories", TJson::array())) {
        TJson request = Credentials(aOptions, first);
        request["method"] = "ProductsList";
        request["category_id"] = Text(category["category_id"]);
        TJson products = Parse(connection.Call(request.dump()), "ProductsList");
        for (const TJson& product : products.value("products", TJson::array())) {
            TItem item;
            item.ProductId = std::stoi(Text(product["pi"]));
            item.Name = Text(product["n"]);
            item.Price = Text(product["pn"]);
            items.push_back(item);
            if (static_cast<int>(items.size()) == aOptions.DeskItems) return items;
        }
    }
    throw EConnectionError("the catalogue holds fewer than " + std::to_string(aOptions.DeskItems) + " products");
}

size_t CountOf(const std::string& aText, const std::string& aWhat) {
    size_t n = 0;
    for (size_t at = aText.find(aWhat); at != std::string::npos; at = aText.find(aWhat, at + aWhat.size())) ++n;
    return n;
}

// Whether an answer is a success: "status":true (CloseDesk answers nothing else).
std::string CheckAnswer(const TLoadOptions& aOptions, TTerminal& aTerminal, const std::string& aAnswer) {
    // From the end, where the member stands: a product list is megabytes of quotes before it.
    if (aAnswer.rfind("\"status\":true") == std::string::npos) return "answer without success: " + aAnswer.substr(0, 200);
    // Counting scans the whole answer, so it is done for a terminal's first one; later answers
    // need the status alone. An empty string means the answer passed.
    if (!aTerminal.Checked) {
        aTerminal.Checked = true;
        if (aOptions.Method == "ProductsList" && aOptions.ExpectProducts >= 0) {
            // Relies on pi being the first member of each product and on compact JSON without
            // blanks.
            size_t listed = CountOf(aAnswer, "{\"pi\":");
            if (listed != static_cast<size_t>(aOptions.ExpectProducts))
                return "ProductsList listed " + std::to_string(listed) + " products";
        }
        if (aOptions.Method == "ListProductsInDesk") {
            size_t lines = CountOf(aAnswer, "\"_category_color\"");
            if (lines != aTerminal.Items.size()) return "desk listed " + std::to_string(lines) + " lines";
        }
    }
    return {};
}

}  // namespace

double Percentile(const std::vector<double>& aSorted, double aP) {
    if (aSorted.empty()) return 0;
    // With 5 values, P50 gives ceil(2.5) = 3, the third value, and P99 gives ceil(4.95) = 5, the
    // last. The clamp keeps rank 0, from percentile 0, on the first value.
    size_t rank = static_cast<size_t>(std::ceil(aP / 100.0 * aSorted.size()));
    return aSorted[std::min(aSorted.size(), std::max<size_t>(rank, 1)) - 1];
}

TLoadResult RunLoad(const TLoadOptions& aOptions) {
    TLoadResult result;
    if (aOptions.Method != "ProductsList" && aOptions.Method != "ListProductsInDesk" && aOptions.Method != "CloseDesk")
        throw EConnectionError("unknown method " + aOptions.Method);
    std::vector<TItem> catalogue;
    if (aOptions.Method != "ProductsList") catalogue = DeskCatalogue(aOptions);

    // Sized once and not resized afterwards: epoll events carry pointers to these elements.
    std::vector<TTerminal> terminals(static_cast<size_t>(aOptions.Terminals));
    for (int i = 0; i < aOptions.Terminals; ++i) {
        TTerminal& terminal = terminals[static_cast<size_t>(i)];
        terminal.Index = i;
        terminal.Source = SourceAddress(i);
        terminal.Device = aOptions.DevicePrefix + std::to_string(i + 1);
        SetUp(aOptions, terminal, catalogue);
    }

    int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    // Every connection stands before the clock starts, so connecting and the WebSocket handshake
    // do not enter the latencies.
    for (TTerminal& terminal : terminals) {
        terminal.Connection =
            std::make_unique<TTerminalConnection>(terminal.Source, aOptions.Host, aOptions.Port, aOptions.WebSocket);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.ptr = &terminal;
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, terminal.Connection->Fd(), &event);
    }

    std::vector<double> latencies;
    bool recorded = aOptions.RecordFile.empty();
    // With a warm-up of 1 s and 5 s of measuring, the window runs from 1 s to 6 s and late answers
    // are awaited until 126 s.
    const auto start = TClock::now();
    const auto measureFrom = start + std::chrono::duration_cast<TClock::duration>(
                                         std::chrono::duration<double>(aOptions.WarmupSeconds));
    const auto measureTo = measureFrom + std::chrono::duration_cast<TClock::duration>(
                                             std::chrono::duration<double>(aOptions.Seconds));
    const auto giveUp = measureTo + std::chrono::seconds(120);
    // Clearing Waiting lets the loop finish without this terminal. The first reason is kept for
    // the report, and later ones add to the count.
    auto fail = [&](TTerminal& aTerminal, const std::string& aWhy) {
        ++result.Errors;
        if (result.FirstError.empty()) result.FirstError = "terminal " + std::to_string(aTerminal.Index) + ": " + aWhy;
        aTerminal.Dead = true;
        aTerminal.Waiting = false;
        ::epoll_ctl(epoll, EPOLL_CTL_DEL, aTerminal.Connection->Fd(), nullptr);
    };
    auto send = [&](TTerminal& aTerminal) {
        try {
            std::string request = NextRequest(aOptions, aTerminal);
            // Taken before the bytes go out, so latency includes a send that the socket accepts in
            // pieces.
            aTerminal.SentAt = TClock::now();
            aTerminal.Waiting = true;
            if (aTerminal.SentAt >= measureFrom && aTerminal.SentAt <= measureTo) ++result.Sent;
            aTerminal.Connection->Send(request);
            epoll_event event{};
            // Writability is watched while bytes are left over; a socket with room would otherwise
            // wake epoll_wait again and again.
            event.events = EPOLLIN | (aTerminal.Connection->Pending() ? uint32_t(EPOLLOUT) : 0u);
            event.data.ptr = &aTerminal;
            ::epoll_ctl(epoll, EPOLL_CTL_MOD, aTerminal.Connection->Fd(), &event);
        } catch (const std::exception& e) {
            fail(aTerminal, e.what());
        }
    };
    // Done before the first requests, so the peak read at the end leaves out spikes of the set-up.
    if (aOptions.ServerPid > 0 && !ResetPeak(aOptions.ServerPid))
        throw EConnectionError("the server's peak memory cannot be reset");
    for (TTerminal& terminal : terminals) send(terminal);

    // The broadcasts of one request of another terminal, as the first terminal receives them: the
    // last ones of the run, which come from the measured requests (the set-up's came first).
    const size_t broadcasts = aOptions.RecordFile.empty() || !aOptions.WebSocket ? 0 : BroadcastsPerRequest(aOptions.Method);
    if (broadcasts > 0) terminals.front().Connection->KeepSkippedBroadcasts(broadcasts);
    size_t firstAnswers = 0;

    std::vector<epoll_event> events(terminals.size());
    for (;;) {
        const auto now = TClock::now();
        bool anyWaiting = false;
        for (const TTerminal& terminal : terminals) anyWaiting |= terminal.Waiting;
        if (!anyWaiting && now >= measureTo) break;
        if (now >= giveUp) {
            for (TTerminal& terminal : terminals)
                if (terminal.Waiting) fail(terminal, "no answer within 120 s of the window's end");
            break;
        }
        // The 100 ms limit brings the loop back to the time checks when no socket stirs.
        int n = ::epoll_wait(epoll, events.data(), static_cast<int>(events.size()), 100);
        for (int e = 0; e < n; ++e) {
            TTerminal& terminal = *static_cast<TTerminal*>(events[static_cast<size_t>(e)].data.ptr);
            if (terminal.Dead) continue;
            try {
                if (events[static_cast<size_t>(e)].events & EPOLLOUT) {
                    if (terminal.Connection->Flush()) {
                        epoll_event event{};
                        event.events = EPOLLIN;
                        event.data.ptr = &terminal;
                        ::epoll_ctl(epoll, EPOLL_CTL_MOD, terminal.Connection->Fd(), &event);
                    }
                }
                if (events[static_cast<size_t>(e)].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) terminal.Connection->Receive();
                while (auto answer = terminal.Connection->NextAnswer()) {
                    const auto done = TClock::now();
                    if (!terminal.Waiting) {
                        fail(terminal, "an answer nobody asked for");
                        break;
                    }
                    terminal.Waiting = false;
                    // Counted before the answer is checked, so a bad first answer still ends the
                    // wait for it. AllFirstAnswersMs is set by the last terminal to answer and
                    // stays 0 if one fell out before.
                    if (!terminal.Answered) {
                        terminal.Answered = true;
                        const double sinceStart = std::chrono::duration<double, std::milli>(done - start).count();
                        if (firstAnswers++ == 0) result.FirstAnswerMs = sinceStart;
                        if (firstAnswers == terminals.size()) result.AllFirstAnswersMs = sinceStart;
                    }
                    if (std::string why = CheckAnswer(aOptions, terminal, *answer); !why.empty()) {
                        fail(terminal, why);
                        break;
                    }
                    // The first answer that passes its check, from whichever terminal and even
                    // during the warm-up.
                    if (!recorded) {
                        std::ofstream(aOptions.RecordFile, std::ios::binary) << *answer;
                        recorded = true;
                    }
                    // Throughput: answers completed inside the window. Latency: requests sent inside
                    // the window, however late their answer (a long queue shows in full).
                    if (done >= measureFrom && done <= measureTo) ++result.Requests;
                    // In a window from 1 s to 6 s, a request sent at 5.9 s and answered at 6.4 s
                    // adds a latency of 500 ms and 400 ms to LateMs but no throughput; one sent at
                    // 0.9 s and answered at 1.2 s adds throughput alone.
                    if (terminal.SentAt >= measureFrom && terminal.SentAt <= measureTo) {
                        latencies.push_back(std::chrono::duration<double, std::milli>(done - terminal.SentAt).count());
                        if (done <= measureTo) ++result.SentAnsweredInWindow;
                        else result.LateMs.push_back(std::chrono::duration<double, std::milli>(done - measureTo).count());
                    }
                    // Past the window the terminal falls silent, which is what lets the loop run
                    // out.
                    if (done < measureTo) send(terminal);
                }
            } catch (const std::exception& error) {
                fail(terminal, error.what());
            }
        }
    }
    ::close(epoll);
    if (broadcasts > 0 && terminals.front().Connection->KeptBroadcasts().size() == broadcasts) {
        std::ofstream out(aOptions.RecordFile + ".broadcasts", std::ios::binary);
        for (const std::string& text : terminals.front().Connection->KeptBroadcasts()) out << WebSocketFrame(1, text, false);
    }
    if (aOptions.ServerPid > 0) result.ServerPeakKb = PeakResidentKb(aOptions.ServerPid);
    std::sort(latencies.begin(), latencies.end());
    std::sort(result.LateMs.begin(), result.LateMs.end());
    result.Sampled = static_cast<long>(latencies.size());
    result.Seconds = aOptions.Seconds;
    result.P50Ms = Percentile(latencies, 50);
    result.P99Ms = Percentile(latencies, 99);
    result.MaxMs = latencies.empty() ? 0 : latencies.back();
    return result;
}

}  // namespace bench
