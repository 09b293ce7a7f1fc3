// State kept once per restaurant (its record, its catalogue caches, its last terminal): one
// instance per hash, created on first use and kept for the life of the process. The instance of
// the current restaurant scope is Current(); an instance guards its own content.
#pragma once

#include "store/RestaurantScope.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

template <class T>
class TPerRestaurant {
public:
    T& Of(const std::string& aHash) {
        std::lock_guard<std::mutex> lock(FMutex);
        std::unique_ptr<T>& slot = FItems[aHash];
        if (!slot) slot = std::make_unique<T>();
        return *slot;
    }
    T& Current() { return Of(TRestaurantScope::CurrentHash()); }
    // Every restaurant that has an instance, with it, in hash order.
    std::vector<std::pair<std::string, T*>> All() {
        std::lock_guard<std::mutex> lock(FMutex);
        std::vector<std::pair<std::string, T*>> all;
        for (auto& [hash, item] : FItems) all.emplace_back(hash, item.get());
        return all;
    }

private:
    std::mutex FMutex;
    std::map<std::string, std::unique_ptr<T>> FItems;
};
