/*
 * Takes one snapshot of the server's health and renders it as JSON, as metrics text and as an HTML
 * page. GatherHealthReport collects the figures into a THealthReport stamped with At, and the
 * render functions work from that struct, measuring ages against At instead of reading the clock
 * again. EETWaitsTooLong and UploadsWaitTooLong decide what is late for the warnings, the JSON and
 * the page alike, so these three agree on one snapshot. The helpers in the unnamed namespace turn
 * times that are not set into 0, null or false and escape text for its output format.
 */
#include "net/StatusReport.h"

#include "base/OnlineState.h"
#include "base/Settings.h"
#include "cloud/ApiClasses.h"
#include "printing/CupsQueue.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The process's start, for the uptime.
const auto ProcessStart = std::chrono::steady_clock::now();

// Counts the regular files directly in the folder; subfolders are neither counted nor entered. A
// folder that is missing or cannot be opened counts as 0, the same as an empty one.
long long QueuedFiles(const std::string& aFolder) {
    long long count = 0;
    std::error_code ec;
    // The error_code overloads keep the file system from throwing here. An error while stepping to
    // the next entry ends the loop with the count reached so far. An error from is_regular_file
    // merely leaves that entry uncounted, because increment sets ec anew before the condition
    // looks at it.
    for (fs::directory_iterator it(aFolder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) ++count;
    return count;
}

// Asks the print system for the queue's status bits and turns them into one state word, the Ready
// flag and a readable problem. A failure becomes a state too, so one unreachable queue does not
// stop the rest of the report.
TPrinterState PrinterState(const std::string& aQueue) {
    TPrinterState p;
    p.Queue = aQueue;
    try {
        const int status = GetQueueStatus(aQueue);
        // Several bits can be set together, so the order of the tests is the order of precedence:
        // missing, then stopped, then rejecting. Ready is set in the last branch alone and
        // otherwise keeps its default of false.
        if (status & PRINTER_STATUS_NOT_AVAILABLE) {
            p.State = "missing";
            p.Problem = "no such queue";
        } else if (status & PRINTER_STATUS_PAUSED) {
            p.State = "stopped";
            p.Problem = "the queue is stopped";
        } else if (status & PRINTER_STATUS_ERROR) {
            p.State = "rejecting jobs";
            p.Problem = "the queue rejects jobs";
        } else {
            p.State = (status & PRINTER_STATUS_PRINTING) ? "printing" : "ready";
            p.Ready = true;
        }
        // Paper and connection trouble only extend Problem; State and Ready stay as chosen above.
        // A paused queue without paper gives "the queue is stopped; out of paper", a ready one
        // just "out of paper", since the separator is left out while Problem is empty.
        if (status & PRINTER_STATUS_PAPER_OUT)
            p.Problem += std::string(p.Problem.empty() ? "" : "; ") + "out of paper";
        if (status & PRINTER_STATUS_OFFLINE)
            p.Problem += std::string(p.Problem.empty() ? "" : "; ") + "printer offline";
    } catch (const std::exception& e) {
        // Ready is still false here when the status call itself throws, so a queue whose status
        // cannot be read is reported as not ready.
        p.State = "unknown";
        p.Problem = e.what();
    }
    return p;
}

// A time that is not set is never old, whatever the limit. The comparison is strict: an item has
// to be older than the limit, not just as old.
bool OlderThan(TDateTime aTime, int aMinutes, TDateTime aNow) {
    return IsDateTimeSet(aTime) && aNow - aTime > MinutesSpan(aMinutes);
}

// A TDateTime difference counts days, hence the factor: half a day is 0.5 * 86400 = 43200 seconds.
// A time later than aNow would give a negative age and is raised to 0. A time that is not set
// gives 0 as well, so callers that must tell the two apart need the count beside it.
long long AgeSeconds(TDateTime aTime, TDateTime aNow) {
    if (!IsDateTimeSet(aTime)) return 0;
    return std::max(0LL, std::llround((aNow - aTime) * 86400.0));
}

// Gives JSON null for a time that is not set, so a reader does not mistake the zero date for a
// real one.
nlohmann::ordered_json TimeOrNull(TDateTime aValue) {
    if (!IsDateTimeSet(aValue)) return nullptr;
    return DateTimeToISOStr(aValue);
}

// A label value of the text format: backslash, double quote and line feed escaped.
std::string Label(const std::string& aValue) {
    std::string out;
    for (char c : aValue) {
        if (c == '\\' || c == '"') out += '\\';
        // A raw line feed would end the sample line in the middle of the label. It becomes a
        // backslash and the letter n, and the continue keeps the original character from being
        // appended as well.
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

// Escapes both kinds of quotes besides the markup characters, so the result fits element text and
// quoted attributes alike. Other bytes pass unchanged, which keeps UTF-8 sequences whole, as none
// of their bytes equals one of these ASCII characters.
std::string Html(const std::string& aText) {
    std::string out;
    for (char c : aText) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Each unit starts at two of it, so the text never needs a singular: 119 gives "119 s", 120 gives
// "2 min", 7200 gives "2 h" and 172800 gives "2 days". The division drops the remainder, so 179
// seconds is still "2 min".
std::string Age(long long aSeconds) {
    if (aSeconds < 120) return std::to_string(aSeconds) + " s";
    if (aSeconds < 2 * 3600) return std::to_string(aSeconds / 60) + " min";
    if (aSeconds < 2 * 86400) return std::to_string(aSeconds / 3600) + " h";
    return std::to_string(aSeconds / 86400) + " days";
}

// Rounds down in both units: 1023 bytes show as "0 KiB", and 1572864 bytes, one and a half MiB, as
// "1 MiB".
std::string Bytes(long long aBytes) {
    if (aBytes < 1024 * 1024) return std::to_string(aBytes / 1024) + " KiB";
    return std::to_string(aBytes / (1024 * 1024)) + " MiB";
}

} // namespace

// A setting of 0 or less counts as 1 minute; with a limit of 0, an item would be late as soon as
// it was made.
int GetAlertMinutes() {
    const int minutes = GetLocalSeting(SetingAlertMinutes, DefaultAlertMinutes);
    return minutes < 1 ? 1 : minutes;
}

// Both keys fall back to the same queue name, so a server with neither set reports one printer,
// not two.
std::vector<TPrinterState> PrinterStates() {
    std::vector<TPrinterState> printers;
    std::set<std::string> seen;
    for (const char* key : {"BonsPrinter", "BonsOtherProductsPrinter"}) {
        const std::string queue = GetLocalSeting(key, "zebra");
        // An empty name means no printer for that key. The insert reports false for a name already
        // seen, which keeps a shared queue from being asked and listed twice.
        if (queue.empty() || !seen.insert(queue).second) continue;
        printers.push_back(PrinterState(queue));
    }
    return printers;
}

THealthReport GatherHealthReport() {
    THealthReport s;
    // Taken before the figures are read, so an item made while the gathering runs can be later
    // than At; AgeSeconds then gives 0 for it.
    s.At = Now();
    s.Version = QUELMAR_VERSION;
    // The steady clock does not follow changes of the system time, so setting the computer's clock
    // leaves the uptime right.
    s.UptimeSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - ProcessStart)
            .count();
    s.Online = IsOnline();
    s.LastOnline = IsOnlineLastTime();
    s.AlertMinutes = GetAlertMinutes();
    s.TrustStore = InspectTrustedAuthorities();
    // One folder serves the whole server, so this count belongs to no single restaurant.
    s.QueuedKitchenTickets = QueuedFiles(KitchenQueueFolder());
    s.Restaurants = ReadAllRestaurantFigures();
    s.Terminals = GetTerminalRegistry().Snapshot();
    s.Printers = PrinterStates();
    return s;
}

// Needs both a count and an old enough date: with nothing unconfirmed the date is ignored, and
// with a date that is not set the count alone raises no alert.
bool EETWaitsTooLong(const TRestaurantFigures& aFigures, int aAlertMinutes, TDateTime aNow) {
    return aFigures.UnconfirmedEET > 0 && OlderThan(aFigures.OldestUnconfirmedEET, aAlertMinutes, aNow);
}

// Orders are the only uploads with a time limit here; waiting closures, storno rows, timeline rows
// and stock movements raise no alert.
bool UploadsWaitTooLong(const TRestaurantFigures& aFigures, int aAlertMinutes, TDateTime aNow) {
    return aFigures.PendingOrders > 0 && OlderThan(aFigures.OldestPendingOrder, aAlertMinutes, aNow);
}

// The lines come in a fixed order: the trust store, then each restaurant, then the printers. One
// restaurant can add up to three lines. Being offline adds no line by itself.
std::vector<std::string> StatusWarnings(const THealthReport& aStatus) {
    std::vector<std::string> warnings;
    if (!aStatus.TrustStore.Complete())
        warnings.push_back("Trusted EET authorities " + aStatus.TrustStore.Problem());
    for (const TRestaurantFigures& r : aStatus.Restaurants) {
        if (!r.Readable) warnings.push_back(r.Hash + ": database unreadable: " + r.Error);
        if (EETWaitsTooLong(r, aStatus.AlertMinutes, aStatus.At))
            warnings.push_back(r.Hash + ": " + std::to_string(r.UnconfirmedEET) +
                               " sales unconfirmed by EET for " +
                               Age(AgeSeconds(r.OldestUnconfirmedEET, aStatus.At)));
        if (UploadsWaitTooLong(r, aStatus.AlertMinutes, aStatus.At))
            warnings.push_back(r.Hash + ": " + std::to_string(r.PendingOrders) +
                               " orders wait for the cloud for " +
                               Age(AgeSeconds(r.OldestPendingOrder, aStatus.At)));
    }
    for (const TPrinterState& p : aStatus.Printers)
        if (!p.Ready) warnings.push_back("Printer " + p.Queue + ": " + p.State);
    return warnings;
}

// The check comes before the conversion because the metrics' help texts promise 0 for "never" and
// "none".
long long UnixSeconds(TDateTime aValue) {
    if (!IsDateTimeSet(aValue)) return 0;
    return static_cast<long long>(LocalMoment(DecodeDateTime(aValue)));
}

// The ordered JSON type keeps keys in the order they are assigned, so moving a line here moves the
// key in the output.
nlohmann::ordered_json StatusJson(const THealthReport& s) {
    nlohmann::ordered_json j;
    j["version"] = s.Version;
    j["uptime_seconds"] = s.UptimeSeconds;
    j["time"] = DateTimeToISOStr(s.At);
    j["online"] = s.Online;
    j["last_cloud_contact"] = TimeOrNull(s.LastOnline);
    j["alert_minutes"] = s.AlertMinutes;
    // A braced list whose elements are all pairs starting with a string becomes a JSON object; one
    // element of another shape would turn the whole into an array.
    j["trusted_eet_authorities"] = {{"folder", s.TrustStore.Folder},
                                    {"complete", s.TrustStore.Complete()},
                                    {"problem", s.TrustStore.Problem()},
                                    {"expired", s.TrustStore.ExpiredNames()}};
    j["queued_kitchen_tickets"] = s.QueuedKitchenTickets;
    // Set as an array beforehand, so that a server without restaurants sends [] and not null. The
    // terminals and printers below do the same.
    j["restaurants"] = nlohmann::ordered_json::array();
    for (const TRestaurantFigures& r : s.Restaurants) {
        nlohmann::ordered_json o;
        o["hash"] = r.Hash;
        o["readable"] = r.Readable;
        if (!r.Readable) o["error"] = r.Error;
        // kitchen_tickets is the server's total repeated in each restaurant, so adding it up over
        // restaurants counts the same tickets several times.
        o["pending_uploads"] = {
            {"orders", r.PendingOrders},           {"closures", r.PendingClosures},
            {"storno_rows", r.StornoRows},         {"timeline_rows", r.TimelineRows},
            {"stock_movements", r.StockMovements}, {"kitchen_tickets", s.QueuedKitchenTickets}};
        // 0 means either no dated order or one just made; the orders count above tells which.
        o["oldest_pending_order_age_seconds"] = AgeSeconds(r.OldestPendingOrder, s.At);
        o["eet_unconfirmed"] = r.UnconfirmedEET;
        o["eet_oldest_unconfirmed_age_seconds"] = AgeSeconds(r.OldestUnconfirmedEET, s.At);
        o["last_backup"] = TimeOrNull(r.LastBackup);
        o["database_bytes"] = r.DatabaseBytes;
        // The verdicts are sent ready-made, so a reader need not apply the alert limit itself.
        o["eet_waits_too_long"] = EETWaitsTooLong(r, s.AlertMinutes, s.At);
        o["uploads_wait_too_long"] = UploadsWaitTooLong(r, s.AlertMinutes, s.At);
        j["restaurants"].push_back(std::move(o));
    }
    j["terminals"] = nlohmann::ordered_json::array();
    for (const TTerminalConnection& t : s.Terminals)
        j["terminals"].push_back({{"address", t.Address},
                                  {"channel", t.Channel},
                                  {"connected_at", TimeOrNull(t.ConnectedAt)},
                                  {"last_request", TimeOrNull(t.LastRequest)},
                                  {"restaurant", t.Restaurant}});
    j["printers"] = nlohmann::ordered_json::array();
    for (const TPrinterState& p : s.Printers)
        j["printers"].push_back(
            {{"queue", p.Queue}, {"state", p.State}, {"ready", p.Ready}, {"problem", p.Problem}});
    j["warnings"] = StatusWarnings(s);
    return j;
}

// Gives raw counts, ages and timestamps but neither the alert limit nor the late verdicts, so
// alert thresholds have to be set where the metrics are read.
std::string StatusMetrics(const THealthReport& s) {
    std::ostringstream m;
    // Writes the two header lines of a metric. The format wants them once per name, ahead of its
    // samples, and the samples of one name together, so each call must be followed directly by
    // that metric's samples.
    auto family = [&m](const char* aName, const char* aType, const char* aHelp) {
        m << "# HELP " << aName << ' ' << aHelp << "\n# TYPE " << aName << ' ' << aType << '\n';
    };
    // The value is a constant 1; the information is in the version label.
    family("quelmar_build_info", "gauge", "The server's version.");
    m << "quelmar_build_info{version=\"" << Label(s.Version) << "\"} 1\n";
    family("quelmar_uptime_seconds", "gauge", "Seconds since the server started.");
    m << "quelmar_uptime_seconds " << s.UptimeSeconds << '\n';
    family("quelmar_online", "gauge", "1 when the last cloud call completed.");
    m << "quelmar_online " << (s.Online ? 1 : 0) << '\n';
    family("quelmar_last_cloud_contact_timestamp_seconds", "gauge",
           "When the cloud last answered (0: never).");
    m << "quelmar_last_cloud_contact_timestamp_seconds " << UnixSeconds(s.LastOnline) << '\n';
    family("quelmar_trusted_eet_authorities_complete", "gauge",
           "1 when all three trusted EET authorities are readable.");
    m << "quelmar_trusted_eet_authorities_complete " << (s.TrustStore.Complete() ? 1 : 0) << '\n';
    family("quelmar_kitchen_tickets_queued", "gauge", "Kitchen tickets waiting for the cloud.");
    m << "quelmar_kitchen_tickets_queued " << s.QueuedKitchenTickets << '\n';

    family("quelmar_pending_uploads", "gauge", "Rows of a restaurant waiting for the cloud, by kind.");
    for (const TRestaurantFigures& r : s.Restaurants) {
        const std::string h = Label(r.Hash);
        // Kitchen tickets are left out, unlike in the JSON, because they have a metric of their
        // own without a restaurant label.
        const std::pair<const char*, long long> kinds[] = {{"orders", r.PendingOrders},
                                                           {"closures", r.PendingClosures},
                                                           {"storno_rows", r.StornoRows},
                                                           {"timeline_rows", r.TimelineRows},
                                                           {"stock_movements", r.StockMovements}};
        for (const auto& [kind, count] : kinds)
            m << "quelmar_pending_uploads{restaurant=\"" << h << "\",kind=\"" << kind << "\"} " << count
              << '\n';
    }
    // One row per metric that has a single value for each restaurant. Value is a plain function
    // pointer, so the lambdas in the table cannot capture anything and get the snapshot's time as
    // an argument.
    struct TPerRestaurant {
        const char* Name;
        const char* Help;
        long long (*Value)(const TRestaurantFigures&, TDateTime);
    };
    // A lambda converts to the pointer only when its return type is exactly long long. The first
    // one states it because its 1 and 0 would make it int; a new row that returns a field of
    // another type needs the same.
    const TPerRestaurant perRestaurant[] = {
        {"quelmar_database_readable", "1 when the restaurant database could be read.",
         [](const TRestaurantFigures& r, TDateTime) -> long long { return r.Readable ? 1 : 0; }},
        {"quelmar_eet_unconfirmed_sales", "Paid sales not confirmed by EET.",
         [](const TRestaurantFigures& r, TDateTime) { return r.UnconfirmedEET; }},
        {"quelmar_eet_oldest_unconfirmed_age_seconds",
         "Age of the oldest sale not confirmed by EET (0: none).",
         [](const TRestaurantFigures& r, TDateTime aNow) {
             return AgeSeconds(r.OldestUnconfirmedEET, aNow);
         }},
        {"quelmar_oldest_pending_order_age_seconds", "Age of the oldest order not acknowledged by the cloud.",
         [](const TRestaurantFigures& r, TDateTime aNow) { return AgeSeconds(r.OldestPendingOrder, aNow); }},
        {"quelmar_last_backup_timestamp_seconds", "When the newest database copy was taken (0: none).",
         [](const TRestaurantFigures& r, TDateTime) { return UnixSeconds(r.LastBackup); }},
        {"quelmar_database_bytes", "Size of the restaurant database with its write-ahead log.",
         [](const TRestaurantFigures& r, TDateTime) { return r.DatabaseBytes; }},
    };
    // Metrics form the outer loop and restaurants the inner one, which keeps the samples of one
    // name together under their header. With no restaurants the headers are still written, without
    // samples.
    for (const TPerRestaurant& metric : perRestaurant) {
        family(metric.Name, "gauge", metric.Help);
        for (const TRestaurantFigures& r : s.Restaurants)
            m << metric.Name << "{restaurant=\"" << Label(r.Hash) << "\"} " << metric.Value(r, s.At) << '\n';
    }

    family("quelmar_terminals_connected", "gauge", "Open terminal connections by channel.");
    // The channels are listed here rather than taken from the connections, so one without
    // terminals still reports 0 instead of vanishing. A connection whose channel is not in this
    // list is not counted.
    for (const char* channel : {"tcp", "websocket", "broadcast"}) {
        long long count = 0;
        for (const TTerminalConnection& t : s.Terminals)
            count += t.Channel == channel ? 1 : 0;
        m << "quelmar_terminals_connected{channel=\"" << channel << "\"} " << count << '\n';
    }
    // The state is a label, so a queue that goes from "ready" to "stopped" starts a new series
    // with value 0 instead of changing the old one. Queries over time should group by queue.
    family("quelmar_printer_ready", "gauge", "1 when the printer queue accepts and prints jobs.");
    for (const TPrinterState& p : s.Printers)
        m << "quelmar_printer_ready{queue=\"" << Label(p.Queue) << "\",state=\"" << Label(p.State) << "\"} "
          << (p.Ready ? 1 : 0) << '\n';
    return m.str();
}

// Builds the page as one string with its styles inline, so showing it needs no further request.
// Text from settings, databases and the print system goes through Html before it is inserted.
std::string StatusPageHtml(const THealthReport& s, int aRefreshSeconds, const std::string& aQuery) {
    std::ostringstream h;
    // aQuery follows the slash directly, so it must bring its own question mark; empty reloads the
    // root. Escaping suits the attribute: "?a=1&b=2" is written as "?a=1&amp;b=2", and the browser
    // turns it back before it loads the address.
    h << "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<meta http-equiv=\"refresh\" content=\""
      << aRefreshSeconds << ";url=/" << Html(aQuery)
      << "\"><title>Quelmar Server</title><style>"
         "body{font-family:sans-serif;margin:0;padding:12px;background:#f2f2f2;color:#222}"
         "h1{font-size:1.3em;margin:0 0 8px}.card{background:#fff;border-radius:8px;padding:10px 14px;"
         "margin:10px 0;border-left:8px solid #2e7d32;box-shadow:0 1px 3px #0002}"
         ".card.bad{border-left-color:#c62828;background:#ffebee}h2{font-size:1.1em;margin:0 0 6px}"
         "table{border-collapse:collapse;width:100%}td{padding:2px "
         "4px}td.n{text-align:right;font-weight:bold}"
         "tr.bad td{color:#c62828;font-weight:bold}.warn{color:#c62828;font-weight:bold}"
         "small{color:#666}</style></head><body>";
    h << "<h1>Quelmar Server " << Html(s.Version) << "</h1>";

    // The server card turns red for the cloud link or the trust store. A printer that is not ready
    // marks just its own row.
    const bool serverBad = !s.Online || !s.TrustStore.Complete();
    h << "<div class=\"card" << (serverBad ? " bad" : "") << "\" id=\"server\"><h2>Server</h2><table>";
    h << "<tr" << (s.Online ? "" : " class=\"bad\"") << "><td>Cloud</td><td class=\"n\">"
      << (s.Online ? "online" : "offline") << "</td></tr>";
    h << "<tr><td>Last cloud contact</td><td class=\"n\">"
      << (IsDateTimeSet(s.LastOnline) ? DateTimeToISOStr(s.LastOnline) : std::string("never"))
      << "</td></tr>";
    h << "<tr" << (s.TrustStore.Complete() ? "" : " class=\"bad\"")
      << "><td>Trusted EET authorities</td><td class=\"n\">"
      << (s.TrustStore.Complete() ? "present" : "missing") << "</td></tr>";
    h << "<tr><td>Kitchen tickets queued</td><td class=\"n\">" << s.QueuedKitchenTickets << "</td></tr>";
    h << "<tr><td>Terminals connected</td><td class=\"n\">" << s.Terminals.size() << "</td></tr>";
    // The row shows the state word alone; the longer Problem text is found in the JSON.
    for (const TPrinterState& p : s.Printers)
        h << "<tr" << (p.Ready ? "" : " class=\"bad\"") << "><td>Printer " << Html(p.Queue)
          << "</td><td class=\"n\">" << Html(p.State) << "</td></tr>";
    h << "<tr><td>Up for</td><td class=\"n\">" << Age(s.UptimeSeconds) << "</td></tr></table></div>";

    for (const TRestaurantFigures& r : s.Restaurants) {
        // Worked out once per restaurant, so the card and the row inside it turn red together.
        const bool eetLate = EETWaitsTooLong(r, s.AlertMinutes, s.At);
        const bool uploadsLate = UploadsWaitTooLong(r, s.AlertMinutes, s.At);
        h << "<div class=\"card" << (eetLate || uploadsLate || !r.Readable ? " bad" : "")
          << "\" id=\"restaurant-" << Html(r.Hash) << "\"><h2>" << Html(r.Hash) << "</h2>";
        // The table still follows for an unreadable database, with whatever figures the snapshot
        // holds for it.
        if (!r.Readable) h << "<p class=\"warn\">Database unreadable: " << Html(r.Error) << "</p>";
        h << "<table>";
        // The age is added only when something waits; otherwise AgeSeconds would put a meaningless
        // "oldest 0 s" beside a zero. The empty std::string gives both branches of the choice the
        // same type.
        h << "<tr" << (eetLate ? " class=\"bad\"" : "") << "><td>EET unconfirmed sales</td><td class=\"n\">"
          << r.UnconfirmedEET
          << (r.UnconfirmedEET ? " (oldest " + Age(AgeSeconds(r.OldestUnconfirmedEET, s.At)) + ")"
                               : std::string())
          << "</td></tr>";
        h << "<tr" << (uploadsLate ? " class=\"bad\"" : "")
          << "><td>Orders for the cloud</td><td class=\"n\">" << r.PendingOrders
          << (r.PendingOrders ? " (oldest " + Age(AgeSeconds(r.OldestPendingOrder, s.At)) + ")"
                              : std::string())
          << "</td></tr>";
        // From here down the rows are for information and never turn red, in keeping with the two
        // limits above.
        h << "<tr><td>Closures for the cloud</td><td class=\"n\">" << r.PendingClosures << "</td></tr>";
        h << "<tr><td>Storno rows</td><td class=\"n\">" << r.StornoRows << "</td></tr>";
        h << "<tr><td>Timeline rows</td><td class=\"n\">" << r.TimelineRows << "</td></tr>";
        h << "<tr><td>Stock movements</td><td class=\"n\">" << r.StockMovements << "</td></tr>";
        h << "<tr><td>Last backup</td><td class=\"n\">"
          << (IsDateTimeSet(r.LastBackup) ? DateTimeToISOStr(r.LastBackup) : std::string("none"))
          << "</td></tr>";
        h << "<tr><td>Database</td><td class=\"n\">" << Bytes(r.DatabaseBytes) << "</td></tr></table></div>";
    }
    if (s.Restaurants.empty()) h << "<div class=\"card\"><h2>No restaurant database yet</h2></div>";
    // Shows the moment the figures were gathered, not when the page was built, so an old snapshot
    // can be recognised.
    h << "<small>" << DateTimeToISOStr(s.At) << ", red after " << s.AlertMinutes << " min; refreshes every "
      << aRefreshSeconds << " s</small></body></html>";
    return h.str();
}
