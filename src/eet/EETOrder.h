// An order's registration with EET.
#pragma once

#include <functional>
#include <string>

class TDataOrder;

// Runs a call that waits on the network: a terminal request runs it with its lock released.
using TNetworkWait = std::function<void(const std::function<void()>&)>;

// Registers the order with EET when it may be registered (CanSyncToEET) and is not yet: a
// confirmation stores the FIK and the time; the codes of the first attempt stay; the error text
// (empty on success, also into aErrorMessage) is kept; then the order is saved. A missing
// certificate or a signer failure raises before anything is saved.
// With aSending the sending runs through it, and the order is read again before its outcome is
// written, so that what was stored to the order meanwhile (a till closing) stays.
void SyncToEET(TDataOrder& aOrder, std::string& aErrorMessage, const TNetworkWait& aSending = {});
