// Kitchen tickets for kitchen production: sent to the cloud as a production order; a ticket that
// cannot be sent, or that the cloud refuses, waits as one file in the "ToBeSend" folder until the
// resend pass gets it accepted.
#include "base/CryptGeting.h"
#include "base/HostLib.h"
#include "base/OnlineState.h"
#include "base/Regional.h"
#include "base/ServerLog.h"
#include "cloud/ApiClasses.h"
#include "cloud/ApiReport.h"
#include "cloud/UploadParsers.h"
#include "store/DBClasses.h"
#include "store/RestaurantScope.h"
#include "store/TicketLines.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Turns print lines or ready JSON items into an order document, posts it to "orders/bar" and keeps
// on disk what did not get through. SendBon tries a new ticket once; one that is not accepted goes
// to QueueKitchenTicket as the very form fields that were posted. ResendKitchenTickets reads those
// files back, posts the fields again and deletes a file once the cloud accepts it. Both sides
// share the folder from KitchenQueueFolder and the layout of one field per line, so a change to
// either must be made on both.
TJson BonLine(const TDataPrintBonItem& aLine) {
    return TJson{{"item_type", std::to_string(static_cast<int>(aLine.ItemType))},
                 {"orig_id", aLine.Id},
                 {"name", aLine.Name},
                 {"count", FloatToStrRegional(aLine.Count)},
                 {"is_addon", aLine.IsAddon ? "1" : "0"},
                 {"id_group", std::to_string(aLine.IdGroup)}};
}

// The product lines; the add-ons that directly follow a product go inside it as "subitems".
TJson BonItems(const std::vector<TDataPrintBonItem>& aData) {
    // The product lines A, add-on a1, add-on a2, B give two items: A takes a1 and a2 as subitems
    // while i moves from 1 to 3, where B is picked up. An add-on met by this outer loop, at the
    // very start or after a skipped non-product line, becomes an item of its own.
    TJson items = TJson::array();
    size_t i = 0;
    while (i < aData.size()) {
        const TDataPrintBonItem& line = aData[i++];
        if (line.ItemType != pitProduct) continue;
        TJson item = BonLine(line);
        if (!line.IsAddon) {
            TJson subitems = TJson::array();
            while (i < aData.size() && aData[i].IsAddon) {
                // An add-on that is not a product is left out but does not end the run, so later
                // add-ons still reach the same product.
                if (aData[i].ItemType == pitProduct) subitems.push_back(BonLine(aData[i]));
                ++i;
            }
            if (!subitems.empty()) item["subitems"] = std::move(subitems);
        }
        items.push_back(std::move(item));
    }
    return items;
}

std::string RemoveQuotes(std::string aText) {
    std::erase(aText, '"');
    return aText;
}

TJson BonTicketJson(const std::string& aDeskId, const std::vector<TDataPrintBonItem>* aData,
                    const TJson* aJsonValues) {
    const std::string now = DateTimeToISOStr(Now());
    TJson json = TJson::object();
    json["order"] = TJson{{"internal_id", "-1"},     {"datetime", now},      {"datetime_local", now},
                          {"user_id_finish", "0"},   {"user_id_create", "0"}, {"is_production", "true"},
                          {"description", ""},       {"status", "PAID"},     {"payment_method", "CASH"},
                          {"type", "NORMAL"},        {"source", ""},         {"sync_type", "LIVE"}};
    json["invoice"] = TJson{{"name", RemoveQuotes(aDeskId)}, {"type", "NORMAL"}, {"created", now}};
    json["eet"] = TJson{{"uuid", ""}, {"bkp", ""}, {"fik", ""}, {"date", now}};
    json["totals"] = "0";
    // Lines and a terminal's array both given: both go, each as "items", the lines first.
    if (aData) json["items"] = BonItems(*aData);
    if (aJsonValues) AppendMember(json, "items", *aJsonValues);
    return json;
}

bool QueueKitchenTicket(const std::vector<std::string>& aFields) {
    try {
        const fs::path folder = KitchenQueueFolder();
        // Written under a sub-folder first and moved in whole: the resend never sees half a ticket.
        const fs::path partial = folder / ".partial";
        fs::create_directories(partial);
        const std::string name = "{" + CreateUUID() + "}";
        // An empty UUID would leave just the two braces, a name of length 2 that every such ticket
        // would share.
        if (name.size() < 3) throw std::runtime_error("no GUID");
        {
            std::ofstream out(partial / name, std::ios::binary | std::ios::trunc);
            for (const std::string& field : aFields) out << field << "\r\n";
            // Pushes the buffered text out while the stream can still be tested; otherwise a write
            // error could surface only on closing, after the check.
            out.flush();
            if (!out) throw std::runtime_error("write failed");
        }
        fs::rename(partial / name, folder / name);
        return true;
    } catch (const std::exception&) {
        SaveErrorLog("Nebyl vygenerovan soubor s neulozenou kuch. produkci");
        return false;
    }
}

}  // namespace

