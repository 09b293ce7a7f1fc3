/*
 * Keeps clones of records with the time they were stored, and answers lookups from those clones.
 * Saving sets the fill time by which IsEmpty and IsReady judge the list. The mutex of each cache
 * is recursive because SaveRecords calls Clear while holding it. The refresh handler is shared by
 * every cache and has a mutex of its own.
 */
#include "store/CacheClasses.h"

#include "base/Conversions.h"

namespace {

std::mutex& RefreshMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void(const std::string&)>& RefreshHandler() {
    static std::function<void(const std::string&)> handler;
    return handler;
}

}  // namespace

void SetCatalogueViewRefresh(std::function<void(const std::string&)> aRefresh) {
    std::lock_guard lock(RefreshMutex());
    RefreshHandler() = std::move(aRefresh);
}

void TCache::Clear() {
    std::lock_guard lock(FMutex);
    FItems.clear();
    FTimer = 0;
}

// Judged by the fill time, not the item count: a saved list of zero records is not empty, so
// LookUp does not download for it.
bool TCache::IsEmpty() const {
    std::lock_guard lock(FMutex);
    return FTimer == 0;
}

bool TCache::IsReady() const {
    std::lock_guard lock(FMutex);
    if (FExpired || FTimer == 0) return false;
    try {
        return Now() - FTimer < GetTimeMinute(1);
    } catch (const std::exception&) {
        return false;
    }
}

void TCache::SetExpired() {
    std::lock_guard lock(FMutex);
    FExpired = true;
}

bool TCache::IsExpired() const {
    std::lock_guard lock(FMutex);
    return FExpired;
}

TDateTime TCache::Timer() const {
    std::lock_guard lock(FMutex);
    return FTimer;
}

size_t TCache::Count() const {
    std::lock_guard lock(FMutex);
    return FItems.size();
}

void TCache::SaveRecords(const std::vector<const TData*>& aRecords) {
    std::lock_guard lock(FMutex);
    // Clear resets the fill time and the last line sets it again, so a clone that throws leaves
    // the cache counting as never filled.
    Clear();
    for (const TData* record : aRecords)
        if (record) FItems.push_back(record->Clone());
    FExpired = false;
    FTimer = Now();
}

std::string TCache::CheckSum() const {
    std::lock_guard lock(FMutex);
    std::string sum;
    // Order counts: the keys "1+A" and "2+B" give "+1+A+2+B", and swapped records give a different
    // text.
    for (const auto& record : FItems) sum += "+" + RecordKey(*record);
    return sum;
}

void TCache::Download(bool aHardDownload) {
    try {
        if (IsReady()) return;
        if (aHardDownload) SetExpired();
        std::string before = CheckSum();
        // The server has no source for these lists of its own: the catalogue reaches it through the
        // synchronisation run into the database, so the list stays as it is here.
        std::string after = CheckSum();
        if (before != after) {
            std::function<void(const std::string&)> refresh;
            {
                // Copied under the lock but called after its release: a handler that calls
                // SetCatalogueViewRefresh would otherwise deadlock on this non-recursive mutex.
                std::lock_guard lock(RefreshMutex());
                refresh = RefreshHandler();
            }
            if (refresh) refresh(ViewName());
        }
    } catch (...) {
    }
}

bool TCache::LookUp(TData& aTarget, const std::function<bool(const TData&)>& aMatch) {
    if (IsEmpty()) Download(false);
    aTarget.ClearData();
    // Held while aMatch runs inside the loop over FItems, so aMatch must not clear or save this
    // cache.
    std::lock_guard lock(FMutex);
    for (const auto& record : FItems) {
        if (aMatch(*record)) {
            aTarget.Assign(*record);
            return true;
        }
    }
    return false;
}
