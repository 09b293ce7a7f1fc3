#include "store/ProductsClasses.h"

#include "base/CodePage.h"
#include "base/Conversions.h"
#include "base/JsonValues.h"
#include "base/ServerLog.h"
#include "store/CatalogueJson.h"
#include "store/PerRestaurant.h"
#include "store/RestaurantClasses.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// A price member: taken only when its text is an integer.
void ReadWholePrice(const TJson& aValue, long double& aPrice) {
    std::string text = JsonValueText(aValue);
    if (GetStrIsInt(text)) aPrice = StrToInt(text);
}

// A half price member outside "half": taken when its text is a decimal number.
void ReadHalfPrice(const TJson& aValue, long double& aPrice) {
    if (GetStrIsFloat(JsonValueText(aValue))) aPrice = JsonDecimal(aValue);
}

const TJson* Member(const TJson& aObject, const char* aName) {
    auto it = aObject.find(aName);
    return it == aObject.end() ? nullptr : &*it;
}

}  // namespace

TDataProduct::TDataProduct() {
    TableName = "products";
    ClearData();
}

void TDataProduct::ClearData() {
    TData::ClearData();
    IDCategory = 0;
    Name.clear();
    Position = 0;
    PriceNormal = 0;
    PriceReduced = 0;
    Ean.clear();
    Plu.clear();
    HalfPriceNormal = 0;
    HalfPriceReduced = 0;
    VatNormal.clear();
    VatTakeAway.clear();
    OnTableClose = false;
    CategoryColor.clear();
}

void TDataProduct::Assign(const TData& aData) {
    TData::Assign(aData);
    if (const auto* other = dynamic_cast<const TDataProduct*>(&aData)) {
        IDCategory = other->IDCategory;
        Name = other->Name;
        Position = other->Position;
        PriceNormal = other->PriceNormal;
        PriceReduced = other->PriceReduced;
        Ean = other->Ean;
        Plu = other->Plu;
        HalfPriceNormal = other->HalfPriceNormal;
        HalfPriceReduced = other->HalfPriceReduced;
        VatNormal = other->VatNormal;
        VatTakeAway = other->VatTakeAway;
        OnTableClose = other->OnTableClose;
        CategoryColor = other->CategoryColor;
    }
}

void TDataProduct::GetDataOfRow(const TDataSet& aDataResult) {
    TData::GetDataOfRow(aDataResult);
    enum {
        cIDCategory, cName, cPosition, cPriceNormal, cPriceReduced, cHalfPriceNormal, cHalfPriceReduced,
        cVatNormal, cVatTakeAway, cEan, cPlu, cOnTableClose
    };
    static const TColumnList names{"id_category", "name", "position", "price_normal", "price_delivery",
                                   "half_price_normal", "half_price_delivery", "vat_normal", "vat_takeaway",
                                   "ean", "plu", "auto_print_on_close"};
    try {
        const std::vector<int>& columns = aDataResult.Columns(names);
        auto field = [&](size_t aIndex) { return aDataResult.FieldOf(names, columns, aIndex); };
        IDCategory = field(cIDCategory).AsInteger();
        Name = TextN(field(cName).AsString(), 100);
        Position = field(cPosition).AsInteger();
        PriceNormal = field(cPriceNormal).AsFloat();
        PriceReduced = field(cPriceReduced).AsFloat();
        HalfPriceNormal = field(cHalfPriceNormal).AsFloat();
        HalfPriceReduced = field(cHalfPriceReduced).AsFloat();
        VatNormal = TextN(field(cVatNormal).AsString(), 10);
        VatTakeAway = TextN(field(cVatTakeAway).AsString(), 20);
        Ean = TextN(field(cEan).AsString(), 32);
        Plu = TextN(field(cPlu).AsString(), 32);
        OnTableClose = field(cOnTableClose).AsBoolean();
    } catch (const std::exception&) {
        ClearData();
    }
}

