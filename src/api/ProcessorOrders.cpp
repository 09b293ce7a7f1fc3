/*
 * Turns a desk into a paid order, reports what is still open for the till closing, saves that
 * closing and lists the open orders. Execute checks the client and picks the handler by Method. A
 * payment is stored in one transaction, registered with EET only after the commit, and answered
 * from the stored order. The report and the closing take their sums from the same helper, so a
 * change to how money is sorted reaches both.
 */
#include "api/ProcessorOrders.h"

#include "api/DeskBroadcast.h"
#include "api/DeskRequestMembers.h"
#include "api/ServerApi.h"
#include "base/Conversions.h"
#include "base/CryptGeting.h"
#include "base/JsonValues.h"
#include "base/Regional.h"
#include "base/Rounding.h"
#include "base/ServerApiConsts.h"
#include "base/ServerLog.h"
#include "cloud/TerminalCloud.h"
#include "eet/EETOrder.h"
#include "store/Backups.h"
#include "store/ClosuresClasses.h"
#include "store/DBClasses.h"
#include "store/DeskClasses.h"
#include "store/OrdersClasses.h"
#include "store/RestaurantClasses.h"
#include "store/StornoClasses.h"

#include <memory>
#include <vector>

namespace {

// A present member with non-empty text, else aDefault.
std::string TextOrDefault(const TJson& aRequest, const char* aName, const std::string& aDefault) {
    std::string text = MemberText(aRequest, aName);
    return text.empty() ? aDefault : text;
}

// Totals start at 0 and are only added to. The two storno fields are filled by SumOrdersToByClose
// alone; CloseNewOrders leaves them at 0 and does not copy them.
struct TClosingSums {
    long double Cash = 0, CreditCard = 0, FoodVouchers = 0, Complete = 0, NotPayed = 0, Gratis = 0;
    long double DeliveryNormal = 0, DeliveryTakeAway = 0, StornoCount = 0, Storno = 0;
};

// Orders not yet closed by payment method and order type, and the value standing on the desks;
// with aRoundDesks each desk's value is made whole first (halves to even). Throws when a query
// cannot run.
void AddOrderAndDeskSums(TClosingSums& aSums, bool aRoundDesks) {
    std::vector<std::unique_ptr<TDataOrder>> orders = ReadOpenOrders();
    for (auto& stored : orders) {
        TDataOrder& order = *stored;
        // The same total is counted once by payment and once by type: a take-away order of 250
        // paid by card adds 250 to Complete, CreditCard and DeliveryTakeAway. The two splits must
        // therefore not be added together.
        const long double total = order.GetRealPrice();
        aSums.Complete += total;
        const std::string& payment = order.PaymentMethod;
        if (payment == PaymentMethod_Cash) aSums.Cash += total;
        else if (payment == PaymentMethod_CreditCard) aSums.CreditCard += total;
        else if (payment == PaymentMethod_Ticket) aSums.FoodVouchers += total;
        else if (payment == PaymentMethod_EnterpriseAccount) aSums.Gratis += total;
        const std::string& type = order.Typ;
        if (type == OrderType_Normal) aSums.DeliveryNormal += total;
        else if (type == OrderType_TakeAway) aSums.DeliveryTakeAway += total;
    }

    for (auto& desk : ReadAllDesks()) {
        const long double sum = desk->GetSumPrice();
        // Each desk is rounded by itself, not the total: two desks of 10.5 add 10 each, 20 in all,
        // where the unrounded sum is 21.
        aSums.NotPayed += aRoundDesks ? RoundToWhole(sum) : sum;
    }
}

void AddSums(TJsonObjectBuilder& aTarget, const TClosingSums& aSums) {
    aTarget.AddFloat("sum_cash", aSums.Cash);
    aTarget.AddFloat("sum_credit_card", aSums.CreditCard);
    aTarget.AddFloat("sum_food_vouchers", aSums.FoodVouchers);
    aTarget.AddFloat("sum_complete", aSums.Complete);
    aTarget.AddFloat("sum_not_payed", aSums.NotPayed);
    aTarget.AddFloat("sum_gratis", aSums.Gratis);
    aTarget.AddFloat("sum_delivery_normal", aSums.DeliveryNormal);
    aTarget.AddFloat("sum_delivery_takeaway", aSums.DeliveryTakeAway);
    aTarget.AddFloat("sum_storno_count", aSums.StornoCount);
    aTarget.AddFloat("sum_storno", aSums.Storno);
}

// Keep this and IsPaymentMethod in step with the branches of AddOrderAndDeskSums: a kind accepted
// here but not sorted there would count in Complete and be absent from its split.
bool IsOrderType(const std::string& aType) { return aType == OrderType_Normal || aType == OrderType_TakeAway; }

bool IsPaymentMethod(const std::string& aMethod) {
    return aMethod == PaymentMethod_Cash || aMethod == PaymentMethod_CreditCard || aMethod == PaymentMethod_Ticket ||
           aMethod == PaymentMethod_EnterpriseAccount;
}

// "datetime_local": missing or empty is not set (0); otherwise a date-time text that reads as a set
// moment (or the stored form of "never"). False for anything else, such as a date in another form.
bool LocalTimeMember(const TJson& aRequest, TDateTime& aValue) {
    aValue = 0;
    const std::string text = MemberText(aRequest, "datetime_local");
    // These forms of "not set" must be accepted before parsing, because the last line refuses a
    // parsed value that is not a set moment.
    if (text.empty() || text == DateTimeToISOStr(0) || text == "0000-00-00 00:00:00") return true;
    try {
        aValue = ISOStrToDateTime(text);
    } catch (const std::exception&) {
        return false;
    }
    return IsDateTimeSet(aValue);
}

// One line of an order in the answer to a paid desk.
TServerApiResponseObject PaidItem(const TDataOrderItem& aItem) {
    TServerApiResponseObject object;
    object.Add("id", aItem.ID);
    object.Add("order_id", aItem.IDOrder);
    object.Add("product_id", aItem.IDProduct);
    object.Add("name", aItem.Name.str());
    object.AddFloat("price", aItem.Price);
    object.Add("vat_type", aItem.VatType.str());
    object.AddFloat("count", aItem.Count);
    object.AddFloat("closed_count", aItem.ClosedCount);
    object.AddFloat("in_stocks", aItem.InStocks);
    object.Add("is_takeaway", BooleanToStrInt(aItem.IsTakeAway));
    object.Add("is_half", BooleanToStrInt(aItem.IsHalf));
    return object;
}


} // namespace

