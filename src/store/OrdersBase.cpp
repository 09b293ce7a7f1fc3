/*
 * Maps order items and orders to table rows and to JSON, and works out their prices, discounts and
 * VAT. Items and discounts belong to a desk first; once the order has a row and so an ID,
 * SaveItemsByDesk and SaveDiscountsByDesk hand them over by setting id_order and zeroing id_desk.
 * An order's Items list lives in memory and is filled from another order, a list row or JSON,
 * while GetRealPrice reads the stored items and discounts instead. Saving an order writes its own
 * columns and not its Items. The closing functions work on all orders of a closure.
 */
#include "store/OrdersBase.h"

#include "base/Conversions.h"
#include "base/HostLib.h"
#include "base/Regional.h"
#include "base/Rounding.h"
#include "base/ServerLog.h"
#include "base/Settings.h"
#include "base/StackTrace.h"
#include "store/CategoriesClasses.h"
#include "store/RecordJson.h"

#include <cmath>
#include <cstdlib>

namespace {

std::string DateText(TDateTime aValue) { return DateTimeToISOStr(aValue); }

} // namespace

// ---- TBaseDataOrderItem ----

const TRecordColumns<TOrderItemFields>& TBaseDataOrderItem::Columns() {
    using F = TOrderItemFields;
    // The to_remove column has no field behind it: both of its writers give the constant "0". This
    // is what makes a desk round work, since an item saved after MarkDeskItemsToReplace loses its
    // "1" and DeleteReplacedDeskItems then passes it by.
    static const TRecordColumns<F> columns(TableNameOrderItems, {
        Column<&F::IDDesk>("id_desk"),
        Column<&F::IDOrder>("id_order"),
        Column<&F::IDProduct>("id_product"),
        Column<&F::IDGroup>("id_group"),
        Column<&F::IDSubGroupX>("id_sub_group"),
        Column<&F::Name>("name"),
        Column<&F::Price, ColumnKind::Whole>("price"),
        Column<&F::Vat>("vat"),
        Column<&F::VatType>("vat_type"),
        Column<&F::Count>("count"),
        Column<&F::ClosedCount>("closed_count"),
        Column<&F::InStocks>("in_stocks"),
        Column<&F::IsTakeAway>("is_takeaway"),
        Column<&F::IsHalf>("is_half"),
        Column<&F::DiscountType>("discount_type"),
        Column<&F::Discount>("discount"),
        Column<&F::RealDiscount>("real_discount"),
        Column<&F::DiscountCreatedBy>("discount_created_by"),
        // A saved item is no longer about to be removed.
        TColumn<F>{"to_remove"}.WrittenAs([](const F&) { return TSQLParam("0"); }, [](const F&) { return TSQLParam("0"); }),
        Column<&F::UpdatedAt>("updated_at").IfPresent().SavedAsNow(),
        // The category's colour, which the desk's list query adds.
        Column<&F::_CategoryColor>("_CategoryColor").IfPresent().ReadOnly(),
    });
    return columns;
}

void TBaseDataOrderItem::Assign(const TData& aData) {
    TRecord::Assign(aData);
    if (auto* other = dynamic_cast<const TBaseDataOrderItem*>(&aData)) {
        // The price is kept as a whole amount, as the price column is, so an item copied with 49.6
        // ends up with 50.
        Price = RoundToWhole(Price);
        if (other != this) {
            // The product is copied into an object this item owns, so the two items never share
            // one. When the source has none, the old product is dropped, or it would go on
            // describing what the item held before.
            if (other->FProduct) GetItem().Assign(*other->FProduct);
            else FProduct.reset();
        }
    }
}

void TBaseDataOrderItem::RowNotRead(const std::exception& aError) {
    Chyba(std::string("CHYBA PŘI GetDataOfRow: ") + aError.what());
}

void TBaseDataOrderItem::GetData(int aIDDesk, int aIDProduct, long double aPrice) {
    // A negative price means that any price will do, while 0 is a real price to look for. The
    // price is rounded before the comparison because the column is written whole: a search for
    // 49.6 looks for 50.
    if (aPrice >= 0) {
        GetData("SELECT * FROM `orders_items` WHERE `id_desk` = ? AND `id_product` = ? AND `price` = ? LIMIT 1",
                {aIDDesk, aIDProduct, FloatToSaveStr(RoundToWhole(aPrice))});
    } else {
        GetData("SELECT * FROM `orders_items` WHERE `id_desk` = ? AND `id_product` = ? LIMIT 1",
                {aIDDesk, aIDProduct});
    }
}