void TDataProduct::GetDataOfID(int aID) {
    ClearData();
    if (aID > 0)
        GetData("SELECT `products`.*, `categories`.`color` AS `_CategoryColor` FROM `products` "
                "LEFT JOIN `categories` ON `categories`.`id` = `products`.`id_category` "
                "WHERE `products`.`id` = ?",
                {aID});
}

bool TDataProduct::Assign(const TJson& aJsonValue) {
    try {
        for (const auto& member : JsonObject(aJsonValue, "product").items()) {
            const std::string& key = member.key();
            const TJson& value = member.value();
            if (key == "product_id" || key == "pi") {
                ID = JsonStrictInt(value);
            } else if (key == "category_id" || key == "ci") {
                IDCategory = JsonStrictInt(value);
            } else if (key == "name" || key == "n") {
                Name = TextN(JsonValueText(value), 100);
            } else if (key == "position") {
                Position = JsonStrictInt(value);
            } else if (key == "price_normal" || key == "pn") {
                ReadWholePrice(value, PriceNormal);
            } else if (key == "price_reduced" || key == "pd") {
                ReadWholePrice(value, PriceReduced);
            } else if (key == "ean") {
                Ean = TextN(JsonValueText(value), 32);
            } else if (key == "plu") {
                Plu = TextN(JsonValueText(value), 32);
            } else if (key == "category_color" || key == "cc") {
                CategoryColor = TextN(JsonValueText(value), 10);
            } else if (key == "vat" || key == "v") {
                const TJson& vat = JsonObject(value, key.c_str());
                VatNormal.clear();
                if (const TJson* v = Member(vat, "normal")) VatNormal = TextN(JsonValueText(*v), 10);
                if (const TJson* v = Member(vat, "n")) VatNormal = TextN(JsonValueText(*v), 10);
                VatTakeAway.clear();
                if (const TJson* v = Member(vat, "takeaway")) VatTakeAway = TextN(JsonValueText(*v), 20);
                if (const TJson* v = Member(vat, "t")) VatTakeAway = TextN(JsonValueText(*v), 20);
            } else if (key == "vn") {
                VatNormal = TextN(JsonValueText(value), 10);
            } else if (key == "vt") {
                VatTakeAway = TextN(JsonValueText(value), 20);
            } else if (key == "half") {
                const TJson& half = JsonObject(value, "half");
                const TJson* enabled = Member(half, "enabled");
                if (enabled && IsJsonTrue(*enabled)) {
                    HalfPriceNormal = 0;
                    if (const TJson* v = Member(half, "price_normal")) HalfPriceNormal = JsonDecimal(*v);
                    HalfPriceReduced = 0;
                    if (const TJson* v = Member(half, "price_reduced"))
                        if (GetStrIsFloat(JsonValueText(*v))) HalfPriceReduced = JsonDecimal(*v);
                }
            } else if (key == "hpn") {
                ReadHalfPrice(value, HalfPriceNormal);
            } else if (key == "hpd") {
                ReadHalfPrice(value, HalfPriceReduced);
            } else if (key == "on_table_close") {
                const TJson* autoPrint = Member(JsonObject(value, "on_table_close"), "auto_print");
                OnTableClose = autoPrint && IsJsonTrue(*autoPrint);
            } else if (key == "tc_ap") {
                OnTableClose = IsJsonTrue(value);
            }
        }
        Exists = ID != 0;
        return Exists;
    } catch (const std::exception&) {
        ClearData();
        return false;
    }
}

void TDataProduct::GetDataFromCache(int aID) {
    TProductsCache& cache = GetProductsCache();
    if (cache.IsEmpty()) cache.Download(false);
    ClearData();
    cache.AssignFirst(*this, [aID](const TData& aRecord) { return aRecord.ID == aID; });
}

void TDataProduct::GetDataFromCacheEAN(const std::string& aEan) {
    TProductsCache& cache = GetProductsCache();
    if (cache.IsEmpty()) cache.Download(false);
    ClearData();
    cache.AssignFirst(*this, [&aEan](const TData& aRecord) {
        const auto* product = dynamic_cast<const TDataProduct*>(&aRecord);
        return product && product->Ean == aEan;
    });
}

