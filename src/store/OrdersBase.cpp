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

TBaseDataOrderItem::TBaseDataOrderItem() {
    TableName = TableNameOrderItems;
    TBaseDataOrderItem::ClearData();
}

void TBaseDataOrderItem::ClearData() {
    TData::ClearData();
    IDDesk = IDOrder = IDProduct = IDGroup = IDSubGroupX = 0;
    Name = "";
    Price = Vat = 0;
    VatType = "";
    Count = ClosedCount = InStocks = 0;
    IsTakeAway = IsHalf = Printed = false;
    Note = "";
    DiscountType = "";
    Discount = RealDiscount = 0;
    DiscountCreatedBy = 0;
    UpdatedAt = 0;
    _CategoryColor = "";
}

void TBaseDataOrderItem::AssignItemFields(const TBaseDataOrderItem& aOther) {
    IDDesk = aOther.IDDesk;
    IDOrder = aOther.IDOrder;
    IDProduct = aOther.IDProduct;
    IDGroup = aOther.IDGroup;
    IDSubGroupX = aOther.IDSubGroupX;
    Name = aOther.Name;
    Price = RoundToWhole(aOther.Price);
    Vat = aOther.Vat;
    VatType = aOther.VatType;
    Count = aOther.Count;
    ClosedCount = aOther.ClosedCount;
    InStocks = aOther.InStocks;
    IsTakeAway = aOther.IsTakeAway;
    IsHalf = aOther.IsHalf;
    Printed = aOther.Printed;
    Note = aOther.Note;
    DiscountType = aOther.DiscountType;
    Discount = aOther.Discount;
    RealDiscount = aOther.RealDiscount;
    DiscountCreatedBy = aOther.DiscountCreatedBy;
    UpdatedAt = aOther.UpdatedAt;
    _CategoryColor = aOther._CategoryColor;
    if (&aOther != this) {
        if (aOther.FProduct) GetItem().Assign(*aOther.FProduct);
        else FProduct.reset();
    }
}

void TBaseDataOrderItem::Assign(const TData& aData) {
    TData::Assign(aData);
    if (auto* other = dynamic_cast<const TBaseDataOrderItem*>(&aData)) AssignItemFields(*other);
}

std::unique_ptr<TData> TBaseDataOrderItem::Clone() const { return CloneAs<TBaseDataOrderItem>(); }

void TBaseDataOrderItem::GetDataOfRow(const TDataSet& aDataResult) {
    TData::GetDataOfRow(aDataResult);
    enum {
        cIDDesk, cIDOrder, cIDProduct, cIDGroup, cIDSubGroup, cDiscountCreatedBy, cName, cPrice, cVat, cCount,
        cClosedCount, cInStocks, cDiscount, cRealDiscount, cVatType, cDiscountType, cIsTakeAway, cIsHalf,
        cCategoryColor, cUpdatedAt
    };
    static const TColumnList names{"id_desk", "id_order", "id_product", "id_group", "id_sub_group",
                                   "discount_created_by", "name", "price", "vat", "count", "closed_count",
                                   "in_stocks", "discount", "real_discount", "vat_type", "discount_type",
                                   "is_takeaway", "is_half", "_CategoryColor", "updated_at"};
    try {
        const std::vector<int>& columns = aDataResult.Columns(names);
        auto field = [&](size_t aIndex) { return aDataResult.FieldOf(names, columns, aIndex); };
        IDDesk = field(cIDDesk).AsInteger();
        IDOrder = field(cIDOrder).AsInteger();
        IDProduct = field(cIDProduct).AsInteger();
        IDGroup = field(cIDGroup).AsInteger();
        IDSubGroupX = field(cIDSubGroup).AsInteger();
        DiscountCreatedBy = field(cDiscountCreatedBy).AsInteger();
        Name = field(cName).AsString();
        Price = RoundToWhole(field(cPrice).AsFloat());
        Vat = field(cVat).AsFloat();
        Count = field(cCount).AsFloat();
        ClosedCount = field(cClosedCount).AsFloat();
        InStocks = field(cInStocks).AsFloat();
        Discount = field(cDiscount).AsFloat();
        RealDiscount = field(cRealDiscount).AsFloat();
        VatType = field(cVatType).AsString();
        DiscountType = field(cDiscountType).AsString();
        IsTakeAway = field(cIsTakeAway).AsBoolean();
        IsHalf = field(cIsHalf).AsBoolean();
        if (columns[cCategoryColor] >= 0) _CategoryColor = field(cCategoryColor).AsString();
        if (columns[cUpdatedAt] >= 0) UpdatedAt = field(cUpdatedAt).AsDateTime();
    } catch (const std::exception& e) {
        ClearData();
        Chyba(std::string("CHYBA PŘI GetDataOfRow: ") + e.what());
    }
}