// Name and price narrow the search, so lines of one product sold under different names or prices
// are told apart. The lowest id wins among equal lines, which makes repeated calls reach the same
// one. The price is compared as passed, without the rounding GetData does, so pass the whole
// amount.
void TBaseDataOrderItem::GetDataOfLine(int aIDDesk, int aIDProduct, const std::string& aName, long double aPrice) {
    GetData("SELECT * FROM `orders_items` WHERE `id_desk` = ? AND `id_product` = ? AND `name` = ? AND "
            "`price` = ? ORDER BY `id` LIMIT 1",
            {aIDDesk, aIDProduct, UpdateStringToSQL(aName), FloatToSaveStr(aPrice)});
}

namespace {

// The order item's JSON form, as terminals send it and as the order's forms write it.
const TJsonMember<TOrderItemFields> OrderItemJson[] = {
    JsonMember<&TOrderItemFields::IDDesk, JsonKind::Int>("desk_id"),
    JsonMember<&TOrderItemFields::IDOrder, JsonKind::Int>("order_id"),
    JsonMember<&TOrderItemFields::IDProduct, JsonKind::Int>("product_id"),
    JsonMember<&TOrderItemFields::IDGroup, JsonKind::Int>("id_group"),
    JsonMember<&TOrderItemFields::IDSubGroupX, JsonKind::Int>("id_sub_group"),
    JsonMember<&TOrderItemFields::Name, JsonKind::Text>("name"),
    JsonMember<&TOrderItemFields::Price, JsonKind::Number>("price"),
    JsonMember<&TOrderItemFields::Vat, JsonKind::Number>("vat"),
    JsonMember<&TOrderItemFields::VatType, JsonKind::Text>("vat_type"),
    JsonMember<&TOrderItemFields::Count, JsonKind::Number>("count"),
    JsonMember<&TOrderItemFields::ClosedCount, JsonKind::Regional>("closed_count"),
    JsonMember<&TOrderItemFields::InStocks, JsonKind::Regional>("in_stocks"),
    JsonMember<&TOrderItemFields::IsTakeAway, JsonKind::Flag>("is_takeaway"),
    JsonMember<&TOrderItemFields::IsHalf, JsonKind::Flag>("is_half"),
    JsonMember<&TOrderItemFields::DiscountType, JsonKind::Text>("discount_type"),
    JsonMember<&TOrderItemFields::Discount, JsonKind::Number>("discount"),
    JsonMember<&TOrderItemFields::RealDiscount, JsonKind::Number>("real_discount"),
    // The terminals read the author under the other spelling.
    JsonMember<&TOrderItemFields::DiscountCreatedBy, JsonKind::IntIfNumber>("discount_created_by")
        .WrittenAs("discount_crated_by"),
    JsonMember<&TOrderItemFields::_CategoryColor, JsonKind::Text>("_category_color"),
    JsonMember<&TOrderItemFields::UpdatedAt, JsonKind::Date>("updated_at"),
};

} // namespace

bool TBaseDataOrderItem::Assign(const TJson& aJsonValue) {
    if (!ReadJsonForm(aJsonValue, OrderItemJson, "The order item is not a JSON object",
                      "Při načtení dat položky objednávky z JSONu došlo k chybě: "))
        return false;
    // A new line from a terminal may have no row yet, so the ID alone does not decide: ID 0 with
    // product 12 exists, and so does a line with a count and no product. When the reading fails,
    // the method has already returned and leaves Exists as the reading left it.
    Exists = ID != 0 || IDProduct != 0 || Count != 0;
    return Exists;
}

TJson TBaseDataOrderItem::ToJSON() const { return WriteJsonForm(OrderItemJson); }

// Drops the sign that can mark a half portion, so -12 and 12 both lead to product 12 in lookups.
int TBaseDataOrderItem::GetProductID() const { return std::abs(IDProduct); }

int TBaseDataOrderItem::GetButtonIdentificator() const {
    // The sign tells a half portion from a full one: product 12 gives 12, and its half gives -12.
    // An IDProduct that is already negative is returned as it is, since negating it again would
    // turn it into the full portion.
    return IsHalf && IDProduct > 0 ? -IDProduct : IDProduct;
}

