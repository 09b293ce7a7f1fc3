/*
 * Guards one string with a mutex; GetCache returns a copy made under the lock, so a later SetCache
 * cannot change what a caller holds.
 */
#include "api/CategoriesCacheModule.h"

std::string TDataModuleCategories::GetCache() const {
    std::lock_guard lock(FMutex);
    return FCache;
}

void TDataModuleCategories::SetCache(const std::string& aCache) {
    std::lock_guard lock(FMutex);
    FCache = aCache;
}

void TDataModuleCategories::ClearCache() {
    std::lock_guard lock(FMutex);
    FCache.clear();
}

TDataModuleCategories& GetDataModuleCategories() {
    static TDataModuleCategories module;
    return module;
}
