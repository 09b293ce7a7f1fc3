/*
 * Collects broadcasts under one lock and hands them over in a batch; text is converted when an
 * item is built, before the lock is taken.
 */
#include "net/BroadcastQueue.h"

#include "base/CodePage.h"

TBroadcastQueueItem::TBroadcastQueueItem(const std::string& aIPAddress, const std::string& aBroadcastMessage,
                                         int64_t aHandle, const std::string& aRestaurant)
    : IPaddress(aIPAddress), BroadcastMessage(Utf8ToAnsi(aBroadcastMessage)), Handle(aHandle),
      Restaurant(aRestaurant) {}

void TBroadcastQueue::Add(TBroadcastQueueItem aItem) {
    std::lock_guard<std::mutex> lock(FMutex);
    FItems.push_back(std::move(aItem));
}

std::vector<TBroadcastQueueItem> TBroadcastQueue::TakeAll() {
    std::lock_guard<std::mutex> lock(FMutex);
    std::vector<TBroadcastQueueItem> items;
    // Swapping moves no items, so Add waits only briefly and the caller sends without the lock.
    items.swap(FItems);
    return items;
}

size_t TBroadcastQueue::Count() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FItems.size();
}