// An amount discount counts per piece, a percentage on the whole line: 10 off each of 3 pieces
// gives 30, and 10 % of 3 pieces at 200 gives 200 * 3 / 100 * 10 = 60. An item with neither type
// has no discount. The result is only returned; the RealDiscount field stays as it was.
long double TBaseDataOrderItem::GetRealDiscount() const {
    if (DiscountType == DISCOUNT_TYPE_AMOUNT) return Discount * Count;
    if (DiscountType == DISCOUNT_TYPE_PERCENT) return Price * Count / 100 * Discount;
    return 0;
}

std::string TBaseDataOrderItem::GetDiscountInfo() const {
    if (DiscountType == DISCOUNT_TYPE_PERCENT) return " - " + FloatToStrRegional(Discount) + "%";
    if (DiscountType == DISCOUNT_TYPE_AMOUNT) return " - " + DisplayPrice(Discount);
    return "";
}

// Uses the RealDiscount field and not GetRealDiscount, so a caller that changes the count, price
// or discount must also set that field. Three pieces at 200 with a stored 60 come to 540.
long double TBaseDataOrderItem::GetFinalPrice() const { return Count * Price - RealDiscount; }

long double TBaseDataOrderItem::GetVatValue() const {
    // The final price already includes VAT, so the tax is taken out of it and not added on top:
    // 121 at 21 % gives 121 / 121 * 21 = 21.
    return RoundToCents(GetFinalPrice() / (Vat + 100) * Vat);
}

// The pieces added since the last closed count: with Count 5 and ClosedCount 3 there are 2.
long double TBaseDataOrderItem::CountNew() const { return Count - ClosedCount; }

// True just for a line of which nothing is closed yet. A line with Count 5 and ClosedCount 3 is
// not new, although CountNew gives 2 for it.
bool TBaseDataOrderItem::IsNew() const { return Count > 0 && ClosedCount == 0; }

// Compares what the guest sees on a line, the note included, but neither the counts nor the
// groups. The signed identifier keeps a half portion from matching a full one.
bool TBaseDataOrderItem::IsSame(const TBaseDataOrderItem& aOther) const {
    return GetButtonIdentificator() == aOther.GetButtonIdentificator() && Name == aOther.Name &&
           Price == aOther.Price && Vat == aOther.Vat && VatType == aOther.VatType &&
           DiscountType == aOther.DiscountType && Discount == aOther.Discount && Note == aOther.Note;
}

// Not a stricter IsSame: it adds the two groups and the new state but leaves the note out, so
// either method can be true where the other is false.
bool TBaseDataOrderItem::IsExactlySame(const TBaseDataOrderItem& aOther) const {
    return GetButtonIdentificator() == aOther.GetButtonIdentificator() && Name == aOther.Name &&
           Price == aOther.Price && Vat == aOther.Vat && VatType == aOther.VatType &&
           DiscountType == aOther.DiscountType && Discount == aOther.Discount && IDGroup == aOther.IDGroup &&
           IDSubGroupX == aOther.IDSubGroupX && IsNew() == aOther.IsNew();
}

bool TBaseDataOrderItem::CanMerge(const TBaseDataOrderItem& aOther) const {
    // Lines with pieces still to be closed are kept apart from lines without any: Count 3 with 3
    // closed does not merge with Count 2 with 0 closed. Product and price are not looked at here,
    // so the caller has to compare them separately.
    return Exists && (CountNew() == 0) == (aOther.CountNew() == 0) && Note == aOther.Note;
}

// Creates an empty product on first use and does not load it by IDProduct. The item owns the
// object, and the reference ends when Assign from an item without a product resets it.
TDataProduct& TBaseDataOrderItem::GetItem() {
    if (!FProduct) FProduct = std::make_unique<TDataProduct>();
    return *FProduct;
}

void TBaseDataOrderItem::AssignProduct(const TDataProduct& aProduct) {
    Exists = true;
    // With ID and IDOrder at 0 the item stands for a new line that belongs to no order, even if
    // this object held a stored row before. Count, IsHalf and the discount fields are not touched.
    ID = 0;
    IDOrder = 0;
    GetItem().Assign(aProduct);
    IDProduct = aProduct.ID;
    Name = aProduct.Name;
    Price = aProduct.PriceNormal;
    // The false asks for the VAT that applies when the order is not a take-away. UpdateVats
    // corrects it later, once the item has an order that says otherwise.
    Vat = aProduct.GetVat(false);
    VatType = aProduct.GetVatType(false);
    _CategoryColor = aProduct.CategoryColor;
}