// No handler runs before CheckClient has passed. A method without a branch here returns false with
// no error set by this class.
bool TProcessorOrders::Execute() {
    TTerminalProcessor::Execute();
    if (!CheckClient()) return false;
    if (Method == "CreateOrderByDesk") return CreateOrderByDesk();
    if (Method == "SumOrdersToByClose") return SumOrdersToByClose();
    if (Method == "CloseNewOrders") return CloseNewOrders();
    if (Method == "ListNotClosedOrders") return ListNotClosedOrders();
    return false;
}

bool TProcessorOrders::CreateOrderByDesk() {
    TDataDesk desk;
    int deskID = 0;
    if (IntegerMember(Request, "desk_id", deskID)) desk.GetDataOfID(deskID);
    if (!desk.Exists) {
        Response->SetError(ServerApiError_DeskNotFound, ServerApiErrorMessage_DeskNotFound);
        return false;
    }

    // The same payment asked again (its answer was lost) is answered from the order it made.
    const std::string requestUUID = MemberText(Request, "request_uuid");
    // This lookup has to come before the check for an empty desk: the first payment took the items
    // away, so a repeat would otherwise be answered as desk not found. The id counts together with
    // the desk, and a request without one skips the lookup.
    if (!requestUUID.empty()) {
        TDataOrder paid;
        paid.GetDataOfRequest(requestUUID, desk.ID);
        if (paid.Exists) {
            if (!paid.EETMessage.empty()) Response->Add("eet_message", paid.EETMessage);
            Response->Add("status", true);
            AnswerPaidOrder(paid);
            GetFormServerLog().ShowLog("Client " + HostName + " (" + IPAddress +
                                           ") ... opakovaná platba, odpověď z uložené objednávky",
                                       LOG_LEVEL_LOW);
            return true;
        }
    }

    TDataOrder order;
    order.IDDesk = desk.ID;
    order.Typ = TextOrDefault(Request, "order_type", OrderType_Normal);
    order.Source = Client.ApplicationType;
    order.PaymentMethod = TextOrDefault(Request, "payment_method", PaymentMethod_Cash);
    // The desk's details are copied into the order because the desk row lives on: CreateDesk
    // resets its type and creation data when the same name is opened again.
    order.DeskName = desk.Name.str();
    order.DeskType = desk.DeskType;
    order.DeskCreatedAt = desk.CreatedAt;
    order.DeskCreatedBy = desk.CreatedBy;
    order.Note = MemberText(Request, "note");
    // Stored as not confirmed by EET: only EET's confirmation makes a sale "ONLINE", so a server that
    // dies before or during the registration leaves no false claim.
    order.SyncType = SyncType_Offline;
    // The setting is kept with the order as it stood at the sale; RegisterWithEET asks for both
    // this and the restaurant's own setting.
    order.EETEnabled = GetRestaurant()->EET.Enabled;
    order.UUID = CreateUUID();
    int createdBy = 0;
    order.CreatedBy = IntegerMember(Request, "created_by", createdBy) ? createdBy : 0;
    order.CreatedAt = Now();
    // The till closing counts every order by its type and payment method: there are no others.
    const bool knownKind = IsOrderType(order.Typ.str()) && IsPaymentMethod(order.PaymentMethod.str());
    // LocalTimeMember also fills order.DateTimeLocal. Both checks run before anything is stored,
    // so a refused request leaves the desk as it was.
    if (!knownKind || !LocalTimeMember(Request, order.DateTimeLocal)) {
        SetUnknownInputData();
        return false;
    }
    // A desk with nothing on it has nothing to pay (so a payment repeated without its request id
    // makes no empty order either).
    if (desk.GetItemsCount() == 0) {
        Response->SetError(ServerApiError_DeskNotFound, ServerApiErrorMessage_DeskNotFound);
        return false;
    }

    // The order, its items and discounts at the prices of the order's type, the request id that
    // made it and the closed desk, all or nothing.
    TMyConnection* db = GetConnection();
    // Without a connection the transaction is not tried and the payment counts as not committed.
    const bool committed = db && db->InTransaction([&] {
        order.Number = order.GetNextNumber();
        // The order row goes first, since the discounts, items and request id belong to it. The
        // first step that fails ends the chain, and returning false gives up the whole
        // transaction.
        if (!order.Save() || !order.SaveDiscountsByDesk() || !order.SaveItemsByDesk()) return false;
        if (!requestUUID.empty() && !order.SaveRequestUUID(requestUUID)) return false;
        // Works on the lines just written, so it must follow SaveItemsByDesk; any earlier there
        // would be no lines to update.
        for (auto& item : ReadOrderItems(order.ID))
            if (!item->UpdateVats()) return false;
        desk.Closed = Now();
        return desk.Save();
    });
    if (!committed) {
        SaveErrorLog("CreateOrderByDesk: objednávku ze stolu " + std::to_string(desk.ID) + " se nepodařilo uložit");
        Response->FailUnknown();
        return false;
    }

    // Registered right after the payment, the sale goes to EET as its first sending.
    order.SyncType = SyncType_Online;
    // Called after the commit, so waiting for EET does not hold the transaction open and a failed
    // registration does not undo the payment.
    RegisterWithEET(order);
    // This also covers the early returns of RegisterWithEET, where nothing was sent. Saving after
    // that call matters, because the order may by now carry an EETMessage that a repeated payment
    // is answered with.
    if (!order.IsSyncedInEET()) {
        order.SyncType = SyncType_Offline;
        order.Save();
    }
    Response->Add("status", true);
    // The other terminals see the paid desk empty.
    AddDeskContentBroadcast(*Response, Scope(), TerminalRequest, desk.ID);
    // Read again so that the first answer is built from the stored order, just as the answer to a
    // repeated payment is.
    order.GetDataOfID(order.ID);
    AnswerPaidOrder(order);

    GetFormServerLog().ShowLog("Client " + HostName + " (" + IPAddress + ") ... vytvoření objednávky ze stolu",
                               LOG_LEVEL_LOW);
    return true;
}