void TDataProduct::GetDataFromCachePLU(const std::string& aPlu) {
    TProductsCache& cache = GetProductsCache();
    if (cache.IsEmpty()) cache.Download(false);
    ClearData();
    cache.AssignFirst(*this, [&aPlu](const TData& aRecord) {
        const auto* product = dynamic_cast<const TDataProduct*>(&aRecord);
        return product && product->Plu == aPlu;
    });
}

std::string TDataProduct::GetVatType(bool aIsTakeAway) const {
    if (ID == 0) return "FULL";
    return aIsTakeAway ? VatTakeAway : VatNormal;
}

long double TDataProduct::GetVat(bool aIsTakeAway) const {
    const std::shared_ptr<const TDataRestaurant> current = GetRestaurant();
    const TDataRestaurant& restaurant = *current;
    if (ID == 0) return restaurant.VatFull;
    const std::string& type = aIsTakeAway ? VatTakeAway : VatNormal;
    if (type == "FULL") return restaurant.VatFull;
    if (type == "REDUCED") return restaurant.VatReduced;
    if (type == "REDUCED2") return restaurant.VatReduced2;
    if (type == "REDUCED3") return restaurant.VatReduced3;
    if (type == "NONE") return restaurant.VatNone;
    return 0;
}

long double TDataProduct::GetPrice(bool aIsTakeAway, bool aIsHalf) const {
    if (ID == 0) return 1;
    if (GetVatType(aIsTakeAway) == "REDUCED") return aIsHalf ? HalfPriceReduced : PriceReduced;
    return aIsHalf ? HalfPriceNormal : PriceNormal;
}

std::string TDataProduct::ValuesToString() const {
    return std::to_string(ID) + "+" + std::to_string(IDCategory) + "+" + Name + "+" + std::to_string(Position) +
           "+" + Plu + "+" + Ean + "+" + FloatToSaveStr(PriceNormal) + "+" + FloatToSaveStr(PriceReduced) + "+" +
           FloatToSaveStr(HalfPriceNormal) + "+" + FloatToSaveStr(HalfPriceReduced) + "+" + VatNormal + "+" +
           VatTakeAway + "+" + BooleanToStrInt(OnTableClose) + "+" + CategoryColor;
}

bool TDataProduct::Save() {
    try {
        TDataProduct stored;
        stored.GetDataOfID(ID);
        TMyConnection* db = GetConnection();
        if (!db) return false;
        if (stored.Exists)
            return db->ExecuteDirect(
                       "UPDATE `products` SET `id_category` = ?, `name` = ?, `position` = ?, `price_normal` = ?, "
                       "`price_delivery` = ?, `half_price_normal` = ?, `half_price_delivery` = ?, "
                       "`vat_normal` = ?, `vat_takeaway` = ?, `ean` = ?, `plu` = ?, `auto_print_on_close` = ? "
                       "WHERE `id` = ?",
                       {IDCategory, UpdateStringToSQL(Name), Position, FloatToSaveStr(PriceNormal),
                        FloatToSaveStr(PriceReduced), FloatToSaveStr(HalfPriceNormal),
                        FloatToSaveStr(HalfPriceReduced), UpdateStringToSQL(VatNormal),
                        UpdateStringToSQL(VatTakeAway), UpdateStringToSQL(Ean), UpdateStringToSQL(Plu),
                        BooleanToStrInt(OnTableClose), ID}) > 0;
        return db->ExecuteDirect(
                   "INSERT INTO `products` (`id`, `id_category`, `name`, `position`, `price_normal`, "
                   "`price_delivery`, `half_price_normal`, `half_price_delivery`, `vat_normal`, `vat_takeaway`, "
                   "`auto_print_on_close`, `ean`, `plu`) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {ID, IDCategory, UpdateStringToSQL(Name), Position, FloatToSaveStr(PriceNormal),
                    FloatToSaveStr(PriceReduced), FloatToSaveStr(HalfPriceNormal), FloatToSaveStr(HalfPriceReduced),
                    UpdateStringToSQL(VatNormal), UpdateStringToSQL(VatTakeAway), BooleanToStrInt(OnTableClose),
                    UpdateStringToSQL(Ean), UpdateStringToSQL(Plu)}) > 0;
    } catch (const std::exception&) {
        return false;
    }
}