void TBaseDataOrderItem::GetData(int aIDDesk, int aIDProduct, long double aPrice) {
    if (aPrice >= 0) {
        GetData("SELECT * FROM `orders_items` WHERE `id_desk` = ? AND `id_product` = ? AND `price` = ? LIMIT 1",
                {aIDDesk, aIDProduct, FloatToSaveStr(RoundToWhole(aPrice))});
    } else {
        GetData("SELECT * FROM `orders_items` WHERE `id_desk` = ? AND `id_product` = ? LIMIT 1",
                {aIDDesk, aIDProduct});
    }
}

bool TBaseDataOrderItem::Assign(const TJson& aJsonValue) {
    try {
        if (!aJsonValue.is_object()) throw EConvertError("The order item is not a JSON object");
        for (const auto& member : aJsonValue.items()) {
            const std::string& key = member.key();
            const TJson& value = member.value();
            if (key == "id") ID = JsonStrictInt(value);
            else if (key == "desk_id") IDDesk = JsonStrictInt(value);
            else if (key == "order_id") IDOrder = JsonStrictInt(value);
            else if (key == "product_id") IDProduct = JsonStrictInt(value);
            else if (key == "id_group") IDGroup = JsonStrictInt(value);
            else if (key == "id_sub_group") IDSubGroupX = JsonStrictInt(value);
            else if (key == "name") Name = JsonValueText(value);
            else if (key == "price") ReadFloatIfNumber(value, Price);
            else if (key == "vat") ReadFloatIfNumber(value, Vat);
            else if (key == "vat_type") VatType = JsonValueText(value);
            else if (key == "count") ReadFloatIfNumber(value, Count);
            else if (key == "closed_count") ClosedCount = StrToFloatRegionalStrict(JsonValueText(value));
            else if (key == "in_stocks") InStocks = StrToFloatRegionalStrict(JsonValueText(value));
            else if (key == "is_takeaway") IsTakeAway = JsonIsTrue(value);
            else if (key == "is_half") IsHalf = JsonIsTrue(value);
            else if (key == "discount_type") DiscountType = JsonValueText(value);
            else if (key == "discount") ReadFloatIfNumber(value, Discount);
            else if (key == "real_discount") ReadFloatIfNumber(value, RealDiscount);
            else if (key == "discount_created_by") {
                std::string text = JsonValueText(value);
                if (GetStrIsInt(text)) DiscountCreatedBy = StrToInt(text);
            } else if (key == "_category_color") _CategoryColor = JsonValueText(value);
            else if (key == "updated_at") UpdatedAt = ISOStrToDateTime(JsonValueText(value));
        }
        Exists = ID != 0 || IDProduct != 0 || Count != 0;
        return Exists;
    } catch (const std::exception& e) {
        LogRejectedJson("Při načtení dat položky objednávky z JSONu došlo k chybě: ", e, aJsonValue);
        ClearData();
        return false;
    }
}

