/*
 * Holds one immutable record per restaurant, each in a slot with its own mutex. GetRestaurant
 * shares the pointer, so a caller keeps its snapshot while LoadRestaurant or SetRestaurant builds
 * another record and swaps it in.
 */
#include "store/RestaurantClasses.h"

#include "store/PerRestaurant.h"

#include <mutex>

namespace {

struct TRestaurantSlot {
    std::mutex Mutex;
    std::shared_ptr<const TDataRestaurant> Record = std::make_shared<TDataRestaurant>();
};

TPerRestaurant<TRestaurantSlot>& Slots() {
    // Allocated once and never deleted, so a thread still running during static destruction finds
    // the slots intact.
    static TPerRestaurant<TRestaurantSlot>* const restaurantSlots = new TPerRestaurant<TRestaurantSlot>();
    return *restaurantSlots;
}

}  // namespace

std::shared_ptr<const TDataRestaurant> GetRestaurant() {
    TRestaurantSlot& slot = Slots().Current();
    std::lock_guard<std::mutex> lock(slot.Mutex);
    return slot.Record;
}

bool LoadRestaurant(const std::string& aApiAppKey, bool aAgain) {
    TRestaurantSlot& slot = Slots().Current();
    auto record = std::make_shared<TDataRestaurant>();
    {
        std::lock_guard<std::mutex> lock(slot.Mutex);
        if (!aAgain && slot.Record->LastApiAppKey == aApiAppKey) return false;
        // Assign leaves LastApiAppKey out, so the new record lacks the slot's key and
        // GetDataFromClient queries even when aAgain repeats that key.
        record->Assign(static_cast<const TBaseDataRestaurant&>(*slot.Record));
    }
    // The query runs without the slot's lock: a reader inside a transaction never waits for it.
    if (!record->GetDataFromClient(aApiAppKey)) return false;
    std::lock_guard<std::mutex> lock(slot.Mutex);
    slot.Record = std::move(record);
    return true;
}

void SetRestaurant(const TDataRestaurant& aRecord) {
    auto record = std::make_shared<TDataRestaurant>(aRecord);
    TRestaurantSlot& slot = Slots().Current();
    std::lock_guard<std::mutex> lock(slot.Mutex);
    slot.Record = std::move(record);
}
