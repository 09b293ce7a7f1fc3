/*
 * Keeps one mutex per upload kind and restaurant, and starts an upload only with that lock held
 * and the cloud reachable.
 */
#include "cloud/UploadLock.h"

#include "base/OnlineState.h"
#include "cloud/ApiClasses.h"
#include "store/PerRestaurant.h"

#include <array>

std::unique_lock<std::mutex> TryUploadLock(TUploadKind aKind) {
    using TLocks = std::array<std::mutex, 4>;
    static TPerRestaurant<TLocks>* const locks = new TPerRestaurant<TLocks>();
    // The enumerator is the array index, so a new TUploadKind needs a larger array.
    return std::unique_lock<std::mutex>(locks->Current()[static_cast<int>(aKind)], std::try_to_lock);
}

std::unique_lock<std::mutex> TRestAPI::BeginUpload(TUploadKind aKind) {
    std::unique_lock<std::mutex> running = TryUploadLock(aKind);
    // Leaving here destroys running, which frees the lock for the next attempt.
    if (!running.owns_lock() || !IsOnline() || !CheckToken()) return {};
    return running;
}