std::string TBaseDataOrderItem::GetCategoryColor() {
    // The colour is looked up once and then kept in the field, unless the desk's list query has
    // already brought it. If the category has no colour, the field stays empty and the next call
    // looks again.
    if (_CategoryColor.str().empty()) {
        if (GetProductID() == 0) {
            _CategoryColor = "E88A06";
        } else {
            TDataProduct product;
            // The product ID is taken without its sign, so a half portion gets the colour of its
            // full product.
            product.GetDataFromCache(GetProductID());
            TDataCategory category;
            category.GetDataFromCache(product.IDCategory);
            _CategoryColor = category.Color;
        }
    }
    return _CategoryColor;
}

// True also covers the cases with nothing to do, a product that no longer exists and VAT that
// already fits; false means that the save did not succeed.
bool TBaseDataOrderItem::UpdateVats() {
    bool takeAway = false;
    if (IDOrder > 0) {
        TBaseDataOrder order;
        order.GetDataOfID(IDOrder);
        // An item with no order, or whose order is not found, is treated as not being a take-away.
        takeAway = order.Exists && order.IsTakeAway();
    }
    TDataProduct product;
    product.GetDataOfID(GetProductID());
    if (!product.Exists) return true;
    // Only the VAT rate and type are compared. If both fit, the item keeps its price even when the
    // product's price has changed since; if either differs, the price is taken over together with
    // the VAT.
    if (product.GetVat(takeAway) == Vat && product.GetVatType(takeAway) == VatType.str()) return true;
    Vat = product.GetVat(takeAway);
    VatType = product.GetVatType(takeAway);
    Price = product.GetPrice(takeAway, IsHalf);
    return Save();
}

bool TBaseDataOrderItem::Save() {
    try {
        SaveRow();
        // SaveRow can end without an exception and still not find the row, so the answer is Exists
        // and not simply true. A failure goes to the log and is not shown through Chyba, unlike in
        // the order's Save.
        return Exists;
    } catch (const std::exception& e) {
        LogException("", e);
        return false;
    }
}

std::unique_ptr<TData> TDataOrderItem::Clone() const { return CloneAs<TDataOrderItem>(); }

TOrderItems ReadOrderItems(int aIDOrder) {
    return ReadRecords<TDataOrderItem>("SELECT * FROM `orders_items` WHERE `id_order` = ? ORDER BY `id` ASC",
                                       {aIDOrder});
}

TOrderItems ReadDeskItems(int aIDDesk) {
    return ReadRecords<TDataOrderItem>("SELECT * FROM `orders_items` WHERE `id_desk` = ? ORDER BY `id` ASC",
                                       {aIDDesk});
}

// First step of replacing a desk's items: mark all, save the ones that stay, then delete what is
// still marked. Deleting before the saves would remove every line of the desk.
bool MarkDeskItemsToReplace(int aIDDesk) {
    TMyConnection* db = GetConnection();
    return db && db->Execute("UPDATE `orders_items` SET `to_remove` = ? WHERE `id_desk` = ?", {"1", aIDDesk});
}

bool DeleteReplacedDeskItems(int aIDDesk) {
    TMyConnection* db = GetConnection();
    // The desk condition protects lines that another desk has marked in its own round.
    return db && db->Execute("DELETE FROM `orders_items` WHERE `id_desk` = ? AND `to_remove` = ?", {aIDDesk, "1"});
}

void ForEachDeskLine(int aIDDesk, const std::function<void(const TDataOrderItem&)>& aLine) {
    ForEachRecord<TDataOrderItem>(DeskLinesSelect, {aIDDesk}, [&](const TDataOrderItem& aItem) {
        // A row that could not be read leaves a cleared item, which must not reach the callback as
        // an empty line.
        if (aItem.Exists) aLine(aItem);
    });
}

// ---- TBaseDataOrder ----

