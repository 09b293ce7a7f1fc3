// The categories module: a slot for a prepared categories answer. The category list is read from
// the database on every request; nothing fills the slot yet.
#pragma once

#include <mutex>
#include <string>

class TDataModuleCategories {
  public:
    std::string GetCache() const;
    void SetCache(const std::string& aCache);
    void ClearCache();

  private:
    mutable std::mutex FMutex;
    std::string FCache;
};

// Created on first use (at start-up).
TDataModuleCategories& GetDataModuleCategories();
