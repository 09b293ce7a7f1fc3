// An order's registration with EET.
#pragma once

#include <string>

class TDataOrder;

// Registers the order with EET when it may be registered (CanSyncToEET) and is not yet: a
// confirmation stores the FIK and the time; the codes of the first attempt stay; the error text
// (empty on success, also into aErrorMessage) is kept; then the order is saved. A missing
// certificate or a signer failure raises before anything is saved.
void SyncToEET(TDataOrder& aOrder, std::string& aErrorMessage);