TJson TBaseDataOrderItem::ToJSON() const {
    TJson j = TJson::object();
    j["id"] = std::to_string(ID);
    j["desk_id"] = std::to_string(IDDesk);
    j["order_id"] = std::to_string(IDOrder);
    j["product_id"] = std::to_string(IDProduct);
    j["id_group"] = std::to_string(IDGroup);
    j["id_sub_group"] = std::to_string(IDSubGroupX);
    j["name"] = Name.str();
    j["price"] = FloatToStrRegional(Price);
    j["vat"] = FloatToStrRegional(Vat);
    j["vat_type"] = VatType.str();
    j["count"] = FloatToStrRegional(Count);
    j["closed_count"] = FloatToStrRegional(ClosedCount);
    j["in_stocks"] = FloatToStrRegional(InStocks);
    j["is_takeaway"] = BooleanToStrInt(IsTakeAway);
    j["is_half"] = BooleanToStrInt(IsHalf);
    j["discount_type"] = DiscountType.str();
    j["discount"] = FloatToStrRegional(Discount);
    j["real_discount"] = FloatToStrRegional(RealDiscount);
    // The terminals read the author under this spelling.
    j["discount_crated_by"] = std::to_string(DiscountCreatedBy);
    j["_category_color"] = _CategoryColor.str();
    j["updated_at"] = DateText(UpdatedAt);
    return j;
}

int TBaseDataOrderItem::GetProductID() const { return std::abs(IDProduct); }

int TBaseDataOrderItem::GetButtonIdentificator() const {
    return IsHalf && IDProduct > 0 ? -IDProduct : IDProduct;
}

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

long double TBaseDataOrderItem::GetFinalPrice() const { return Count * Price - RealDiscount; }

long double TBaseDataOrderItem::GetVatValue() const {
    return RoundToCents(GetFinalPrice() / (Vat + 100) * Vat);
}

long double TBaseDataOrderItem::CountNew() const { return Count - ClosedCount; }

bool TBaseDataOrderItem::IsNew() const { return Count > 0 && ClosedCount == 0; }

bool TBaseDataOrderItem::IsSame(const TBaseDataOrderItem& aOther) const {
    return GetButtonIdentificator() == aOther.GetButtonIdentificator() && Name == aOther.Name &&
           Price == aOther.Price && Vat == aOther.Vat && VatType == aOther.VatType &&
           DiscountType == aOther.DiscountType && Discount == aOther.Discount && Note == aOther.Note;
}

bool TBaseDataOrderItem::IsExactlySame(const TBaseDataOrderItem& aOther) const {
    return GetButtonIdentificator() == aOther.GetButtonIdentificator() && Name == aOther.Name &&
           Price == aOther.Price && Vat == aOther.Vat && VatType == aOther.VatType &&
           DiscountType == aOther.DiscountType && Discount == aOther.Discount && IDGroup == aOther.IDGroup &&
           IDSubGroupX == aOther.IDSubGroupX && IsNew() == aOther.IsNew();
}

bool TBaseDataOrderItem::CanMerge(const TBaseDataOrderItem& aOther) const {
    return Exists && (CountNew() == 0) == (aOther.CountNew() == 0) && Note == aOther.Note;
}

TDataProduct& TBaseDataOrderItem::GetItem() {
    if (!FProduct) FProduct = std::make_unique<TDataProduct>();
    return *FProduct;
}

void TBaseDataOrderItem::AssignProduct(const TDataProduct& aProduct) {
    Exists = true;
    ID = 0;
    IDOrder = 0;
    GetItem().Assign(aProduct);
    IDProduct = aProduct.ID;
    Name = aProduct.Name;
    Price = aProduct.PriceNormal;
    Vat = aProduct.GetVat(false);
    VatType = aProduct.GetVatType(false);
    _CategoryColor = aProduct.CategoryColor;
}

std::string TBaseDataOrderItem::GetCategoryColor() {
    if (_CategoryColor.str().empty()) {
        if (GetProductID() == 0) {
            _CategoryColor = "E88A06";
        } else {
            TDataProduct product;
            product.GetDataFromCache(GetProductID());
            TDataCategory category;
            category.GetDataFromCache(product.IDCategory);
            _CategoryColor = category.Color;
        }
    }
    return _CategoryColor;
}