const TRecordColumns<TOrderFields>& TBaseDataOrder::Columns() {
    using F = TOrderFields;
    // The request_uuid column is not listed, so saving an order does not write it; SaveRequestUUID
    // does, with its own statement. The last three columns exist just in the list query's result,
    // so they are optional when read and left out when saved.
    static const TRecordColumns<F> columns(TableNameOrders, {
        Column<&F::IDDesk>("id_desk"),
        Column<&F::IDClosure>("id_closure"),
        Column<&F::IDInQuelmar>("id_in_quelmar"),
        Column<&F::Number>("number"),
        Column<&F::Typ>("type"),
        Column<&F::Source>("source"),
        Column<&F::PaymentMethod>("payment_method"),
        Column<&F::DeskName>("desk_name"),
        Column<&F::DeskType>("desk_type"),
        Column<&F::DeskCreatedBy, ColumnKind::IntText>("desk_created_by"),
        Column<&F::DeskCreatedAt>("desk_created_at"),
        Column<&F::Note>("note"),
        Column<&F::SyncType>("sync_type"),
        Column<&F::UUID>("uuid"),
        Column<&F::EETEnabled>("eet_enabled"),
        Column<&F::EETSynced>("eet_synced"),
        Column<&F::EETMessage>("eet_message"),
        Column<&F::PKP>("pkp"),
        Column<&F::BKP>("bkp"),
        Column<&F::FIK>("fik"),
        Column<&F::Synced>("synced"),
        Column<&F::QMSynced>("qm_synced"),
        Column<&F::TakeDate>("take_date"),
        Column<&F::DateTimeLocal>("datetime_local"),
        Column<&F::Closed>("closed"),
        Column<&F::CreatedBy, ColumnKind::IntText>("created_by"),
        Column<&F::CreatedAt>("created_at"),
        Column<&F::StornoType>("storno_type"),
        Column<&F::StornoId>("storno_id"),
        Column<&F::UpdatedAt>("updated_at").UpdatedAsNow(),
        // What the order list's query adds: the type and value of the desk discounts.
        Column<&F::DiscountType>("discount_type").IfPresent().ReadOnly(),
        Column<&F::Discount>("discount").IfPresent().ReadOnly(),
        Column<&F::RealDiscount>("real_discount").IfPresent().ReadOnly(),
    });
    return columns;
}

void TBaseDataOrder::ClearData() {
    TRecord::ClearData();
    // The items are not among the record's columns, so the base clear does not reach them and a
    // reused order would keep the previous one's lines.
    Items.clear();
}

void TBaseDataOrder::Assign(const TData& aData) {
    TRecord::Assign(aData);
    auto* other = dynamic_cast<const TBaseDataOrder*>(&aData);
    // Assigning an order to itself must stop here, since the next step would destroy the very
    // items about to be copied. A source that is not an order has no items to offer, and the
    // present ones stay.
    if (!other || other == this) return;
    Items.clear();
    for (const auto& item : other->Items) {
        // Each item is copied into a new object, because an order owns its items and two orders
        // cannot hold the same one.
        auto copy = std::make_unique<TDataOrderItem>();
        copy->Assign(*item);
        Items.push_back(std::move(copy));
    }
}

void TBaseDataOrder::GetDataOfRow(const TDataSet& aDataResult, bool aFull) {
    GetDataOfRow(aDataResult);
    // The full reading needs the order's ID, for the total and for the items, so it stops when the
    // plain reading found no order.
    if (!aFull || !Exists) return;
    try {
        Items.clear();
        // The total is not a column of the row; it is computed from the stored items and
        // discounts, which takes two more queries for each order listed.
        Total = GetRealPrice();
        User_Name = aDataResult.FieldByName("user_name").AsString();
        Desk_Name = aDataResult.FieldByName("desk_name").AsString();
        // "discount" of the list carries the money value of the order's desk discounts.
        Discount = aDataResult.FieldByName("real_discount").AsFloat();
        // This inner try limits the damage: if the items cannot be read, the order stays with its
        // total, its names and the items read so far. An exception from the steps before it clears
        // the whole order.
        try {
            auto rows = Connection().Query("SELECT * FROM `orders_items` WHERE `id_order` = ?", {ID});
            for (; !rows->Eof(); rows->Next()) {
                auto item = std::make_unique<TDataOrderItem>();
                item->GetDataOfRow(*rows); // shows its own failure and stays cleared
                if (item->Exists) Items.push_back(std::move(item));
            }
        } catch (const std::exception& e) {
            Chyba(e.what());
        }
    } catch (const std::exception&) {
        ClearData();
    }
}

void TBaseDataOrder::GetDataOfRequest(const std::string& aRequestUUID, int aIDDesk) {
    // If several orders of the desk carry the same request id, the one with the highest id is
    // taken.
    GetData("SELECT * FROM `orders` WHERE `request_uuid` = ? AND `id_desk` = ? ORDER BY `id` DESC LIMIT 1",
            {aRequestUUID, aIDDesk});
}

