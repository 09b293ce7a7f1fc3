// In-memory copies of catalogue lists, kept for at most a minute after each fill.
#pragma once

#include "base/DateTime.h"
#include "store/DataClasses.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TCache {
public:
    virtual ~TCache() = default;

    // Empties the list and forgets the fill time.
    void Clear();
    // Never filled (or cleared since).
    bool IsEmpty() const;
    // Filled less than a minute ago and not marked expired.
    bool IsReady() const;
    void SetExpired();
    bool IsExpired() const;
    TDateTime Timer() const;
    size_t Count() const;

    // Replaces the content by copies of aData's records and marks the cache fresh.
    template <class T>
    void Save(const std::vector<std::unique_ptr<T>>& aData) {
        std::vector<const TData*> records;
        for (const auto& record : aData) records.push_back(record.get());
        SaveRecords(records);
    }

    // "+" and the comparison key of each cached record, in order.
    std::string CheckSum() const;
    // Refreshes the list unless it is ready; aHardDownload marks it expired first. When the content
    // changed, the catalogue view is asked to refresh. Never throws.
    void Download(bool aHardDownload);

    // Downloads the list when it is empty, clears aTarget and copies into it the first cached record
    // that aMatch accepts; false when none does.
    bool LookUp(TData& aTarget, const std::function<bool(const TData&)>& aMatch);

protected:
    // The comparison key of one cached record.
    virtual std::string RecordKey(const TData& aRecord) const = 0;
    // Which view a changed content refreshes ("categories", "products").
    virtual std::string ViewName() const = 0;

private:
    void SaveRecords(const std::vector<const TData*>& aRecords);

    mutable std::recursive_mutex FMutex;
    std::vector<std::unique_ptr<TData>> FItems;
    bool FExpired = false;
    TDateTime FTimer = 0;
};

// The cache of the catalogue records of class T, compared by their ValuesToString; the view it
// refreshes is named as T's table ("categories", "products").
template <class T>
class TRecordCache : public TCache {
protected:
    std::string RecordKey(const TData& aRecord) const override {
        const auto* record = dynamic_cast<const T*>(&aRecord);
        return record ? record->ValuesToString() : std::string();
    }
    std::string ViewName() const override { return T::Columns().Table(); }
};

// Called with the view's name ("categories", "products") when a cache download changed the
// cached content; the main window registers itself here.
void SetCatalogueViewRefresh(std::function<void(const std::string&)> aRefresh);
