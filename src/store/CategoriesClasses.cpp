#include "store/CategoriesClasses.h"

#include "base/CodePage.h"
#include "base/Conversions.h"
#include "base/JsonValues.h"
#include "base/ServerLog.h"
#include "store/CatalogueJson.h"
#include "store/PerRestaurant.h"

#include <set>

TDataCategory::TDataCategory() {
    TableName = "categories";
    ClearData();
}

void TDataCategory::ClearData() {
    TData::ClearData();
    Name.clear();
    Color.clear();
    Position = 0;
    Description.clear();
    DateCreate = 0;
    DateUpdate = 0;
}

void TDataCategory::Assign(const TData& aData) {
    TData::Assign(aData);
    if (const auto* other = dynamic_cast<const TDataCategory*>(&aData)) {
        Name = other->Name;
        Color = other->Color;
        Position = other->Position;
        Description = other->Description;
        DateCreate = other->DateCreate;
        DateUpdate = other->DateUpdate;
    }
}

void TDataCategory::GetDataOfRow(const TDataSet& aDataResult) {
    TData::GetDataOfRow(aDataResult);
    try {
        Name = TextN(aDataResult.FieldByName("name").AsString(), 255);
        Color = TextN(aDataResult.FieldByName("color").AsString(), 10);
        Position = aDataResult.FieldByName("position").AsInteger();
        Description = aDataResult.FieldByName("description").AsString();
        DateCreate = ISOStrToDateTime(aDataResult.FieldByName("date_create").AsString());
        DateUpdate = ISOStrToDateTime(aDataResult.FieldByName("date_update").AsString());
    } catch (const std::exception&) {
        ClearData();
    }
}

bool TDataCategory::Assign(const TJson& aJsonValue) {
    try {
        for (const auto& member : JsonObject(aJsonValue, "category").items()) {
            const std::string& key = member.key();
            const TJson& value = member.value();
            if (key == "category_id")
                ID = JsonStrictInt(value);
            else if (key == "name")
                Name = TextN(JsonValueText(value), 255);
            else if (key == "color")
                Color = TextN(JsonValueText(value), 10);
            else if (key == "position")
                Position = JsonStrictInt(value);
            else if (key == "description")
                Description = JsonValueText(value);
            else if (key == "date_create")
                DateCreate = ISOStrToDateTime(JsonValueText(value));
            else if (key == "date_update")
                DateUpdate = ISOStrToDateTime(JsonValueText(value));
        }
        Exists = ID != 0;
        return Exists;
    } catch (const std::exception& e) {
        LogRejectedJson("Při načtení dat kategorie z JSONu došlo k chybě: ", e, aJsonValue);
        ClearData();
        return false;
    }
}

void TDataCategory::GetDataFromCache(int aID) {
    TCategoriesCache& cache = GetCategoriesCache();
    if (cache.IsEmpty()) cache.Download(false);
    ClearData();
    cache.AssignFirst(*this, [aID](const TData& aRecord) { return aRecord.ID == aID; });
}

std::string TDataCategory::ValuesToString() const {
    return std::to_string(ID) + "+" + Name + "+" + Color + "+" + std::to_string(Position) + "+" + Description;
}

bool TDataCategory::Save() {
    try {
        TDataCategory stored;
        stored.GetDataOfID(ID);
        TMyConnection* db = &Connection();
        if (stored.Exists)
            return db->ExecuteDirect("UPDATE `categories` SET `name` = ?, `color` = ?, `position` = ?, "
                                     "`description` = ?, `date_create` = ?, `date_update` = ? WHERE `id` = ?",
                                     {UpdateStringToSQL(Name), UpdateStringToSQL(Color), Position,
                                      UpdateStringToSQL(Description), DateTimeToISOStr(DateCreate),
                                      DateTimeToISOStr(DateUpdate), ID}) > 0;
        return db->ExecuteDirect("INSERT INTO `categories` (`id`, `name`, `color`, `position`, `description`, "
                                 "`date_create`, `date_update`) VALUES (?, ?, ?, ?, ?, ?, ?)",
                                 {ID, UpdateStringToSQL(Name), UpdateStringToSQL(Color),
                                  Position, UpdateStringToSQL(Description),
                                  DateTimeToISOStr(DateCreate), DateTimeToISOStr(DateUpdate)}) > 0;
    } catch (const std::exception& e) {
        Log(e.what());
        return false;
    }
}

TDataCategory* TListCategories::GetCategory(int aID) const {
    for (const auto& category : Items)
        if (category->ID == aID) return category.get();
    return nullptr;
}

bool TListCategories::Save() const {
    TListCategories stored;
    try {
        TMyConnection* db = &Connection();
        auto rows = db->Query("SELECT * FROM `categories` ORDER BY `position` ASC, `id` ASC");
        for (; !rows->Eof(); rows->Next()) {
            auto category = std::make_unique<TDataCategory>();
            category->GetDataOfRow(*rows);
            stored.Add(std::move(category));
        }
    } catch (const std::exception& e) {
        LogException("TListCategories.Save. ", e);
        return false;
    }
    bool ok = true;
    std::set<int> listed;
    for (const auto& category : Items) {
        listed.insert(category->ID);
        const TDataCategory* old = stored.GetCategory(category->ID);
        if (old && old->ValuesToString() == category->ValuesToString()) continue;
        ok = category->Save() && ok;
    }
    for (const auto& old : stored.Items)
        if (!listed.count(old->ID)) ok = old->Delete() && ok;
    return ok;
}

std::string TCategoriesCache::RecordKey(const TData& aRecord) const {
    const auto* category = dynamic_cast<const TDataCategory*>(&aRecord);
    return category ? category->ValuesToString() : std::string();
}

TCategoriesCache& GetCategoriesCache() {
    static TPerRestaurant<TCategoriesCache>* const caches = new TPerRestaurant<TCategoriesCache>();
    return caches->Current();
}

void ForEachCategoryInOrder(const std::function<void(const TDataCategory&)>& aCategory) {
    ForEachRecord<TDataCategory>("SELECT * FROM `categories` ORDER BY `position` ASC, `id` ASC", {}, aCategory);
}
