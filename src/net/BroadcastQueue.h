// Broadcasts waiting for the broadcast timer: each is one compact JSON object that a request's
// response carried, to be sent to every other terminal of the same restaurant. Appended from any
// thread, drained by the timer; one lock guards the list.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct TBroadcastQueueItem {
    // aBroadcastMessage is UTF-8; the item keeps it in the terminals' code page (Windows-1250).
    TBroadcastQueueItem(const std::string& aIPAddress, const std::string& aBroadcastMessage, int64_t aHandle,
                        const std::string& aRestaurant = "");

    std::string IPaddress;         // the requester's address: terminals there do not receive it
    std::string BroadcastMessage;  // Windows-1250
    int64_t Handle;                // the requesting connection; kept, not used for sending
    std::string Restaurant;        // the hash of the request's restaurant; empty when unknown
};

class TBroadcastQueue {
public:
    void Add(TBroadcastQueueItem aItem);
    // Every waiting item, oldest first; the queue is empty afterwards.
    std::vector<TBroadcastQueueItem> TakeAll();
    size_t Count() const;

private:
    mutable std::mutex FMutex;
    std::vector<TBroadcastQueueItem> FItems;
};
