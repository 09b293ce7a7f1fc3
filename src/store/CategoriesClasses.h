// Product categories, as the cloud owns them and the server mirrors them in `categories`; the
// record's ID is the cloud's category ID.
#pragma once

#include "base/DateTime.h"
#include "base/ServerApiResponse.h"
#include "store/CacheClasses.h"
#include "store/CatalogueList.h"
#include "store/Record.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct TCategoryFields {
    TTextN<255> Name;
    TTextN<10> Color;
    int Position = 0;
    std::string Description;
    TDateTime DateCreate = 0;
    TDateTime DateUpdate = 0;
};

class TDataCategory : public TRecord<TDataCategory, TCategoryFields> {
public:
    static const TRecordColumns<TCategoryFields>& Columns();
    using TRecord::Assign;

    // Reads a category object ("category_id", "name", "color", "position", "description",
    // "date_create", "date_update"). A bad integer or date rejects it: logged, cleared, false.
    // Otherwise answers Exists (ID <> 0).
    bool Assign(const TJson& aJsonValue);
    // The same members as the terminals get them: every value a string, "category_id" first.
    TJson ToJSON() const;
    // The first cached category with this ID, or a cleared record.
    void GetDataFromCache(int aID);
    // Comparison key: ID, Name, Color, Position, Description joined by "+" (dates left out).
    std::string ValuesToString() const;
    // Updates the row of this ID, or inserts it with this ID. Answers whether the statement ran.
    bool Save();
};

class TListCategories : public TCatalogueList<TDataCategory> {
public:
    using TCatalogueList::TCatalogueList;
    // The first member with this ID, or nullptr.
    TDataCategory* GetCategory(int aID) const { return Find(aID); }
    // Brings `categories` in line with this list (TCatalogueList), row by row. Answers whether every
    // step ran.
    bool Save() const;
};

using TCategoriesCache = TRecordCache<TDataCategory>;

// The current restaurant's cache.
TCategoriesCache& GetCategoriesCache();

// Hands each category to aCategory in the menu's order (position, then id). Throws when the
// statement cannot run.
void ForEachCategoryInOrder(const std::function<void(const TDataCategory&)>& aCategory);