// Shared by a first payment and its repeat, so both answers have the same shape. When the lines
// cannot be read, the error is logged and the order goes out with those gathered so far, because
// the payment itself is already stored.
void TProcessorOrders::AnswerPaidOrder(TDataOrder& aOrder) {
    TServerApiResponseArray items;
    try {
        for (auto& item : ReadOrderItems(aOrder.ID)) items.Add(PaidItem(*item));
    } catch (const std::exception& e) {
        LogException("CreateOrderByDesk: ", e);
    }
    TServerApiResponseObject orderObject;
    aOrder.ToResponse(orderObject);
    // The order's own "items" stays empty in its place (the order is read without its lines); the
    // lines follow as a second "items".
    orderObject.AddRepeated("items", std::move(items.GetJsonArray()));
    Response->Add("order", std::move(orderObject));
}

// Expects an order that is already committed. An error from the sending is kept in EETMessage and
// added to the answer as "eet_message", while the caller still answers with a true status. The
// caller also stores the outcome.
void TProcessorOrders::RegisterWithEET(TDataOrder& aOrder) {
    // Holding the shared pointer keeps this record alive for the whole method, also while other
    // requests run during the download or the sending; the reference below depends on it.
    const std::shared_ptr<const TDataRestaurant> current = GetRestaurant();
    const TDataRestaurant& restaurant = *current;
    TServerLog& log = GetFormServerLog();
    log.ShowLog("Povolený certifikát u objednávky (Order.EETEnabled): " + BooleanToStrInt(aOrder.EETEnabled),
                LOG_LEVEL_HIGH);
    log.ShowLog("Povoleno EET u restaurace: " + BooleanToStrInt(restaurant.EET.Enabled), LOG_LEVEL_HIGH);
    log.ShowLog("EET hash restaurace: " + restaurant.Hash, LOG_LEVEL_HIGH);
    if (!aOrder.EETEnabled || restaurant.Hash.empty() || !restaurant.EET.Enabled) return;

    log.ShowLog("Certifikát: " + restaurant.GetCertificateFolder() + "certificate.p12", LOG_LEVEL_HIGH);
    if (restaurant.IsCertificateDownloded())
        log.ShowLog("Kontrola dostupnosti certifikátu: Certifikát existuje", LOG_LEVEL_HIGH);
    else
        CallOutsideRequestLock([&] { TTerminalCloud(Client).DownloadCertificate(restaurant); });
    // Asked again because the download may have brought nothing. The sale is then not sent, no
    // "eet_message" is added, and the caller stores the order as Offline.
    if (!restaurant.IsCertificateDownloded()) return;

    log.ShowLog(aOrder.CanSyncToEET() ? "Pokouším se odeslat objednávku do EET"
                                      : "Objednávka se do EET odesílat nemusí, EET není povoleno, objednávka je na "
                                        "účet podniku nebo rozvoz",
                LOG_LEVEL_HIGH);
    // SyncToEET can report a failure through this text or by throwing; the catch copies the
    // exception's text here, so both ways are handled by the one check at the end.
    std::string error;
    try {
        // Other terminals' requests run while the sale waits for EET.
        SyncToEET(aOrder, error, CallOutsideRequestLock);
    } catch (const std::exception& e) {
        LogException("CreateOrderByDesk - EET: ", e);
        error = e.what();
    }
    if (!error.empty()) {
        aOrder.EETMessage = error;
        Response->Add("eet_message", error);
    }
}

