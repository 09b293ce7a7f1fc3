/*
 * Runs ticket printing and ticket upload as background jobs. Each Create moves the request into a
 * shared object, which the job's lambda keeps alive, and files the job under its kind and the
 * restaurant hash. The desk job reads the printable items once and passes the list to three steps:
 * kitchen ticket, other ticket and production upload. Each step has its own catch, so a failed one
 * does not keep the next from running. The upload job skips this list and hands the request's own
 * data to the cloud.
 */
#include "printing/PrintJobs.h"

#include "base/JsonValues.h"
#include "base/Regional.h"
#include "base/ServerLog.h"
#include "base/Settings.h"
#include "cloud/TerminalCloud.h"
#include "printing/BonTicket.h"
#include "store/ClientsClasses.h"
#include "store/OrdersClasses.h"
#include "store/RestaurantScope.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>

namespace {

// A failure that ends a job: the host log and the error log.
void LogJobFailure(const std::string& aContext, const std::exception& aException) {
    Log(aContext + aException.what());
    LogException(aContext, aException);
}

// The log window (level 3) and the host log.
void LogBoth(const std::string& aText) {
    GetFormServerLog().ShowLog(aText, LOG_LEVEL_HIGH);
    Log(aText);
}

// The terminal's credentials from the request, with its address and host name.
void ReadClient(const TTerminalRequest& aRequest, TClient& aClient) {
    aClient.IPAddress = aRequest.IPAddress;
    aClient.HostName = aRequest.HostName;
    aClient.Assign(aRequest.Credentials);
}

// The sizes are compared first, so std::equal cannot read past the end of the word. The casts are
// needed because std::tolower is undefined for negative char values, which the bytes of accented
// letters can be.
bool SameTextAscii(const std::string& aText, const char* aWord) {
    const std::string word = aWord;
    return aText.size() == word.size() && std::equal(aText.begin(), aText.end(), word.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

// Whether the request asks for its items to be printed: "print" absent is false; true and false,
// the words true and false in any letter case, and numbers (not 0 is true) are read; any other
// value throws.
bool PrintRequested(const TJson& aRequest) {
    auto found = aRequest.find("print");
    if (found == aRequest.end()) return false;
    if (found->is_boolean()) return found->get<bool>();
    const std::string text = JsonValueText(*found);
    long double number = 0;
    // Numbers are tried before the words: the text "0" gives false and "2" gives true.
    if (TryStrToFloatRegional(text, number)) return number != 0;
    if (SameTextAscii(text, "true")) return true;
    if (SameTextAscii(text, "false")) return false;
    throw std::runtime_error("'" + text + "' není platná logická hodnota");
}

// The new items of the request that are to be printed, each name followed by its note.
void ReadPrintedItems(const TJson& aRequest, TListOrderItems& aOrderItems) {
    auto items = aRequest.find("items");
    // This exception leaves the function and ends the whole desk job in Execute's outer catch. An
    // empty array is accepted and gives an empty list.
    if (items == aRequest.end() || !items->is_array()) throw std::runtime_error("Požadavek nemá pole items");
    for (const TJson& element : *items) {
        TDataOrderItem item;
        if (!item.Assign(element)) continue;
        if (!(item.CountNew() > 0)) continue;
        // "print" belongs to the request, not to the item, so the answer is the same for each
        // element. As it is read only here, a malformed value throws only if some item has a new
        // count.
        if (!PrintRequested(aRequest)) continue;
        const std::string note = element.is_object() ? MemberText(element, "note") : std::string();
        // The note follows without a space: "Pizza" with the note "no onion" is listed as
        // "Pizza(no onion)".
        if (!note.empty()) item.Name = item.Name.str() + "(" + note + ")";
        aOrderItems.Add(item, false, true);
    }
}

} // namespace

TVlakno::TVlakno(TTerminalRequest aRequest, const std::string& aDeskName)
    : Request(std::move(aRequest)), DeskName(aDeskName) {}

void TVlakno::Create(TTerminalRequest aRequest, [[maybe_unused]] TDataModuleBonTicket* ABonTicket,
                     const std::string& aDeskName) {
    // Shared ownership lets the lambda hold the object until the job is done, long after Create
    // has returned.
    auto job = std::make_shared<TVlakno>(std::move(aRequest), aDeskName);
    // The hash is taken here, on the caller's thread, where the scope of the request is current.
    StartJob({DeskJobKind, TRestaurantScope::CurrentHash()}, [job] { job->Execute(); });
}

// The outer catch covers what the steps depend on: reading the client and the items. If that
// fails, no step runs.
void TVlakno::Execute() {
    try {
        TClient client;
        ReadClient(Request, client);
        TListOrderItems orderItems;
        orderItems.SetDeskName(DeskName);
        ReadPrintedItems(Request.Json, orderItems);

        // The other ticket and the production upload compose one after the other on this job's module.
        TDataModuleBonTicket bonTicket;
        try {
            // The kitchen step makes its own module, so it gets none here; bonTicket serves the
            // two steps after it.
            VytiskniKuchynskyBon(nullptr, orderItems);
        } catch (const std::exception& e) {
            Log(std::string("Obecna chyba při tisku kuchynskeho bonu:") + e.what());
        }
        try {
            VytiskniOstatniBon(&bonTicket, orderItems);
        } catch (const std::exception& e) {
            Log(std::string("Obecna chyba při tisku ostatního bonu:") + e.what());
        }
        try {
            OdesliDoRizeniVyroby(&bonTicket, orderItems, client);
        } catch (const std::exception& e) {
            Log(std::string("\n Obecna chyba při odesílání do řízení výroby:") + e.what());
        }
    } catch (const std::exception& e) {
        LogJobFailure("Chyba tisku bonů: ", e);
    } catch (...) {
        // Reached by exceptions not derived from std::exception, which carry no text to log.
        Log("Chyba tisku bonů");
    }
}

void TVlakno::VytiskniKuchynskyBon(TDataModuleBonTicket*, const TListOrderItems& aOrderItems) {
    // Production mode replaces the paper ticket unless printing is forced. With both settings on,
    // the ticket is printed here and OdesliDoRizeniVyroby uploads it as well.
    if (GetLocalSeting(SetingKitchenProduction, false) && !GetLocalSeting(SetingForceBonPrint, false)) return;
    TDataModuleBonTicket bonTicket;
    LogBoth("Neni nastaven rezim rizeni vyroby, nebo je vynuceno tisknuti bonu");
    // False stands for both a failed list and an empty one; neither is treated as an error of the
    // job.
    if (!bonTicket.SetOrderItems(aOrderItems)) {
        Log("Nepodarilo se vytvorit seznam polozek k tisku, nebo není co tisknout");
        return;
    }
    LogBoth("Seznam k tisku vytvoren ok");
    if (!bonTicket.Print()) LogBoth("Chyba při tisku kuchynského bonu");
}

void TVlakno::VytiskniOstatniBon(TDataModuleBonTicket* aBonTicket, const TListOrderItems& aOrderItems) {
    TServerLog& window = GetFormServerLog();
    if (!GetLocalSeting(SetingOtherProductsPrintBons, false)) {
        window.ShowLog("Tisk bonů ostatních produktů je vypnutý", LOG_LEVEL_HIGH);
        return;
    }
    window.ShowLog("Je nastavena možnost tisknout ostatni produkty na bon", LOG_LEVEL_HIGH);
    // Keeps a module made here alive until the function returns; aBonTicket is just a pointer to
    // it.
    std::unique_ptr<TDataModuleBonTicket> own;
    if (!aBonTicket) {
        own = std::make_unique<TDataModuleBonTicket>();
        aBonTicket = own.get();
    }
    if (aBonTicket->SetOrderItemsOther(aOrderItems)) {
        LogBoth("Seznam ostatnich položek na bon vytvořen OK");
        if (aBonTicket->PrintOther()) {
            window.ShowLog("Ostatni bon vysknut OK", LOG_LEVEL_HIGH);
            Log("Ostatni bon vytisknut OK");
        } else {
            LogBoth("Chyba při tisku ostatního bonu na serveru");
        }
    } else {
        LogBoth("Žádné ostatní položky k tisku");
        // False from SetOrderItemsOther can simply mean that there is nothing to print. Lines left
        // in the module show that composing had begun, and only then is an error logged.
        if (!aBonTicket->GetPrintItems().empty()) LogBoth("Chyba při vytváření ostaních položek bonu");
    }
}

void TVlakno::OdesliDoRizeniVyroby(TDataModuleBonTicket* aBonTicket, const TListOrderItems& aOrderItems,
                                   TClient& aClient) {
    // "ForceBonPrint" has no say here: it adds the paper ticket but does not stop the upload.
    if (!GetLocalSeting(SetingKitchenProduction, false)) return;
    TServerLog& window = GetFormServerLog();
    window.ShowLog("JE nastaven rezim rizeni vyroby", LOG_LEVEL_HIGH);
    std::unique_ptr<TDataModuleBonTicket> own;
    if (!aBonTicket) {
        own = std::make_unique<TDataModuleBonTicket>();
        aBonTicket = own.get();
    }
    // With no kitchen lines there is nothing to send, and the step ends without a log entry.
    if (!aBonTicket->SetOrderItems(aOrderItems)) return;
    try {
        // The desk name travels inside the item list, which is why Execute sets it before any
        // step. This call passes composed lines and no raw data; TVlaknoBonPrint::Execute does the
        // reverse.
        if (TTerminalCloud(aClient).SendBon(aOrderItems.DeskName(), &aBonTicket->GetPrintItems(), nullptr))
            window.ShowLog("Bon odeslan ok", LOG_LEVEL_HIGH);
    } catch (const std::exception& e) {
        LogBoth(std::string("Chyba při volání BonPrint na server. ") + e.what());
    }
}

TVlaknoBonPrint::TVlaknoBonPrint(TTerminalRequest aRequest) : Request(std::move(aRequest)) {}

void TVlaknoBonPrint::Create(TTerminalRequest aRequest) {
    auto job = std::make_shared<TVlaknoBonPrint>(std::move(aRequest));
    // Uses a kind of its own, so uploads are listed and waited for apart from desk jobs.
    StartJob({TicketUploadKind, TRestaurantScope::CurrentHash()}, [job] { job->Execute(); });
}

std::string TVlaknoBonPrint::DeskIdText(const TJson& aRequest) {
    auto found = aRequest.find("desk_id");
    if (found == aRequest.end()) throw std::runtime_error("Požadavek nemá desk_id");
    // Only a missing member throws. A desk_id that is present but null gives the text null.
    return found->dump();
}

void TVlaknoBonPrint::Execute() {
    try {
        const TJson& request = Request.Json;
        TClient client;
        ReadClient(Request, client);
        // Stays null when "data" is absent or JSON null; any other value that is not an array ends
        // the job. Otherwise it points into Request.Json, so the request must stay unchanged until
        // SendBon returns.
        const TJson* data = nullptr;
        auto found = request.find("data");
        if (found != request.end() && !found->is_null()) {
            if (!found->is_array()) throw std::runtime_error("Položka data není pole");
            data = &*found;
        }
        TTerminalCloud(client).SendBon(DeskIdText(request), nullptr, data);
    } catch (const std::exception& e) {
        LogJobFailure("Chyba při odeslání bonu: ", e);
    } catch (...) {
        Log("Chyba při odeslání bonu");
    }
}

// Waits for the desk jobs first and the uploads second, by the same kind constants that the Create
// methods use. A new kind of job needs its own Wait here.
void WaitForPrintJobs() {
    Jobs().Wait({DeskJobKind, ""});
    Jobs().Wait({TicketUploadKind, ""});
}
