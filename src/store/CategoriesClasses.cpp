/*
 * Maps a category between its table row, its JSON form and its cached copy. CategoryJson and
 * Columns list the same fields separately, so a new field needs an entry in both to be stored and
 * sent. The ID stands outside both lists. ValuesToString decides which rows a list save rewrites.
 */
#include "store/CategoriesClasses.h"

#include "base/ServerLog.h"
#include "store/PerRestaurant.h"
#include "store/RecordJson.h"

namespace {

// The categories in the menu's order.
const char* const CategoriesInOrder = "SELECT * FROM `categories` ORDER BY `position` ASC, `id` ASC";

// The category's JSON form, as the cloud sends it and the terminals get it ("category_id" first).
using F = TCategoryFields;
const TJsonMember<F> CategoryJson[] = {
    JsonMember<&F::Name, JsonKind::Text>("name"),
    JsonMember<&F::Color, JsonKind::Text>("color"),
    JsonMember<&F::Position, JsonKind::Int>("position"),
    JsonMember<&F::Description, JsonKind::Text>("description"),
    JsonMember<&F::DateCreate, JsonKind::Date>("date_create"),
    JsonMember<&F::DateUpdate, JsonKind::Date>("date_update"),
};

}  // namespace

const TRecordColumns<TCategoryFields>& TDataCategory::Columns() {
    using F = TCategoryFields;
    static const TRecordColumns<F> columns("categories", {
        Column<&F::Name>("name"),
        Column<&F::Color>("color"),
        Column<&F::Position>("position"),
        Column<&F::Description>("description"),
        Column<&F::DateCreate>("date_create"),
        Column<&F::DateUpdate>("date_update"),
    });
    return columns;
}

bool TDataCategory::Assign(const TJson& aJsonValue) {
    return ReadJsonRecord(aJsonValue, CategoryJson, "JSON value \"category\" is not an object",
                          "Při načtení dat kategorie z JSONu došlo k chybě: ", {"category_id"});
}

TJson TDataCategory::ToJSON() const { return WriteJsonForm(CategoryJson, "category_id"); }

void TDataCategory::GetDataFromCache(int aID) {
    // aID is a copy, so passing this record's own ID works although LookUp clears the record
    // before matching.
    GetCategoriesCache().LookUp(*this, [aID](const TData& aRecord) { return aRecord.ID == aID; });
}

// ID 3, "Soup", "red", position 2 and no description give "3+Soup+red+2+". SaveOver skips a
// category that differs from its row only in fields left out here.
std::string TDataCategory::ValuesToString() const {
    return std::to_string(ID) + "+" + Name.str() + "+" + Color.str() + "+" + std::to_string(Position) + "+" +
           Description;
}

bool TDataCategory::Save() {
    try {
        return SaveRowUnderID();
    } catch (const std::exception& e) {
        // A failed row becomes a logged false instead of an exception, so SaveOver goes on with
        // the rows after it.
        Log(e.what());
        return false;
    }
}

bool TListCategories::Save() const {
    // An empty list deletes every stored category. Without one shared transaction, rows written
    // before a failing one stay stored.
    return SaveOver(CategoriesInOrder, false, "TListCategories.Save. ");
}

TCategoriesCache& GetCategoriesCache() {
    // Never freed, so the caches can still be used while other statics are destroyed at exit.
    static TPerRestaurant<TCategoriesCache>* const caches = new TPerRestaurant<TCategoriesCache>();
    return caches->Current();
}

void ForEachCategoryInOrder(const std::function<void(const TDataCategory&)>& aCategory) {
    ForEachRecord<TDataCategory>(CategoriesInOrder, {}, aCategory);
}