// Only reports and closes nothing. Desk values are not rounded here, so "sum_not_payed" can differ
// from the figure CloseNewOrders saves: two desks of 10.5 give 21 here and 20 there.
bool TProcessorOrders::SumOrdersToByClose() {
    TClosingSums sums;
    TServerApiResponseArray stornoItems;
    try {
        AddOrderAndDeskSums(sums, false);
        for (const auto& stored : ReadOpenStorno()) {
            const TDataStorno& storno = *stored;
            // Counts pieces, not records: 2 pieces at 30 and 1 at 50 give a count of 3 and a value
            // of 110.
            sums.StornoCount += storno.Count;
            sums.Storno += storno.Price * storno.Count;
            TServerApiResponseObject item;
            item.Add("id", storno.ID);
            item.Add("id_user", storno.IDUser);
            item.Add("id_product", storno.IDProduct);
            item.Add("name", storno.Name.str());
            item.AddFloat("price", storno.Price);
            item.AddFloat("count", storno.Count);
            item.Add("to_warehouse", BooleanToStrInt(storno.ToWareHouse));
            item.AddDateTime("created_at", storno.CreatedAt);
            stornoItems.Add(std::move(item));
        }
    } catch (const std::exception& e) {
        LogException("SumOrdersToByClose: ", e);
        Response->FailUnknown();
        return false;
    }
    // The answer is filled only after every query has run, so a failure above sends no partial
    // sums.
    Response->Add("status", true);
    AddSums(*Response, sums);
    Response->Add("storno_items", std::move(stornoItems));
    return true;
}

