/*
 * Selects orders from the database, puts an order into its response form, totals its VAT by class
 * and collects item copies for tickets. The order reads hand over owned records and let exceptions
 * through, whereas the VAT totals catch and log them. The response is built from the Items held in
 * memory, so these must be loaded first; the VAT totals take the stored rows of the order's ID
 * instead. The listed read fills the items and extra columns, which makes its orders ready for the
 * response.
 */
#include "store/OrdersClasses.h"

#include "base/Conversions.h"
#include "base/ServerLog.h"

std::unique_ptr<TData> TDataOrder::Clone() const { return CloneAs<TDataOrder>(); }

namespace {

// The orders of aSQL (with the limit of not set date-times as its one parameter), each read with
// the order list's extras (GetDataOfRow with aFull).
std::vector<std::unique_ptr<TDataOrder>> ReadListedOrders(const char* aSQL) {
    std::vector<std::unique_ptr<TDataOrder>> orders;
    // The query must hold exactly one placeholder, since a single parameter is bound. It goes in
    // as ISO text because the date columns are compared as text.
    auto rows = Connection().Query(aSQL, {DateTimeToISOStr(DateTimeNotSetLimit)});
    for (; !rows->Eof(); rows->Next()) {
        orders.push_back(std::make_unique<TDataOrder>());
        // Passing true also loads the items, without which ToResponse would send an empty "items"
        // list.
        orders.back()->GetDataOfRow(*rows, true);
    }
    return orders;
}

}  // namespace

std::vector<std::unique_ptr<TDataOrder>> ReadOpenOrders() {
    // A NULL closed becomes an empty text, which sorts below any date, so such an order counts as
    // open; a bare NULL <= ? would drop it.
    return ReadRecords<TDataOrder>("SELECT * FROM `orders` WHERE IFNULL(`closed`, '') <= ? ORDER BY `id`",
                                   {DateTimeToISOStr(DateTimeNotSetLimit)});
}

// The discounts and names come from subqueries rather than joins, so an order stays one row
// however many discounts it has. With discounts 10 and 5 worth 30 and 5, it gets discount 10 (the
// lowest id) and real_discount 35.
std::vector<std::unique_ptr<TDataOrder>> ReadOpenOrdersListed() {
    // The order's own columns first: they win where a joined column has the same name.
    return ReadListedOrders(
        "SELECT `orders`.*, "
        "IFNULL((SELECT `d`.`discount` FROM `discounts` `d` WHERE `d`.`id_order` = `orders`.`id` "
        "ORDER BY `d`.`id` LIMIT 1), 0) AS `discount`, "
        "IFNULL((SELECT `d`.`discount_type` FROM `discounts` `d` WHERE `d`.`id_order` = `orders`.`id` "
        "ORDER BY `d`.`id` LIMIT 1), '') AS `discount_type`, "
        "IFNULL((SELECT SUM(`d`.`real_discount`) FROM `discounts` `d` WHERE `d`.`id_order` = `orders`.`id`), 0) "
        "AS `real_discount`, "
        "IFNULL((SELECT `u`.`name` FROM `users` `u` WHERE `u`.`id` = `orders`.`created_by`), 'Neznámý') "
        "AS `user_name`, "
        "IFNULL((SELECT `k`.`name` FROM `desks` `k` WHERE `k`.`id` = `orders`.`id_desk`), 'Neznámý') "
        "AS `desk_name`, "
        "IFNULL(NULLIF(`orders`.`storno_type`, ''), 'NONE') AS `storno_type`, "
        "IFNULL(`orders`.`storno_id`, 0) AS `storno_id` "
        "FROM `orders` WHERE IFNULL(`orders`.`closed`, '') <= ? ORDER BY `orders`.`created_at`, `orders`.`id`");
}

std::vector<std::unique_ptr<TDataOrder>> ReadOrdersToUpload(int aLimit) {
    // Not yet set date-times are stored below day 1000 and compare below its text.
    const std::string notSet = DateTimeToISOStr(1000);
    // The two conditions are independent: an order the cloud already has is still returned while
    // its EET confirmation is due. For the cloud, either synced = 1 or a set qm_synced is enough.
    // With synced 0 and qm_synced NULL both tests give 0, NOT turns that into 1 and the order is
    // selected. IFNULL matters here, because NOT NULL would stay NULL and hide the row.
    return ReadRecords<TDataOrder>("SELECT * FROM `orders` WHERE (IFNULL(`eet_synced`, '') < ? AND `eet_enabled` = '1') "
                                   "OR NOT (IFNULL(`synced` = '1', 0) OR IFNULL(`qm_synced`, '') > ?) "
                                   "ORDER BY `take_date` ASC, `datetime_local` ASC LIMIT ?",
                                   {notSet, notSet, aLimit});
}

