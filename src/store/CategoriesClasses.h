// Product categories, as the cloud owns them and the server mirrors them in `categories`; the
// record's ID is the cloud's category ID.
#pragma once

#include "base/DateTime.h"
#include "base/ServerApiResponse.h"
#include "store/CacheClasses.h"
#include "store/DataClasses.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TDataCategory : public TData {
public:
    TDataCategory();

    void ClearData() override;
    void Assign(const TData& aData) override;
    std::unique_ptr<TData> Clone() const override { return CloneAs<TDataCategory>(); }
    void GetDataOfRow(const TDataSet& aDataResult) override;

    // Reads a category object ("category_id", "name", "color", "position", "description",
    // "date_create", "date_update"). A bad integer or date rejects it: logged, cleared, false.
    // Otherwise answers Exists (ID <> 0).
    bool Assign(const TJson& aJsonValue);
    // The first cached category with this ID, or a cleared record.
    void GetDataFromCache(int aID);
    // Comparison key: ID, Name, Color, Position, Description joined by "+" (dates left out).
    std::string ValuesToString() const;
    // Updates the row of this ID, or inserts it with this ID. Answers whether the statement ran.
    bool Save();

    std::string Name;   // text(255)
    std::string Color;  // text(10)
    int Position = 0;
    std::string Description;
    TDateTime DateCreate = 0;
    TDateTime DateUpdate = 0;
};

class TListCategories {
public:
    void Add(std::unique_ptr<TDataCategory> aCategory) { Items.push_back(std::move(aCategory)); }
    size_t Count() const { return Items.size(); }
    // The first member with this ID, or nullptr.
    TDataCategory* GetCategory(int aID) const;
    // Brings `categories` in line with this list: changed and new members saved, unchanged ones
    // left alone, stored categories the list lacks deleted. Answers whether every step ran.
    bool Save() const;

    std::vector<std::unique_ptr<TDataCategory>> Items;
};

class TCategoriesCache : public TCache {
protected:
    std::string RecordKey(const TData& aRecord) const override;
    std::string ViewName() const override { return "categories"; }
};

// The current restaurant's cache.
TCategoriesCache& GetCategoriesCache();

// Hands each category to aCategory in the menu's order (position, then id). Throws when the
// statement cannot run.
void ForEachCategoryInOrder(const std::function<void(const TDataCategory&)>& aCategory);
