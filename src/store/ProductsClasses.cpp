/*
 * Converts products between JSON, database rows and the restaurant's cache, and decides the price
 * and VAT that apply to a serving. A JSON object is read by Assign and written by Save under the
 * ID it brought; the cache look-ups fill a record without a product query of their own. The VAT
 * class is the key to the rest: it selects the restaurant's rate and also which of the two prices
 * is charged. The cache and the rates belong to the current restaurant, so its scope must be set
 * before they are used.
 */
#include "store/ProductsClasses.h"

#include "base/Conversions.h"
#include "base/JsonValues.h"
#include "store/CatalogueJson.h"
#include "store/PerRestaurant.h"
#include "store/RecordJson.h"
#include "store/RestaurantClasses.h"


namespace {

// A price member: taken only when its text is an integer.
struct WholePrice {
    // Text such as "120.50" is not an integer and leaves aPrice as it was, without failing the
    // record.
    static void Read(long double& aPrice, const TJson& aValue) {
        std::string text = JsonValueText(aValue);
        if (GetStrIsInt(text)) aPrice = StrToInt(text);
    }
};

// A half price member outside "half": taken when its text is a decimal number.
struct HalfPrice {
    // The text is tested before the conversion, so a value that is not a number leaves the price
    // alone instead of reaching JsonDecimal.
    static void Read(long double& aPrice, const TJson& aValue) {
        if (GetStrIsFloat(JsonValueText(aValue))) aPrice = JsonDecimal(aValue);
    }
};

// The pointer leads into aObject and must not outlive it. A member that is present but null still
// gives a pointer; nullptr means the name is missing.
const TJson* Member(const TJson& aObject, const char* aName) {
    auto it = aObject.find(aName);
    return it == aObject.end() ? nullptr : &*it;
}

// "vat" or "v": the VAT classes; the short member wins, a class the object lacks is emptied.
void ReadVat(TProductFields& aFields, const TJson& aValue) {
    const TJson& vat = JsonObject(aValue, "vat");
    // Both classes are emptied before reading, so nothing survives from earlier values. With
    // {"n":"FULL"} VatTakeAway ends up empty; a take-away serving then gets rate 0 from GetVat and
    // the normal price from GetPrice.
    aFields.VatNormal.clear();
    if (const TJson* v = Member(vat, "normal")) aFields.VatNormal = JsonValueText(*v);
    if (const TJson* v = Member(vat, "n")) aFields.VatNormal = JsonValueText(*v);
    aFields.VatTakeAway.clear();
    if (const TJson* v = Member(vat, "takeaway")) aFields.VatTakeAway = JsonValueText(*v);
    if (const TJson* v = Member(vat, "t")) aFields.VatTakeAway = JsonValueText(*v);
}

// "half": the half prices, only when "enabled" is the literal true.
void ReadHalf(TProductFields& aFields, const TJson& aValue) {
    const TJson& half = JsonObject(aValue, "half");
    const TJson* enabled = Member(half, "enabled");
    // Leaving here keeps the half prices already in the record:
    // {"enabled":false,"price_normal":50} changes nothing. Once enabled, both are reset to 0, so a
    // price the object lacks becomes 0.
    if (!enabled || !IsJsonTrue(*enabled)) return;
    aFields.HalfPriceNormal = 0;
    // Converted without a test, unlike price_reduced below, which stays 0 when its text is not a
    // number.
    if (const TJson* v = Member(half, "price_normal")) aFields.HalfPriceNormal = JsonDecimal(*v);
    aFields.HalfPriceReduced = 0;
    if (const TJson* v = Member(half, "price_reduced"))
        if (GetStrIsFloat(JsonValueText(*v))) aFields.HalfPriceReduced = JsonDecimal(*v);
}

// "on_table_close": printed on closing when "auto_print" is the literal true.
void ReadOnTableClose(TProductFields& aFields, const TJson& aValue) {
    const TJson* autoPrint = Member(JsonObject(aValue, "on_table_close"), "auto_print");
    // Assigned in every case, so an object without "auto_print" turns the flag off.
    aFields.OnTableClose = autoPrint && IsJsonTrue(*autoPrint);
}

}  // namespace

