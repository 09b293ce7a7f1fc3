// One upload of a kind at a time per restaurant. The upload timer (window thread) and the
// synchronisation run (its own thread) may start the same upload at once; both would select the
// same rows and send them twice. The one that finds its kind running leaves the work to it: what
// it did not send, the next upload sends.
#pragma once

#include <mutex>

enum class TUploadKind { Warehouses, Orders, Closures, Timeline };

// Owns the lock when no upload of aKind is running for the current scope's restaurant.
std::unique_lock<std::mutex> TryUploadLock(TUploadKind aKind);
