// A day's business in a restaurant file: paid orders, each with its items (moved off their desk,
// as payment leaves them), already uploaded, so that only their size weighs on the lookups.
#pragma once

#include <string>

namespace bench {

// Adds aOrders paid orders of aItemsPerOrder items each to the restaurant database aFile in one
// transaction (the server may be running on it); throws when a statement fails.
void AddPaidOrders(const std::string& aFile, int aOrders, int aItemsPerOrder);

}  // namespace bench
