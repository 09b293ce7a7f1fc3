#include "api/ProcessorDesks.h"

#include "api/DeskAnswers.h"
#include "api/DeskBroadcast.h"
#include "api/DeskRequestMembers.h"
#include "base/HostLib.h"
#include "base/JsonValues.h"
#include "base/Regional.h"
#include "base/ServerApiConsts.h"
#include "base/ServerLog.h"
#include "printing/BonTicket.h"
#include "printing/PrintJobs.h"
#include "store/DBClasses.h"
#include "store/DiscountsClasses.h"
#include "store/OrdersBase.h"

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace {

const TJson* ArrayMember(const TJson& aRequest, const char* aName) {
    auto it = aRequest.find(aName);
    return it != aRequest.end() && it->is_array() ? &*it : nullptr;
}

// Progress of "CloseDesk" in the operator log.
void Mark(const char* aStep) { GetFormServerLog().ShowLog(aStep, LOG_LEVEL_HIGH); }

enum class TItemRead { Read, Empty, Failed };

// One element of "items". An element that reads as no item at all (no id, product or count) is
// skipped; one that cannot be read (not an object, a value that does not convert, an amount that is
// missing, negative or beyond any restaurant's) fails the round.
TItemRead ReadDeskItem(const TJson& aElement, TDataOrderItem& aItem) {
    if (!AmountsReadable(aElement, "count", {"price", "vat", "closed_count", "discount", "real_discount"}))
        return TItemRead::Failed;
    // A failed read clears the whole record, this in-memory flag included; an empty read keeps it.
    aItem.Printed = true;
    if (aItem.Assign(aElement)) return aItem.Vat <= 100 ? TItemRead::Read : TItemRead::Failed; // VAT in percent
    return aItem.Printed ? TItemRead::Empty : TItemRead::Failed;
}

// One element of "discounts": Read, Empty for a discount of 0 (no discount), Failed when it cannot be
// read.
TItemRead ReadDeskDiscount(const TJson& aElement, TDataDiscount& aDiscount) {
    if (!AmountsReadable(aElement, nullptr, {"discount", "real_discount", "product_count"}))
        return TItemRead::Failed;
    if (aDiscount.Assign(aElement)) return TItemRead::Read;
    return aDiscount.ReadFailed ? TItemRead::Failed : TItemRead::Empty;
}

// Whether the stored row aID, when there is one, stands on aDesk. Rows of other desks and of paid
// orders (desk 0) are not a desk round's to change.
template <class TRecord> bool OnDeskOrNew(int aID, int aDesk, TRecord& aStored) {
    if (aID == 0) return true;
    aStored.GetDataOfID(aID);
    return !aStored.Exists || aStored.IDDesk == aDesk;
}

// The items standing on a desk as a round begins, read in one statement. An element's stored row is
// taken from them; an id not among them (a row of another desk, a row inserted by the round, an id
// never stored) is read on its own.
class TStoredDeskItems {
public:
    explicit TStoredDeskItems(int aIDDesk) : FIDDesk(aIDDesk) {
        for (auto& item : ReadDeskItems(aIDDesk))
            if (item->Exists) FItems.emplace(item->ID, std::move(item));
    }
    // OnDeskOrNew for the round's desk.
    bool OnDeskOrNew(int aID, TDataOrderItem& aStored) const {
        auto it = FItems.find(aID);
        if (it == FItems.end()) return ::OnDeskOrNew(aID, FIDDesk, aStored);
        aStored.Assign(*it->second);
        return true;
    }

private:
    int FIDDesk;
    std::unordered_map<int, std::unique_ptr<TDataOrderItem>> FItems;
};

} // namespace

bool TProcessorDesks::Execute() {
    TTerminalProcessor::Execute();
    const bool closing = Method == "CloseDesk";
    // The request is written at once; the hundred lines of the round (its steps and statements)
    // together at its end.
    std::optional<THostLogBatch> roundLines;
    if (closing) {
        LogText("CloseDesk Request: ", TerminalRequest.Text);
        roundLines.emplace();
        Mark("1");
        Mark("0.1");
    }
    if (!CheckClient()) return false;
    if (closing) Mark("0.2");

    if (Method == "DeskStartup") return DeskStartup();
    if (Method == "DeskByID") return DeskByID();
    if (Method == "Desks") return Desks();
    if (Method == "CreateDesk") return CreateDesk();
    if (closing) return CloseDesk();
    return false;
}