void TDataOrder::ToResponse(TServerApiResponseObject& aObject) {
    aObject.Add("id", ID);
    aObject.Add("desk_id", IDDesk);
    aObject.Add("quelmar_id", IDInQuelmar);
    aObject.Add("number", Number);
    aObject.Add("type", Typ.str());
    aObject.Add("source", Source.str());
    aObject.Add("payment_method", PaymentMethod.str());
    aObject.Add("desk_created_by", DeskCreatedBy);
    aObject.Add("note", Note);
    aObject.Add("sync_type", SyncType.str());
    aObject.Add("uuid", UUID.str());
    aObject.Add("eet_enabled", BooleanToStrInt(EETEnabled));
    aObject.AddDateTime("eet_synced", EETSynced);
    aObject.Add("eet_message", EETMessage);
    aObject.Add("pkp", PKP);
    aObject.Add("bkp", BKP);
    aObject.Add("fik", FIK);
    aObject.Add("synced", BooleanToStrInt(Synced));
    aObject.AddDateTime("qm_synced", QMSynced);
    aObject.AddDateTime("closed", Closed);
    aObject.AddDateTime("take_date", TakeDate);
    aObject.AddDateTime("datetime_local", DateTimeLocal);
    aObject.Add("created_by", CreatedBy);
    aObject.AddDateTime("created_at", CreatedAt);
    // Worked out from the items at this moment, not taken from the Total field. An order just
    // saved has an empty Items and must be read again with its items before this gives its price.
    aObject.AddFloat("total", GetRealPrice());
    aObject.Add("user_name", User_Name.str());
    aObject.Add("desk_name", Desk_Name.str());
    aObject.Add("items_count", static_cast<int>(Items.size()));
    aObject.AddFloat("discount", Discount);
    aObject.Add("discount_type", DiscountType.str());
    TJson items = TJson::array();
    for (const auto& item : Items) items.push_back(item->ToJSON());
    aObject.AddJson("items", std::move(items));
}

// Without a connection the totals come back untouched. When reading fails, the error is logged and
// the items gathered so far are still summed, so the caller gets a result object in either case.
std::unique_ptr<TDataVatsValues> TDataOrder::GenerateVatsData() {
    auto vats = std::make_unique<TDataVatsValues>();
    std::vector<std::unique_ptr<TDataOrderItem>> items;
    try {
        TMyConnection* db = GetConnection();
        if (!db) return vats;
        // All rows are gathered first and the result set is released at the end of the try block.
        // UpdateVats below may save an item, and so runs its statements with no result open.
        auto rows = db->Query("SELECT * FROM `orders_items` WHERE `id_order` = ?", {ID});
        for (; !rows->Eof(); rows->Next()) {
            items.push_back(std::make_unique<TDataOrderItem>());
            items.back()->GetDataOfRow(*rows);
        }
    } catch (const std::exception& e) {
        LogException("GenerateVatsData. ", e);
    }
    for (auto& item : items) {
        // Has to precede the two reads below, as it may change the item's price, VAT and VAT type.
        // It also stores those changes, so asking for the totals can write to the database.
        item->UpdateVats();
        const long double v = item->GetVatValue();
        const long double f = item->GetFinalPrice();
        const std::string& type = item->VatType;
        if (type == VatType_Full) {
            // The base is the final price less its VAT, so both parts add up to the price and any
            // rounding falls on the base: a price of 121 containing 21 VAT adds 21 and 100.
            vats->Vat1 += v;
            vats->ZaklDan1 += f - v;
        } else if (type == VatType_Reduced) {
            vats->Vat2 += v;
            vats->ZaklDan2 += f - v;
        } else if (type == VatType_Reduced2) {
            vats->Vat3 += v;
            vats->ZaklDan3 += f - v;
        } else if (type == VatType_Reduced3) {
            vats->Vat4 += v;
            vats->ZaklDan4 += f - v;
        } else if (type == VatType_None) {
            // Both parts go into the same total, so it grows by the whole final price. An item
            // whose type matches none of these branches is left out of the totals.
            vats->ZaklNepodlDPH += v;
            vats->ZaklNepodlDPH += f - v;
        }
    }
    return vats;
}

void TListOrderItems::Add(const TBaseDataOrderItem& aItem, bool, bool) {
    if (aItem.Count == 0) return;
    auto copy = std::make_unique<TDataOrderItem>();
    copy->Assign(aItem);
    // The list owns the copy, so later changes to aItem do not reach it. Inserting at the front
    // moves each earlier item up one index, while references obtained from Items stay valid
    // because the vector holds pointers.
    FItems.insert(FItems.begin(), std::move(copy));
}