TDataProduct* TListProducts::GetProduct(int aID) const {
    for (const auto& product : Items)
        if (product->ID == aID) return product.get();
    return nullptr;
}

bool TListProducts::Save() const {
    TListProducts stored;
    try {
        TMyConnection* db = &Connection();
        auto rows = db->Query("SELECT `products`.*, `categories`.`color` FROM `products` "
                              "LEFT JOIN `categories` ON `categories`.`id` = `products`.`id_category` "
                              "GROUP BY `products`.`id`, `products`.`id_category` "
                              "ORDER BY `products`.`position` ASC, `products`.`id` ASC");
        for (; !rows->Eof(); rows->Next()) {
            auto product = std::make_unique<TDataProduct>();
            product->GetDataOfRow(*rows);
            stored.Add(std::move(product));
        }
    } catch (const std::exception& e) {
        LogException("TListProducts.Save. ", e);
        return false;
    }
    // What differs from the stored rows: products to write and stored products no longer listed.
    std::unordered_map<int, const TDataProduct*> storedById;
    for (const auto& old : stored.Items) storedById.emplace(old->ID, old.get());
    std::vector<TDataProduct*> changed;
    std::unordered_set<int> listed;
    for (const auto& product : Items) {
        listed.insert(product->ID);
        auto old = storedById.find(product->ID);
        if (old != storedById.end() && old->second->ValuesToString() == product->ValuesToString()) continue;
        changed.push_back(product.get());
    }
    std::vector<TDataProduct*> missing;
    for (const auto& old : stored.Items)
        if (!listed.count(old->ID)) missing.push_back(old.get());
    if (changed.empty() && missing.empty()) return true;

    auto merge = [&] {
        bool ok = true;
        for (TDataProduct* product : changed) ok = product->Save() && ok;
        for (TDataProduct* old : missing) ok = old->Delete() && ok;
        return ok;
    };
    // One transaction, so a whole catalogue costs one commit instead of one per row. Should a row
    // fail, the transaction is undone and the rows are written one by one: the rows before and
    // after the failing one are stored all the same.
    TMyConnection* db = GetConnection();
    if (db && db->InTransaction(merge)) return true;
    return merge();
}

std::string TProductsCache::RecordKey(const TData& aRecord) const {
    const auto* product = dynamic_cast<const TDataProduct*>(&aRecord);
    return product ? product->ValuesToString() : std::string();
}

TProductsCache& GetProductsCache() {
    static TPerRestaurant<TProductsCache>* const caches = new TPerRestaurant<TProductsCache>();
    return caches->Current();
}

void ForEachMenuProduct(int aIDCategory,
                        const std::function<void(const TDataProduct&, const std::string& aColor)>& aProduct) {
    std::string sql = "SELECT `products`.*, `categories`.`color` FROM `products` LEFT JOIN `categories` "
                      "ON `products`.`id_category`=`categories`.`id` ";
    TSQLParams params;
    if (aIDCategory != 0) {
        sql += "WHERE `id_category`=? ";
        params.emplace_back(aIDCategory);
    }
    sql += "ORDER BY `products`.`position` ASC, `products`.`id` ASC";
    auto rows = Connection().Query(sql, params);
    const int color = rows->FieldIndex("color");
    for (; !rows->Eof(); rows->Next()) {
        TDataProduct product;
        product.GetDataOfRow(*rows);
        aProduct(product, rows->Field(color).AsString());
    }
}