namespace {

// The order's JSON readings beyond the shared ones: a number in either form (MyStrToFloat), and one
// taken only when its text is a number. The total is written as a whole amount.
struct OrderTotal {
    // Reading takes the number from text in either form. Writing gives text and not a JSON number,
    // rounded first, so 149.6 goes out as 150.
    static void Read(long double& aField, const TJson& aValue) { aField = MyStrToFloat(JsonValueText(aValue)); }
    static TJson Write(long double aField) { return FloatToStrRegional(RoundToWhole(aField)); }
};
struct OrderDecimalIfNumber {
    static void Read(long double& aField, const TJson& aValue) {
        const std::string text = JsonValueText(aValue);
        // Text that is not a number leaves the field at its earlier value, where a plain
        // conversion would have to fail or overwrite it.
        if (GetStrIsFloat(text)) aField = MyStrToFloat(text);
    }
};

// The order's JSON form; the items follow as "items" (read) and "items[0]", "items[1]"... (written).
using F = TOrderFields;
// IDInQuelmar is read under two names but written under the first one alone, since members marked
// ReadOnly are taken from JSON and left out by ToJson. The discount members are read-only for the
// same effect.
const TJsonMember<F> OrderJson[] = {
    JsonMember<&F::IDDesk, JsonKind::Int>("desk_id"),
    JsonMember<&F::IDClosure, JsonKind::Int>("id_closure"),
    JsonMember<&F::IDInQuelmar, JsonKind::Int>("id_in_quelmar"),
    JsonMember<&F::IDInQuelmar, JsonKind::Int>("quelmar_id").ReadOnly(),
    JsonMember<&F::Number, JsonKind::IntIfNumber>("number"),
    JsonMember<&F::Typ, JsonKind::Text>("type"),
    JsonMember<&F::Source, JsonKind::Text>("source"),
    JsonMember<&F::PaymentMethod, JsonKind::Text>("payment_method"),
    JsonMember<&F::SyncType, JsonKind::Text>("sync_type"),
    JsonMember<&F::UUID, JsonKind::Text>("uuid"),
    JsonMember<&F::StornoType, JsonKind::Text>("storno_type"),
    JsonMember<&F::Note, JsonKind::Text>("note"),
    JsonMember<&F::EETMessage, JsonKind::Text>("eet_message"),
    JsonMember<&F::PKP, JsonKind::Text>("pkp"),
    JsonMember<&F::BKP, JsonKind::Text>("bkp"),
    JsonMember<&F::FIK, JsonKind::Text>("fik"),
    JsonMember<&F::DeskCreatedBy, JsonKind::IntIfNumber>("desk_created_by"),
    JsonMember<&F::CreatedBy, JsonKind::IntIfNumber>("created_by"),
    JsonMember<&F::EETEnabled, JsonKind::Flag>("eet_enabled"),
    JsonMember<&F::Synced, JsonKind::Flag>("synced"),
    JsonMember<&F::EETSynced, JsonKind::Date>("eet_synced"),
    JsonMember<&F::QMSynced, JsonKind::Date>("qm_synced"),
    JsonMember<&F::Closed, JsonKind::Date>("closed"),
    JsonMember<&F::DateTimeLocal, JsonKind::Date>("datetime_local"),
    JsonMember<&F::CreatedAt, JsonKind::Date>("created_at"),
    JsonMember<&F::UpdatedAt, JsonKind::Date>("updated_at"),
    // The order's writers spell the upload time so.
    JsonMember<&F::TakeDate, JsonKind::Date>("take_data").WrittenAs("take_date"),
    JsonMember<&F::Total, OrderTotal>("total"),
    JsonMember<&F::User_Name, JsonKind::Text>("user_name"),
    JsonMember<&F::Desk_Name, JsonKind::Text>("desk_name"),
    JsonMember<&F::Items_Count, JsonKind::Text>("items_count").ReadOnly(),
    JsonMember<&F::DiscountType, JsonKind::Text>("discount_type").ReadOnly(),
    JsonMember<&F::Discount, OrderDecimalIfNumber>("discount").ReadOnly(),
    JsonMember<&F::RealDiscount, OrderDecimalIfNumber>("real_discount").ReadOnly(),
    JsonMember<&F::StornoId, JsonKind::Int>("storno_id"),
};

} // namespace