bool TBaseDataOrderItem::UpdateVats() {
    bool takeAway = false;
    if (IDOrder > 0) {
        TBaseDataOrder order;
        order.GetDataOfID(IDOrder);
        takeAway = order.Exists && order.IsTakeAway();
    }
    TDataProduct product;
    product.GetDataOfID(GetProductID());
    if (!product.Exists) return true;
    if (product.GetVat(takeAway) == Vat && product.GetVatType(takeAway) == VatType.str()) return true;
    Vat = product.GetVat(takeAway);
    VatType = product.GetVatType(takeAway);
    Price = product.GetPrice(takeAway, IsHalf);
    return Save();
}

bool TBaseDataOrderItem::Save() {
    try {
        TMyConnection& db = Connection();
        TDBHold hold = db.Hold();
        if (!hold.Owned()) return false;
        TBaseDataOrderItem stored;
        if (ID != 0) stored.GetDataOfID(ID);
        TSQLParams values = {IDDesk,
                             IDOrder,
                             IDProduct,
                             IDGroup,
                             IDSubGroupX,
                             UpdateStringToSQL(Name),
                             FloatToSaveStr(Price),
                             FloatToSaveStr(Vat),
                             UpdateStringToSQL(VatType),
                             FloatToSaveStr(Count),
                             FloatToSaveStr(ClosedCount),
                             FloatToSaveStr(InStocks),
                             BooleanToStrInt(IsTakeAway),
                             BooleanToStrInt(IsHalf),
                             UpdateStringToSQL(DiscountType),
                             FloatToSaveStr(Discount),
                             FloatToSaveStr(RealDiscount),
                             DiscountCreatedBy,
                             "0",
                             DateText(Now())};
        if (stored.Exists) {
            values.push_back(stored.ID);
            if (!db.Execute("UPDATE `orders_items` SET `id_desk` = ?, `id_order` = ?, `id_product` = ?, "
                            "`id_group` = ?, `id_sub_group` = ?, `name` = ?, `price` = ?, `vat` = ?, "
                            "`vat_type` = ?, `count` = ?, `closed_count` = ?, `in_stocks` = ?, "
                            "`is_takeaway` = ?, `is_half` = ?, `discount_type` = ?, `discount` = ?, "
                            "`real_discount` = ?, `discount_created_by` = ?, `to_remove` = ?, `updated_at` = ? "
                            "WHERE `id` = ?",
                            values))
                return false;
        } else {
            long long id = db.ExecuteInsert(
                "INSERT INTO `orders_items` (`id_desk`, `id_order`, `id_product`, `id_group`, `id_sub_group`, "
                "`name`, `price`, `vat`, `vat_type`, `count`, `closed_count`, `in_stocks`, `is_takeaway`, "
                "`is_half`, `discount_type`, `discount`, `real_discount`, `discount_created_by`, `to_remove`, "
                "`updated_at`) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                values);
            if (id <= 0) return false;
            ID = static_cast<int>(id);
        }
        GetDataOfID(ID);
        return Exists;
    } catch (const std::exception& e) {
        LogException("", e);
        return false;
    }
}

std::unique_ptr<TData> TDataOrderItem::Clone() const { return CloneAs<TDataOrderItem>(); }

// ---- TBaseDataOrder ----

TBaseDataOrder::TBaseDataOrder() {
    TableName = TableNameOrders;
    TBaseDataOrder::ClearData();
}

void TBaseDataOrder::ClearData() {
    TData::ClearData();
    IDDesk = IDClosure = IDInQuelmar = Number = 0;
    Typ = Source = PaymentMethod = DeskName = DeskType = "";
    DeskCreatedBy = 0;
    DeskCreatedAt = 0;
    Note.clear();
    SyncType = UUID = "";
    EETEnabled = false;
    EETSynced = 0;
    EETMessage.clear();
    PKP.clear();
    BKP.clear();
    FIK.clear();
    Synced = false;
    QMSynced = TakeDate = DateTimeLocal = Closed = 0;
    CreatedBy = 0;
    CreatedAt = 0;
    Total = 0;
    User_Name = Desk_Name = Items_Count = "";
    Items.clear();
    IsProduction = false;
    UpdatedAt = 0;
    DiscountType = "";
    Discount = RealDiscount = 0;
    StornoType = StornoType_NONE;
    StornoId = 0;
}

void TBaseDataOrder::AssignOrderFields(const TBaseDataOrder& aOther) {
    IDDesk = aOther.IDDesk;
    IDClosure = aOther.IDClosure;
    IDInQuelmar = aOther.IDInQuelmar;
    Number = aOther.Number;
    Typ = aOther.Typ;
    Source = aOther.Source;
    PaymentMethod = aOther.PaymentMethod;
    DeskName = aOther.DeskName;
    DeskType = aOther.DeskType;
    DeskCreatedBy = aOther.DeskCreatedBy;
    DeskCreatedAt = aOther.DeskCreatedAt;
    Note = aOther.Note;
    SyncType = aOther.SyncType;
    UUID = aOther.UUID;
    EETEnabled = aOther.EETEnabled;
    EETSynced = aOther.EETSynced;
    EETMessage = aOther.EETMessage;
    PKP = aOther.PKP;
    BKP = aOther.BKP;
    FIK = aOther.FIK;
    Synced = aOther.Synced;
    QMSynced = aOther.QMSynced;
    TakeDate = aOther.TakeDate;
    DateTimeLocal = aOther.DateTimeLocal;
    Closed = aOther.Closed;
    CreatedBy = aOther.CreatedBy;
    CreatedAt = aOther.CreatedAt;
    Total = aOther.Total;
    User_Name = aOther.User_Name;
    Desk_Name = aOther.Desk_Name;
    Items_Count = aOther.Items_Count;
    IsProduction = aOther.IsProduction;
    UpdatedAt = aOther.UpdatedAt;
    DiscountType = aOther.DiscountType;
    Discount = aOther.Discount;
    RealDiscount = aOther.RealDiscount;
    StornoType = aOther.StornoType;
    StornoId = aOther.StornoId;
    if (&aOther != this) {
        Items.clear();
        for (const auto& item : aOther.Items) {
            auto copy = std::make_unique<TDataOrderItem>();
            copy->Assign(*item);
            Items.push_back(std::move(copy));
        }
    }
}

void TBaseDataOrder::Assign(const TData& aData) {
    TData::Assign(aData);
    if (auto* other = dynamic_cast<const TBaseDataOrder*>(&aData)) AssignOrderFields(*other);
}

std::unique_ptr<TData> TBaseDataOrder::Clone() const { return CloneAs<TBaseDataOrder>(); }

void TBaseDataOrder::GetDataOfRow(const TDataSet& aDataResult) {
    TData::GetDataOfRow(aDataResult);
    try {
        const TDataSet& r = aDataResult;
        IDDesk = r.FieldByName("id_desk").AsInteger();
        IDClosure = r.FieldByName("id_closure").AsInteger();
        IDInQuelmar = r.FieldByName("id_in_quelmar").AsInteger();
        Number = r.FieldByName("number").AsInteger();
        StornoId = r.FieldByName("storno_id").AsInteger();
        Typ = r.FieldByName("type").AsString();
        Source = r.FieldByName("source").AsString();
        PaymentMethod = r.FieldByName("payment_method").AsString();
        DeskName = r.FieldByName("desk_name").AsString();
        DeskType = r.FieldByName("desk_type").AsString();
        SyncType = r.FieldByName("sync_type").AsString();
        UUID = r.FieldByName("uuid").AsString();
        StornoType = r.FieldByName("storno_type").AsString();
        Note = r.FieldByName("note").AsString();
        EETMessage = r.FieldByName("eet_message").AsString();
        PKP = r.FieldByName("pkp").AsString();
        BKP = r.FieldByName("bkp").AsString();
        FIK = r.FieldByName("fik").AsString();
        DeskCreatedAt = r.FieldByName("desk_created_at").AsDateTime();
        EETSynced = r.FieldByName("eet_synced").AsDateTime();
        QMSynced = r.FieldByName("qm_synced").AsDateTime();
        TakeDate = r.FieldByName("take_date").AsDateTime();
        DateTimeLocal = r.FieldByName("datetime_local").AsDateTime();
        Closed = r.FieldByName("closed").AsDateTime();
        CreatedAt = r.FieldByName("created_at").AsDateTime();
        UpdatedAt = r.FieldByName("updated_at").AsDateTime();
        DeskCreatedBy = IntegerTextOrZero(r.FieldByName("desk_created_by").AsString());
        CreatedBy = IntegerTextOrZero(r.FieldByName("created_by").AsString());
        EETEnabled = r.FieldByName("eet_enabled").AsBoolean();
        Synced = r.FieldByName("synced").AsBoolean();
        if (r.HasField("discount_type")) DiscountType = r.FieldByName("discount_type").AsString();
        if (r.HasField("discount")) Discount = r.FieldByName("discount").AsFloat();
        if (r.HasField("real_discount")) RealDiscount = r.FieldByName("real_discount").AsFloat();
    } catch (const std::exception&) {
        ClearData();
    }
}

void TBaseDataOrder::GetDataOfRow(const TDataSet& aDataResult, bool aFull) {
    GetDataOfRow(aDataResult);
    if (!aFull || !Exists) return;
    try {
        Items.clear();
        Total = GetRealPrice();
        User_Name = aDataResult.FieldByName("user_name").AsString();
        Desk_Name = aDataResult.FieldByName("desk_name").AsString();
        // "discount" of the list carries the money value of the order's desk discounts.
        Discount = aDataResult.FieldByName("real_discount").AsFloat();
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

bool TBaseDataOrder::Assign(const TJson& aJsonValue) {
    try {
        if (!aJsonValue.is_object()) throw EConvertError("The order is not a JSON object");
        for (const auto& member : aJsonValue.items()) {
            const std::string& key = member.key();
            const TJson& value = member.value();
            if (key == "id") ID = JsonStrictInt(value);
            else if (key == "desk_id") IDDesk = JsonStrictInt(value);
            else if (key == "id_closure") IDClosure = JsonStrictInt(value);
            else if (key == "id_in_quelmar" || key == "quelmar_id") IDInQuelmar = JsonStrictInt(value);
            else if (key == "number") {
                std::string text = JsonValueText(value);
                if (GetStrIsInt(text)) Number = StrToInt(text);
            } else if (key == "type") Typ = JsonValueText(value);
            else if (key == "source") Source = JsonValueText(value);
            else if (key == "payment_method") PaymentMethod = JsonValueText(value);
            else if (key == "sync_type") SyncType = JsonValueText(value);
            else if (key == "uuid") UUID = JsonValueText(value);
            else if (key == "storno_type") StornoType = JsonValueText(value);
            else if (key == "note") Note = JsonValueText(value);
            else if (key == "eet_message") EETMessage = JsonValueText(value);
            else if (key == "pkp") PKP = JsonValueText(value);
            else if (key == "bkp") BKP = JsonValueText(value);
            else if (key == "fik") FIK = JsonValueText(value);
            else if (key == "desk_created_by" || key == "created_by") {
                std::string text = JsonValueText(value);
                if (GetStrIsInt(text)) (key == "created_by" ? CreatedBy : DeskCreatedBy) = StrToInt(text);
            } else if (key == "eet_enabled") EETEnabled = JsonIsTrue(value);
            else if (key == "synced") Synced = JsonIsTrue(value);
            else if (key == "eet_synced") EETSynced = ISOStrToDateTime(JsonValueText(value));
            else if (key == "qm_synced") QMSynced = ISOStrToDateTime(JsonValueText(value));
            else if (key == "closed") Closed = ISOStrToDateTime(JsonValueText(value));
            else if (key == "datetime_local") DateTimeLocal = ISOStrToDateTime(JsonValueText(value));
            else if (key == "created_at") CreatedAt = ISOStrToDateTime(JsonValueText(value));
            else if (key == "updated_at") UpdatedAt = ISOStrToDateTime(JsonValueText(value));
            // The order's writers spell the upload time so.
            else if (key == "take_data") TakeDate = ISOStrToDateTime(JsonValueText(value));
            else if (key == "total") Total = MyStrToFloat(JsonValueText(value));
            else if (key == "user_name") User_Name = JsonValueText(value);
            else if (key == "desk_name") Desk_Name = JsonValueText(value);
            else if (key == "items_count") Items_Count = JsonValueText(value);
            else if (key == "discount_type") DiscountType = JsonValueText(value);
            else if (key == "discount" || key == "real_discount") {
                std::string text = JsonValueText(value);
                if (GetStrIsFloat(text)) (key == "discount" ? Discount : RealDiscount) = MyStrToFloat(text);
            } else if (key == "storno_id") StornoId = JsonStrictInt(value);
            else if (key == "items") {
                Items.clear();
                try {
                    if (!value.is_array()) throw EConvertError("\"items\" is not a JSON array");
                    for (const TJson& element : value) {
                        auto item = std::make_unique<TDataOrderItem>();
                        if (item->Assign(element)) Items.push_back(std::move(item));
                        else Log("Chyba parsování response polozek objednávky");
                    }
                } catch (const std::exception& e) {
                    Log("ERROR: " + ClassName(e) + ": " + e.what());
                }
            }
        }
        Exists = ID != 0;
        return Exists;
    } catch (const std::exception& e) {
        LogRejectedJson("Při načtení dat objednávky z JSONu došlo k chybě: ", e, aJsonValue);
        ClearData();
        return false;
    }
}

TJson TBaseDataOrder::ToJson() const {
    TJson j = TJson::object();
    j["id"] = std::to_string(ID);
    j["desk_id"] = std::to_string(IDDesk);
    j["id_closure"] = std::to_string(IDClosure);
    j["id_in_quelmar"] = std::to_string(IDInQuelmar);
    j["number"] = std::to_string(Number);
    j["type"] = Typ.str();
    j["source"] = Source.str();
    j["payment_method"] = PaymentMethod.str();
    j["sync_type"] = SyncType.str();
    j["uuid"] = UUID.str();
    j["storno_type"] = StornoType.str();
    j["note"] = Note;
    j["eet_message"] = EETMessage;
    j["pkp"] = PKP;
    j["bkp"] = BKP;
    j["fik"] = FIK;
    j["desk_created_by"] = std::to_string(DeskCreatedBy);
    j["created_by"] = std::to_string(CreatedBy);
    j["eet_enabled"] = BooleanToStrInt(EETEnabled);
    j["synced"] = BooleanToStrInt(Synced);
    j["eet_synced"] = DateText(EETSynced);
    j["qm_synced"] = DateText(QMSynced);
    j["closed"] = DateText(Closed);
    j["datetime_local"] = DateText(DateTimeLocal);
    j["created_at"] = DateText(CreatedAt);
    j["updated_at"] = DateText(UpdatedAt);
    j["take_date"] = DateText(TakeDate);
    j["total"] = FloatToStrRegional(RoundToWhole(Total));
    j["user_name"] = User_Name.str();
    j["desk_name"] = Desk_Name.str();
    j["storno_id"] = std::to_string(StornoId);
    for (size_t i = 0; i < Items.size(); ++i) j["items[" + std::to_string(i) + "]"] = Items[i]->ToJSON();
    return j;
}

int TBaseDataOrder::GetNextNumber() {
    try {
        auto rows = Connection().Query("SELECT MAX(`number`) AS `next_number` FROM `orders`");
        if (rows->Eof()) return 1;
        std::string text = rows->FieldByName("next_number").AsString();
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
                total += item.GetFinalPrice();
            }
        }
        auto discounts = db.Query("SELECT `real_discount` FROM `discounts` WHERE `id_order` = ?", {ID});
        for (; !discounts->Eof(); discounts->Next()) total -= discounts->FieldByName("real_discount").AsFloat();
        return RoundToWhole(total);
    } catch (const std::exception& e) {
        LogException("GetRealPrice. ", e);
        return 0;
    }
}

bool TBaseDataOrder::IsOnline() const { return SyncType == SyncType_Online; }

bool TBaseDataOrder::IsTakeAway() const { return Typ == OrderType_TakeAway; }

bool TBaseDataOrder::IsSyncedInQM() const { return IsDateTimeSet(QMSynced) || Synced; }

bool TBaseDataOrder::IsSyncedInEET() const { return IsDateTimeSet(EETSynced); }

bool TBaseDataOrder::CanSyncToEET() const {
    return EETEnabled && PaymentMethod != PaymentMethod_EnterpriseAccount &&
           (!IsTakeAway() || GetLocalSeting(SetingSendTakeAwayEET, false));
}

bool TBaseDataOrder::Save() {
    try {
        TMyConnection& db = Connection();
        TDBHold hold = db.Hold();
        if (!hold.Owned()) throw EDatabaseError("Nedočkal jsem se přistupu k DB");
        TBaseDataOrder stored;
        if (ID != 0) stored.GetDataOfID(ID);
        TSQLParams values = {IDDesk,
                             IDClosure,
                             IDInQuelmar,
                             Number,
                             UpdateStringToSQL(Typ),
                             UpdateStringToSQL(Source),
                             UpdateStringToSQL(PaymentMethod),
                             UpdateStringToSQL(DeskName),
                             UpdateStringToSQL(DeskType),
                             DeskCreatedBy,
                             DateText(DeskCreatedAt),
                             UpdateStringToSQL(Note),
                             UpdateStringToSQL(SyncType),
                             UpdateStringToSQL(UUID),
                             BooleanToStrInt(EETEnabled),
                             DateText(EETSynced),
                             UpdateStringToSQL(EETMessage),
                             UpdateStringToSQL(PKP),
                             UpdateStringToSQL(BKP),
                             UpdateStringToSQL(FIK),
                             BooleanToStrInt(Synced),
                             DateText(QMSynced),
                             DateText(TakeDate),
                             DateText(DateTimeLocal),
                             DateText(Closed),
                             CreatedBy,
                             DateText(CreatedAt),
                             UpdateStringToSQL(StornoType),
                             StornoId};
        const std::string columns[] = {"id_desk",        "id_closure",     "id_in_quelmar", "number",
                                       "type",           "source",         "payment_method", "desk_name",
                                       "desk_type",      "desk_created_by", "desk_created_at", "note",
                                       "sync_type",      "uuid",           "eet_enabled",   "eet_synced",
                                       "eet_message",    "pkp",            "bkp",           "fik",
                                       "synced",         "qm_synced",      "take_date",     "datetime_local",
                                       "closed",         "created_by",     "created_at",    "storno_type",
                                       "storno_id",      "updated_at"};
        if (stored.Exists) {
            values.push_back(DateText(Now()));
            values.push_back(stored.ID);
            std::string sql = "UPDATE `orders` SET ";
            for (size_t i = 0; i < std::size(columns); ++i) sql += (i ? ", `" : "`") + columns[i] + "` = ?";
            if (!db.Execute(sql + " WHERE `id` = ?", values))
                throw EDatabaseError("Příkaz UPDATE se nepodařilo provést");
        } else {
            values.push_back(DateText(UpdatedAt));
            std::string names, marks;
            for (size_t i = 0; i < std::size(columns); ++i) {
                names += (i ? ", `" : "`") + columns[i] + "`";
                marks += i ? ", ?" : "?";
            }
            long long id = db.ExecuteInsert("INSERT INTO `orders` (" + names + ") VALUES (" + marks + ")", values);
            if (id <= 0) throw EDatabaseError("Příkaz INSERT se nepodařilo provést");
            ID = static_cast<int>(id);
        }
        GetDataOfID(ID);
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
    TakeDate = aDate;
    return true;
}

bool TBaseDataOrder::SaveItemsByDesk() {
    if (ID <= 0 || IDDesk <= 0) return false;
    TMyConnection* db = GetConnection();
    return db && db->Execute("UPDATE `orders_items` SET `id_order` = ?, `id_desk` = '0' WHERE `id_desk` = ?",
                             {ID, IDDesk});
}

bool TBaseDataOrder::SaveDiscountsByDesk() {
    if (ID <= 0 || IDDesk <= 0) return false;
    TMyConnection* db = GetConnection();
    return db && db->Execute("UPDATE `discounts` SET `id_order` = ?, `id_desk` = '0' WHERE `id_desk` = ?",
                             {ID, IDDesk});
}