// Sums the open orders and marks them closed within one transaction, so the saved figures and the
// closed orders belong together. A missing or unreadable "user_id" is stored as user 0.
bool TProcessorOrders::CloseNewOrders() {
    int user = 0;
    if (!IntegerMember(Request, "user_id", user)) user = 0;

    TMyConnection* db = GetConnection();
    const bool committed = db && db->InTransaction([&] {
        TClosingSums sums;
        AddOrderAndDeskSums(sums, true);
        TDataClosure closure;
        closure.IDUser = user;
        closure.SumCash = sums.Cash;
        closure.SumCreditCard = sums.CreditCard;
        closure.SumFoodVouchers = sums.FoodVouchers;
        closure.SumComplete = sums.Complete;
        closure.SumNotPayed = sums.NotPayed;
        closure.SumGratis = sums.Gratis;
        closure.SumDeliveryNormal = sums.DeliveryNormal;
        closure.SumDeliveryTakeAway = sums.DeliveryTakeAway;
        closure.SyncedAt = 0;
        closure.CreatedAt = Now();
        closure.Save();
        // One moment is taken for both calls, so the orders and storno records of a closing carry
        // the same time.
        const TDateTime closed = Now();
        return CloseOpenOrders(closure.ID, closed) && CloseOpenStorno(closure.ID, closed);
    });
    if (!committed) {
        SaveErrorLog("CloseNewOrders: uzávěrku se nepodařilo uložit");
        Response->FailUnknown();
        return false;
    }
    // Runs after the commit, so the backup is made with the closing already stored. The connection
    // cannot be null here, because committed is true only with one.
    BackupDatabase(db->Hash);
    Response->Add("status", true);
    return true;
}

// Builds the whole list before touching the answer: an order that fails to read gives an error,
// not a shortened list that looks complete.
bool TProcessorOrders::ListNotClosedOrders() {
    TServerApiResponseArray list;
    try {
        std::vector<std::unique_ptr<TDataOrder>> orders = ReadOpenOrdersListed();
        for (auto& order : orders) {
            TServerApiResponseObject object;
            order->ToResponse(object);
            list.Add(std::move(object));
        }
    } catch (const std::exception& e) {
        LogException("ListNotClosedOrders: ", e);
        Response->FailUnknown();
        return false;
    }
    Response->Add("status", true);
    Response->Add("orders", std::move(list));
    return true;
}
