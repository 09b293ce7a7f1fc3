// A catalogue list as the cloud sends it (categories, products) and how it replaces the rows of its
// table: members whose comparison key (ValuesToString) differs from their stored row's, and new
// ones, are saved, in the list's order; stored rows the list lacks are deleted; unchanged rows are
// left alone.
#pragma once

#include "base/ServerLog.h"
#include "store/DataClasses.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

template <class T>
class TCatalogueList {
public:
    TCatalogueList() = default;
    explicit TCatalogueList(std::vector<std::unique_ptr<T>> aItems) : Items(std::move(aItems)) {}

    void Add(std::unique_ptr<T> aRecord) { Items.push_back(std::move(aRecord)); }
    size_t Count() const { return Items.size(); }

    std::vector<std::unique_ptr<T>> Items;

protected:
    // The first member with this ID, or nullptr.
    T* Find(int aID) const {
        for (const auto& item : Items)
            if (item->ID == aID) return item.get();
        return nullptr;
    }

    // Brings the table in line with this list; aStoredSQL selects the stored rows. With
    // aOneTransaction the writes are one transaction (one commit for a whole catalogue); should a
    // row fail there, the transaction is undone and the rows are written one by one, so the rows
    // before and after the failing one are stored all the same. A failure to read the stored rows is
    // logged under aContext. Answers whether every step ran.
    bool SaveOver(const std::string& aStoredSQL, bool aOneTransaction, const char* aContext) const {
        std::vector<std::unique_ptr<T>> stored;
        try {
            stored = ReadRecords<T>(aStoredSQL);
        } catch (const std::exception& e) {
            LogException(aContext, e);
            return false;
        }
        std::unordered_map<int, const T*> storedById;
        for (const auto& old : stored) storedById.emplace(old->ID, old.get());
        std::vector<T*> changed;
        std::unordered_set<int> listed;
        for (const auto& item : Items) {
            listed.insert(item->ID);
            auto old = storedById.find(item->ID);
            if (old != storedById.end() && old->second->ValuesToString() == item->ValuesToString()) continue;
            changed.push_back(item.get());
        }
        std::vector<T*> missing;
        for (const auto& old : stored)
            if (!listed.count(old->ID)) missing.push_back(old.get());

        auto merge = [&] {
            bool ok = true;
            for (T* item : changed) ok = item->Save() && ok;
            for (T* old : missing) ok = old->Delete() && ok;
            return ok;
        };
        if (!aOneTransaction || (changed.empty() && missing.empty())) return merge();
        TMyConnection* db = GetConnection();
        if (db && db->InTransaction(merge)) return true;
        return merge();
    }
};
