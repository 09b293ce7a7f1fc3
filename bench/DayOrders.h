// A day's business in a restaurant file: paid orders, each with its items (moved off their desk,
// as payment leaves them), already uploaded (only their size weighs on the lookups) or waiting for
// the upload (a backlog for the cloud).
#pragma once

#include <string>

namespace bench {

// Adds aOrders paid orders of aItemsPerOrder items each to the restaurant database aFile in one
// transaction (the server may be running on it), uploaded or not; throws when a statement fails.
void AddPaidOrders(const std::string& aFile, int aOrders, int aItemsPerOrder, bool aUploaded = true);

// How many orders of the file wait for the upload.
long PendingOrders(const std::string& aFile);

}  // namespace bench