bool TBaseDataOrder::Assign(const TJson& aJsonValue) {
    if (!ReadJsonForm(aJsonValue, OrderJson, "The order is not a JSON object",
                      "Při načtení dat objednávky z JSONu došlo k chybě: "))
        return false;
    // The items: those that read stay, each failure is logged.
    if (auto items = aJsonValue.find("items"); items != aJsonValue.end()) {
        // The old items are dropped only when the JSON has an "items" member: without it they
        // stay, and with an empty array the order ends up with none.
        Items.clear();
        try {
            // The exception is caught below and logged, so an "items" of the wrong type leaves an
            // empty list without making the whole order fail.
            if (!items->is_array()) throw EConvertError("\"items\" is not a JSON array");
            for (const TJson& element : *items) {
                auto item = std::make_unique<TDataOrderItem>();
                if (item->Assign(element)) Items.push_back(std::move(item));
                else Log("Chyba parsování response polozek objednávky");
            }
        } catch (const std::exception& e) {
            Log("ERROR: " + ClassName(e) + ": " + e.what());
        }
    }
    // An order exists by its ID alone, unlike an item, so an order sent without one gives false
    // although its fields and items have been filled.
    Exists = ID != 0;
    return Exists;
}

TJson TBaseDataOrder::ToJson() const {
    TJson j = WriteJsonForm(OrderJson);
    for (size_t i = 0; i < Items.size(); ++i) j["items[" + std::to_string(i) + "]"] = Items[i]->ToJSON();
    return j;
}

int TBaseDataOrder::GetNextNumber() {
    try {
        auto rows = Connection().Query("SELECT MAX(`number`) AS `next_number` FROM `orders`");
        if (rows->Eof()) return 1;
        std::string text = rows->FieldByName("next_number").AsString();
        // On an empty table MAX still returns one row, holding NULL, whose text is not an integer,
        // so numbering starts at 1. With 41 as the highest number the answer is 42. Nothing is
        // reserved: until an order with that number is stored, another call gives the same one.
        if (!GetStrIsInt(text)) return 1;
        return StrToInt(text) + 1;
    } catch (const std::exception& e) {
        LogException("GetNextNumber. ", e);
        return 1;
    }
}

long double TBaseDataOrder::GetRealPrice() {
    // An order without a row has no items; id_order 0 is what every desk item carries.
    if (ID <= 0) return 0;
    try {
        TMyConnection& db = Connection();
        long double total = 0;
        {
            auto rows = db.Query("SELECT * FROM `orders_items` WHERE `id_order` = ?", {ID});
            for (; !rows->Eof(); rows->Next()) {
                TDataOrderItem item;
                item.GetDataOfRow(*rows);
                // GetFinalPrice has already taken off the item's own discount. A row that cannot
                // be read leaves a cleared item and adds 0.
                total += item.GetFinalPrice();
            }
        }
        // These are the discounts granted on the desk as a whole, which moved to the order with
        // SaveDiscountsByDesk; no item includes them. They are subtracted by their money value,
        // whatever their type.
        auto discounts = db.Query("SELECT `real_discount` FROM `discounts` WHERE `id_order` = ?", {ID});
        for (; !discounts->Eof(); discounts->Next()) total -= discounts->FieldByName("real_discount").AsFloat();
        // Rounding happens once, on the sum, so that fractions do not add up line by line: items
        // of 540 and 120.5 less a discount of 60.3 make 600.2, which gives 600.
        return RoundToWhole(total);
    } catch (const std::exception& e) {
        LogException("GetRealPrice. ", e);
        return 0;
    }
}

bool TBaseDataOrder::IsOnline() const { return SyncType == SyncType_Online; }

bool TBaseDataOrder::IsTakeAway() const { return Typ == OrderType_TakeAway; }

// Either trace is enough, the date of the sync or the flag, so an order with just one of them set
// still counts as synced.
bool TBaseDataOrder::IsSyncedInQM() const { return IsDateTimeSet(QMSynced) || Synced; }

bool TBaseDataOrder::IsSyncedInEET() const { return IsDateTimeSet(EETSynced); }

bool TBaseDataOrder::CanSyncToEET() const {
    // An order paid by enterprise account is excluded whatever the settings say. A take-away also
    // needs the local setting, which counts as off when it is not set.
    return EETEnabled && PaymentMethod != PaymentMethod_EnterpriseAccount &&
           (!IsTakeAway() || GetLocalSeting(SetingSendTakeAwayEET, false));
}