const TRecordColumns<TProductFields>& TDataProduct::Columns() {
    using F = TProductFields;
    // Built once, on the first call. A field takes part in reading and saving rows through its
    // entry here; CategoryColor has none, because the colour belongs to the category. The reduced
    // prices are stored in the columns named delivery.
    static const TRecordColumns<F> columns("products", {
        Column<&F::IDCategory>("id_category"),
        Column<&F::Name>("name"),
        Column<&F::Position>("position"),
        Column<&F::PriceNormal>("price_normal"),
        Column<&F::PriceReduced>("price_delivery"),
        Column<&F::HalfPriceNormal>("half_price_normal"),
        Column<&F::HalfPriceReduced>("half_price_delivery"),
        Column<&F::VatNormal>("vat_normal"),
        Column<&F::VatTakeAway>("vat_takeaway"),
        Column<&F::Ean>("ean"),
        Column<&F::Plu>("plu"),
        Column<&F::OnTableClose>("auto_print_on_close"),
    });
    return columns;
}

void TDataProduct::GetDataOfID(int aID) {
    // Clearing first means an ID of 0 or below ends as an empty record without a query. The left
    // join keeps a product whose category does not exist.
    ClearData();
    if (aID > 0)
        GetData("SELECT `products`.*, `categories`.`color` AS `_CategoryColor` FROM `products` "
                "LEFT JOIN `categories` ON `categories`.`id` = `products`.`id_category` "
                "WHERE `products`.`id` = ?",
                {aID});
}

bool TDataProduct::Assign(const TJson& aJsonValue) {
    using F = TProductFields;
    // Several members may target one field: "vat" and "v" replace both VAT classes, while "vn" and
    // "vt" set one each and leave the other alone. The names in the last list supply the record's
    // ID, which is not among the fields.
    return ReadJsonRecord(aJsonValue, {
        JsonMember<&F::IDCategory, JsonKind::Int>("category_id"),
        JsonMember<&F::IDCategory, JsonKind::Int>("ci"),
        JsonMember<&F::Name, JsonKind::Text>("name"),
        JsonMember<&F::Name, JsonKind::Text>("n"),
        JsonMember<&F::Position, JsonKind::Int>("position"),
        JsonMember<&F::PriceNormal, WholePrice>("price_normal"),
        JsonMember<&F::PriceNormal, WholePrice>("pn"),
        JsonMember<&F::PriceReduced, WholePrice>("price_reduced"),
        JsonMember<&F::PriceReduced, WholePrice>("pd"),
        JsonMember<&F::Ean, JsonKind::Text>("ean"),
        JsonMember<&F::Plu, JsonKind::Text>("plu"),
        JsonMember<&F::CategoryColor, JsonKind::Text>("category_color"),
        JsonMember<&F::CategoryColor, JsonKind::Text>("cc"),
        {"vat", ReadVat},
        {"v", ReadVat},
        JsonMember<&F::VatNormal, JsonKind::Text>("vn"),
        JsonMember<&F::VatTakeAway, JsonKind::Text>("vt"),
        {"half", ReadHalf},
        JsonMember<&F::HalfPriceNormal, HalfPrice>("hpn"),
        JsonMember<&F::HalfPriceReduced, HalfPrice>("hpd"),
        {"on_table_close", ReadOnTableClose},
        JsonMember<&F::OnTableClose, JsonKind::Literal>("tc_ap"),
    }, "JSON value \"product\" is not an object", nullptr, {"product_id", "pi"});
}

void TDataProduct::GetDataFromCache(int aID) {
    GetProductsCache().LookUp(*this, [aID](const TData& aRecord) { return aRecord.ID == aID; });
}

void TDataProduct::GetDataFromCacheEAN(const std::string& aEan) {
    GetProductsCache().LookUp(*this, [&aEan](const TData& aRecord) {
        // The cache hands out the base type, which has the ID but not the EAN, hence the cast; a
        // record of another type simply does not match. The comparison is by text, so "0123" and
        // "123" differ.
        const auto* product = dynamic_cast<const TDataProduct*>(&aRecord);
        return product && product->Ean == aEan;
    });
}

void TDataProduct::GetDataFromCachePLU(const std::string& aPlu) {
    GetProductsCache().LookUp(*this, [&aPlu](const TData& aRecord) {
        const auto* product = dynamic_cast<const TDataProduct*>(&aRecord);
        return product && product->Plu == aPlu;
    });
}

std::string TDataProduct::GetVatType(bool aIsTakeAway) const {
    if (ID == 0) return "FULL";
    // The stored text is returned unchecked, so it can be empty or a class that GetVat does not
    // know.
    return aIsTakeAway ? VatTakeAway.str() : VatNormal.str();
}

