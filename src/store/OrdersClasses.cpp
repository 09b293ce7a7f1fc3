#include "store/OrdersClasses.h"

#include "store/Conversions.h"

std::unique_ptr<TData> TDataOrder::Clone() const { return CloneAs<TDataOrder>(); }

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

void TListOrderItems::Add(const TBaseDataOrderItem& aItem, bool, bool) {
    if (aItem.Count == 0) return;
    auto copy = std::make_unique<TDataOrderItem>();
    copy->Assign(aItem);
    FItems.insert(FItems.begin(), std::move(copy));
}