bool TBaseDataOrder::Save() {
    try {
        SaveRow();
        // A row that is not found after saving is turned into an exception, so it takes the same
        // path as a failed statement and the user sees the message.
        if (!Exists) throw EDatabaseError("Uložená objednávka nebyla nalezena");
        return true;
    } catch (const std::exception& e) {
        Chyba(std::string("Při ukládání objednávky došlo k chybě. ") + e.what());
        return false;
    }
}

bool TBaseDataOrder::SaveTakeDate(TDateTime aDate) {
    TMyConnection* db = GetConnection();
    if (!db || !db->Execute("UPDATE `orders` SET `take_date` = ? WHERE `id` = ?", {DateText(aDate), ID}))
        return false;
    // The field changes only after the statement has run, so a failure leaves the object with the
    // date it had before.
    TakeDate = aDate;
    return true;
}

bool TBaseDataOrder::SaveRequestUUID(const std::string& aRequestUUID) {
    TMyConnection* db = GetConnection();
    return db && db->Execute("UPDATE `orders` SET `request_uuid` = ? WHERE `id` = ?", {aRequestUUID, ID});
}

bool TBaseDataOrder::SaveItemsByDesk() {
    // The desk check matters most: items already handed to orders carry id_desk 0, so running the
    // update for desk 0 would move the items of all those orders to this one.
    if (ID <= 0 || IDDesk <= 0) return false;
    TMyConnection* db = GetConnection();
    // Both columns change in one statement, so no item is left belonging to the desk and the order
    // at once. Zeroing id_desk also frees the desk for new lines.
    return db && db->Execute("UPDATE `orders_items` SET `id_order` = ?, `id_desk` = '0' WHERE `id_desk` = ?",
                             {ID, IDDesk});
}

bool TBaseDataOrder::SaveDiscountsByDesk() {
    // The same guard as for the items: discounts already moved to orders have id_desk 0 and must
    // not be matched.
    if (ID <= 0 || IDDesk <= 0) return false;
    TMyConnection* db = GetConnection();
    return db && db->Execute("UPDATE `discounts` SET `id_order` = ?, `id_desk` = '0' WHERE `id_desk` = ?",
                             {ID, IDDesk});
}

bool CloseOpenOrders(int aIDClosure, TDateTime aClosed) {
    TMyConnection* db = GetConnection();
    // An order is open when its closed date is NULL, empty or below this limit. IFNULL turns NULL
    // into an empty text, which sorts before any date; a plain comparison with NULL would skip the
    // row.
    const std::string notSet = DateTimeToISOStr(DateTimeNotSetLimit);
    // The closure id has to be written first, since both statements find the orders by their
    // missing closed date. Once that date is set, the same condition no longer matches them.
    return db &&
           db->Execute("UPDATE `orders` SET `id_closure` = ? WHERE IFNULL(`closed`, '') < ?", {aIDClosure, notSet}) &&
           db->Execute("UPDATE `orders` SET `closed` = ? WHERE IFNULL(`closed`, '') < ?",
                       {DateTimeToISOStr(aClosed), notSet});
}

bool DeleteClosureOrders(int aIDClosure) {
    TMyConnection* db = GetConnection();
    const TSQLParams closure = {aIDClosure};
    // The orders go last because the items and discounts are found through them. A failed
    // statement stops the chain, so the orders are still there and a later call can find the
    // remaining rows again.
    return db &&
           db->Execute("DELETE FROM `orders_items` WHERE `id_order` IN "
                       "(SELECT `id` FROM `orders` WHERE `id_closure` = ?)",
                       closure) &&
           db->Execute("DELETE FROM `discounts` WHERE `id_order` IN (SELECT `id` FROM `orders` WHERE `id_closure` = ?)",
                       closure) &&
           db->Execute("DELETE FROM `orders` WHERE `id_closure` = ?", closure);
}

std::vector<std::string> ReadClosureOrderCloudIDs(int aIDClosure) {
    std::vector<std::string> ids;
    auto rows =
        Connection().Query("SELECT `id_in_quelmar` FROM `orders` WHERE `id_closure` = ? ORDER BY `id`", {aIDClosure});
    // Each order gives one entry, with no filter on orders that have no such id, so the list is as
    // long as the closure has orders.
    for (; !rows->Eof(); rows->Next()) ids.push_back(rows->Field(0).AsString());
    return ids;
}
