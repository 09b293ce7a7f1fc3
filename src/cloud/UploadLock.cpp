#include "cloud/UploadLock.h"

std::unique_lock<std::mutex> TryUploadLock(TUploadKind aKind) {
    static std::mutex locks[4];
    return std::unique_lock<std::mutex>(locks[static_cast<int>(aKind)], std::try_to_lock);
}