bool TProcessorDesks::DeskStartup() {
    TDataDesk desk;
    if (Request.contains("startup")) {
        desk.GetDataStartup();
        if (!desk.Exists) {
            desk.Name = "Bar";
            desk.Startup = true;
            desk.Save();
        }
    }
    int id = 0;
    if (IntegerMember(Request, "id", id)) desk.GetDataOfID(id);
    if (!desk.Exists) {
        Response->SetError(ServerApiError_DeskNotFound, ServerApiErrorMessage_DeskNotFound);
        return false;
    }
    Response->Add("status", true);
    Response->Add("desk", DeskObject(desk));
    GetFormServerLog().ShowLog("Client " + HostName + " (" + IPAddress + ") ... zjištění výchozího stolu",
                               LOG_LEVEL_LOW);
    return true;
}

bool TProcessorDesks::DeskByID() {
    Response->Add("status", true);
    int id = 0;
    if (!IntegerMember(Request, "id", id)) return true;
    TDataDesk desk;
    desk.GetDataOfID(id);
    if (desk.Exists) Response->Add("desk", DeskObject(desk));
    return true;
}

bool TProcessorDesks::Desks() {
    *Response = DeskListAnswer(Scope());
    return Response->GetJsonObject().value("status", false);
}

bool TProcessorDesks::CreateDesk() {
    // A name, and a type when one is sent, are texts (or numbers written as one); null, a list or an
    // object is no name or type.
    auto isText = [](const TJson& aValue) { return aValue.is_string() || aValue.is_number(); };
    auto name = Request.find("name");
    auto type = Request.find("type");
    if (name == Request.end() || !isText(*name) || (type != Request.end() && !isText(*type))) {
        SetUnknownInputData();
        return false;
    }
    const std::string deskName = JsonValueText(*name);
    TDataDesk desk;
    desk.GetDataOfName(deskName);
    // An open desk with something of value on it stays as it is; any other is (re)opened afresh.
    if (!(desk.Exists && !IsDateTimeSet(desk.Closed) && desk.GetSumPrice() != 0)) {
        desk.Name = deskName;
        desk.Startup = false;
        desk.Closed = 0;
        desk.Note.clear();
        desk.CreatedBy = 0;
        desk.CreatedAt = 0;
        desk.DeskType = MemberText(Request, "type", DeskType_Table);
        // A desk that could not be stored is no desk: never answered as one (with the id "0").
        const bool saved = desk.Save();
        desk.GetDataOfName(deskName);
        if (!saved || !desk.Exists || desk.ID <= 0) {
            Response->SetError(ServerApiError_UnknownError, ServerApiErrorMessage_UnknownError);
            return false;
        }
    }
    Response->Add("status", true);
    Response->Add("desk", DeskObject(desk, false));

    GetFormServerLog().ShowLog("Generuji StartDesk broadcast - ProductsInDesk.", LOG_LEVEL_HIGH);
    AddDeskContentBroadcast(*Response, Scope(), TerminalRequest, desk.ID);
    return true;
}