long double TDataProduct::GetVat(bool aIsTakeAway) const {
    // The shared pointer has to stay in this variable: it keeps the restaurant record alive while
    // the reference below is in use, even if another record takes its place meanwhile.
    const std::shared_ptr<const TDataRestaurant> current = GetRestaurant();
    const TDataRestaurant& restaurant = *current;
    if (ID == 0) return restaurant.VatFull;
    const std::string& type = aIsTakeAway ? VatTakeAway.str() : VatNormal.str();
    if (type == "FULL") return restaurant.VatFull;
    if (type == "REDUCED") return restaurant.VatReduced;
    if (type == "REDUCED2") return restaurant.VatReduced2;
    if (type == "REDUCED3") return restaurant.VatReduced3;
    if (type == "NONE") return restaurant.VatNone;
    return 0;
}

long double TDataProduct::GetPrice(bool aIsTakeAway, bool aIsHalf) const {
    if (ID == 0) return 1;
    // The VAT class decides, not the take-away flag itself. With PriceNormal 120, PriceReduced
    // 100, VatNormal "FULL" and VatTakeAway "REDUCED", eating in costs 120 and taking away 100;
    // were VatNormal "REDUCED" too, both would cost 100. "REDUCED2" and "REDUCED3" use the normal
    // price.
    if (GetVatType(aIsTakeAway) == "REDUCED") return aIsHalf ? HalfPriceReduced : PriceReduced;
    return aIsHalf ? HalfPriceNormal : PriceNormal;
}

// Keys can be compared only when both were built here, as the order and number format are part of
// the text. A newly stored field must be added, or a change in it alone would leave the key the
// same.
std::string TDataProduct::ValuesToString() const {
    return std::to_string(ID) + "+" + std::to_string(IDCategory) + "+" + Name.str() + "+" + std::to_string(Position) +
           "+" + Plu.str() + "+" + Ean.str() + "+" + FloatToSaveStr(PriceNormal) + "+" + FloatToSaveStr(PriceReduced) +
           "+" + FloatToSaveStr(HalfPriceNormal) + "+" + FloatToSaveStr(HalfPriceReduced) + "+" + VatNormal.str() +
           "+" + VatTakeAway.str() + "+" + BooleanToStrInt(OnTableClose) + "+" + CategoryColor.str();
}

bool TDataProduct::Save() {
    try {
        // Any standard exception becomes false and is not logged here, so the answer is the
        // caller's only sign of a failure.
        return SaveRowUnderID();
    } catch (const std::exception&) {
        return false;
    }
}

bool TListProducts::Save() const {
    // Grouping by the product's id gives one row per product. The left join also brings products
    // without a category, which an inner join would hide from the comparison with this list.
    return SaveOver("SELECT `products`.*, `categories`.`color` FROM `products` "
                    "LEFT JOIN `categories` ON `categories`.`id` = `products`.`id_category` "
                    "GROUP BY `products`.`id`, `products`.`id_category` "
                    "ORDER BY `products`.`position` ASC, `products`.`id` ASC",
                    true, "TListProducts.Save. ");
}

TProductsCache& GetProductsCache() {
    // Created once and never deleted, so the caches remain usable while other static objects are
    // destroyed at exit. The reference returned is that of the restaurant current at the call;
    // after a change of scope it must be fetched again.
    static TPerRestaurant<TProductsCache>* const caches = new TPerRestaurant<TProductsCache>();
    return caches->Current();
}

void ForEachMenuProduct(int aIDCategory,
                        const std::function<void(const TDataProduct&, const std::string& aColor)>& aProduct) {
    std::string sql = "SELECT `products`.*, `categories`.`color` FROM `products` LEFT JOIN `categories` "
                      "ON `products`.`id_category`=`categories`.`id` ";
    TSQLParams params;
    // The condition and its parameter are added together, which keeps placeholders and parameters
    // equal in number: one each for a category, none for 0.
    if (aIDCategory != 0) {
        sql += "WHERE `id_category`=? ";
        params.emplace_back(aIDCategory);
    }
    sql += "ORDER BY `products`.`position` ASC, `products`.`id` ASC";
    auto rows = Connection().Query(sql, params);
    // Looked up once before the loop, since the column's position is the same for each row.
    const int color = rows->FieldIndex("color");
    for (; !rows->Eof(); rows->Next()) {
        // A fresh record per row, so no value carries over from the previous product. It lives
        // only until aProduct returns; a callback that needs it longer must copy it.
        TDataProduct product;
        product.GetDataOfRow(*rows);
        // The colour is passed separately because reading the row does not fill CategoryColor. The
        // callback runs while the result set is still open.
        aProduct(product, rows->Field(color).AsString());
    }
}
