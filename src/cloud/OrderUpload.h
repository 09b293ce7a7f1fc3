// The order as the cloud receives it ("ORDER=" of the order upload): the order's head, the desk it
// was paid from with every discount, the items with their prices after discount, the EET codes and
// the totals.
#pragma once

#include "base/ServerApiResponse.h"

class TDataOrder;

// Builds the upload document of a stored order: "order", "invoice", "items", "eet", "totals", every
// scalar a JSON string. The items' VAT is brought in line with the catalogue first (UpdateVats).
// aIsOnline: the order is sent live ("LIVE") rather than from the queue ("OFFLINE").
TJson OrderUploadJson(TDataOrder& aOrder, bool aIsOnline);