bool TProcessorDesks::CloseDesk() {
    TDataDesk desk;
    int deskId = 0;
    if (IntegerMember(Request, "id", deskId)) desk.GetDataOfID(deskId);
    Mark("0.3");
    if (!desk.Exists) return false; // no such desk: nothing changes, no status
    const TJson* items = ArrayMember(Request, "items");
    const TJson* discounts = ArrayMember(Request, "discounts");
    if (!items || !discounts) {
        // Without the desk's whole content nothing may be replaced.
        SetUnknownInputData();
        return false;
    }
    int userId = 0;
    const bool hasUser = IntegerMember(Request, "user_id", userId);
    Mark("0.4");

    TMyConnection* db = GetConnection();
    std::string closingError; // why an empty desk could not be closed
    TJson printedItems = TJson::array(); // the items as stored, for the tickets
    // The whole round is one transaction: items and discounts replaced, the note, the stock
    // movements and the confirmation, or the closing of an empty desk. Any failure leaves the desk
    // exactly as it was.
    const bool committed = db && db->InTransaction([&] {
        Mark("1.1");
        if (desk.GetItemsCount() == 0 && hasUser && !desk.SaveCreated(userId)) return false;
        Mark("1.2");
        if (!MarkDeskItemsToReplace(desk.ID)) return false;
        Mark("2");
        const TStoredDeskItems storedItems(desk.ID);
        for (const TJson& element : *items) {
            TDataOrderItem item;
            TItemRead read = ReadDeskItem(element, item);
            if (read == TItemRead::Empty) continue;
            if (read == TItemRead::Failed) return false;
            TDataOrderItem stored;
            if (!storedItems.OnDeskOrNew(item.ID, stored)) continue; // a stale or foreign row stays where it is
            // What was confirmed is what the server stored, never the terminal's claim, and it never
            // goes back: confirmed pieces leave a desk only by a storno (or with the whole row).
            item.ClosedCount = stored.Exists ? stored.ClosedCount : 0;
            if (item.Count < item.ClosedCount) item.Count = item.ClosedCount;
            item.IDDesk = desk.ID;
            item.IDOrder = 0;
            if (!item.Save()) return false;
            // The tickets are made of what is new against the stored row.
            TJson printed = element;
            printed["id"] = std::to_string(item.ID);
            printed["count"] = FloatToStrRegional(item.Count);
            printed["closed_count"] = FloatToStrRegional(stored.Exists ? stored.ClosedCount : 0);
            printedItems.push_back(std::move(printed));
        }
        Mark("3");
        if (!DeleteReplacedDeskItems(desk.ID)) return false;
        Mark("4");

        long double discountTotal = 0;
        if (!MarkDeskDiscountsToReplace(desk.ID)) return false;
        Mark("5");
        for (const TJson& element : *discounts) {
            TDataDiscount discount;
            TItemRead read = ReadDeskDiscount(element, discount);
            if (read == TItemRead::Empty) continue; // a discount of 0 is no discount
            if (read == TItemRead::Failed) return false;
            TDataDiscount stored;
            if (!OnDeskOrNew(discount.ID, desk.ID, stored)) continue;
            discount.IDDesk = desk.ID;
            discount.IDOrder = 0;
            discountTotal += discount.RealDiscount;
            if (!discount.Save()) return false;
        }
        Mark("6");
        if (!DeleteReplacedDeskDiscounts(desk.ID)) return false;
        Mark("7");

        // Discounts beyond what the desk holds would make a bill that pays the guest.
        if (desk.GetSumPrice() < -0.005L) return false;
        desk.Note = MemberText(Request, "note");
        // A desk left with something of value is open, also one that was closed (paid or emptied)
        // before this round: the desk list shows every desk that holds items to pay.
        const bool hasValue = desk.GetSumPrice() > 0 || discountTotal > 0;
        if (hasValue) desk.Closed = 0;
        if (!desk.Save()) return false;
        Mark("8");

        if (hasValue) {
            // What is new goes out of stock; then everything on the desk counts as confirmed.
            Mark("9");
            return desk.SaveToWarehouse() && desk.SaveClosed();
        }
        // Nothing of value is left: the desk is closed.
        Mark("9");
        desk.IDOrder = 0;
        desk.Closed = Now();
        if (!desk.Save()) {
            closingError = "Při ukládání stolu došlo k chybě";
            return false;
        }
        return true;
    });

    if (!committed) {
        if (!closingError.empty()) {
            LogException("", EDatabaseError(closingError));
            Response->Add("status", false);
            Response->SetError(ServerApiError_ClosingDeskFailed,
                               std::string(ServerApiErrorMessage_ClosingDeskFailed) + ": " + closingError);
        } else {
            SaveErrorLog("CloseDesk: obsah stolu " + std::to_string(desk.ID) +
                         " se nepodařilo uložit, stůl zůstává beze změny");
            Response->Add("status", false);
            Response->SetError(ServerApiError_ClosingDeskFailed, ServerApiErrorMessage_ClosingDeskFailed);
        }
        return false;
    }
    Response->Add("status", true);
    Mark("10");

    // The desk's content, then the desk list, for the other terminals.
    GetFormServerLog().ShowLog("Generuji CloseDesk broadcast - ProductsInDesk.", LOG_LEVEL_HIGH);
    Log("Vytvářím TProcessorProductInDesk broadcast");
    const std::string content = AddDeskContentBroadcast(*Response, Scope(), TerminalRequest, desk.ID);
    LogText("Vytvořený bradcast: ", content);
    Mark("11");
    Log("Vytvářím TProcessorDesks broadcast");
    LogText("Vytvořený bradcast: ", AddDeskListBroadcast(*Response, Scope()));
    Mark("12");

    // Tickets and kitchen production run on their own thread; the answer does not wait for them.
    Log("Spouštím vlákno pro tisk bonů a odeslání do řízení výroby");
    GetFormServerLog().ShowLog("Pristupuji k tisku bonu", LOG_LEVEL_HIGH);
    TTerminalRequest printRequest = TerminalRequest;
    printRequest.Json["items"] = std::move(printedItems);
    TVlakno::Create(std::move(printRequest), &GetDataModuleBonTicket(), desk.Name);
    Mark("13");
    return true;
}