// Worked out anew on each call from the current scope. A ticket queued under one restaurant is
// therefore found again only by a resend running in that restaurant's scope, as sub-folders of the
// common queue are skipped.
std::string KitchenQueueFolder() {
    fs::path folder = fs::current_path() / "ToBeSend";
    const std::string restaurant = TRestaurantScope::CurrentHash();
    if (IsValidDatabaseHash(restaurant)) folder /= restaurant;
    return folder.string() + "/";
}

bool TRestAPI::SendBon(const std::string& aDeskId, const std::vector<TDataPrintBonItem>* aData,
                       const TJson* aJsonValues, bool aResend) {
    if (aResend) {
        ResendKitchenTickets();
        return false;
    }
    try {
        const std::string text = BonTicketJson(aDeskId, aData, aJsonValues).dump();
        Log(text);
        const std::vector<std::string> params = {"ORDER=" + text};
        if (IsOnline() && CheckToken()) {
            TBaseRestAPIResponse response = Call(TypeAPICallMethod::POST, "orders/bar", &params, GetAppVersion());
            Log(response.Content);
            TProcessorQuelmarBonPrinting parser(response.Content);
            bool ok = false;
            // An answer that cannot be read counts as refused. Caught here, it still leads to the
            // queue; the outer catch would return without queuing the ticket.
            try {
                ok = parser.ReadAccepted();
            } catch (const std::exception& e) {
                ReportApiError(e);
            }
            if (ApplyTokenRule(ok, parser.Response)) return true;
        }
        QueueKitchenTicket(params);
        return false;
    } catch (const std::exception& e) {
        ReportApiError(e);
        return false;
    }
}

void TRestAPI::ResendKitchenTickets() {
    // The restaurant's own queue, then the tickets queued before queues were kept per restaurant.
    const fs::path common = (fs::current_path() / "ToBeSend").string() + "/";
    ResendKitchenTickets(KitchenQueueFolder());
    // Outside a restaurant scope both names mean the same folder, and the comparison keeps it from
    // being gone through twice.
    if (fs::path(KitchenQueueFolder()) != common) ResendKitchenTickets(common);
}

// An exception ends the pass for this folder only: it is logged, and the files not yet handled
// stay for the next pass.
void TRestAPI::ResendKitchenTickets(const fs::path& aFolder) {
    try {
        const fs::path& folder = aFolder;
        if (!fs::is_directory(folder)) return;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            // Passes over ".partial" with its unfinished tickets and, in the common folder, the
            // queues of the single restaurants.
            if (entry.is_directory()) continue;
            const std::string name = entry.path().filename().string();
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream buffer;
            buffer << in.rdbuf();
            const std::string text = buffer.str();
            Log("Soubor k odeslání: " + name);
            Log("Text k odeslání: " + text);
            // Asked again for each file, because the answer to the previous one has renewed the
            // token or hidden it.
            if (!IsOnline() || !CheckToken()) continue;

            std::vector<std::string> params;
            std::istringstream lines(text);
            for (std::string line; std::getline(lines, line);) {
                // Undoes the layout of QueueKitchenTicket: getline takes the "\n", this takes the
                // "\r" before it. A line break inside a ticket's text cannot split the field,
                // since JSON writes it escaped.
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (!line.empty()) params.push_back(line);
            }
            TBaseRestAPIResponse response = Call(TypeAPICallMethod::POST, "orders/bar", &params, GetAppVersion());
            Log(response.Content);
            TProcessorQuelmarBonPrinting parser(response.Content);
            const bool ok = parser.ReadAccepted();
            if (ApplyTokenRule(ok, parser.Response.NewToken)) {
                std::error_code error;
                if (!fs::remove(entry.path(), error))
                    SaveErrorLog("Soubor " + folder.string() + name + " nebyl smazan");
            } else {
                SaveErrorLog("Ulozeny bon do kuch. produkce nebyl odeslan");
                Log("");
            }
        }
    } catch (const std::exception& e) {
        Log(std::string("Chyba pri zpracovani neodeslanych bonu. ") + e.what());
    }
}

bool TRestAPI::SynchronizeKitchenProduction() {
    SendBon("", nullptr, nullptr, true);
    return false;
}
