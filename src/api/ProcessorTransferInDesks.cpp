#include "api/ProcessorTransferInDesks.h"

#include "api/DeskRequestMembers.h"
#include "base/Conversions.h"
#include "base/DateTime.h"
#include "base/ServerApiConsts.h"
#include "base/ServerLog.h"
#include "base/StackTrace.h"
#include "store/DBClasses.h"
#include "store/DeskClasses.h"
#include "store/OrdersBase.h"
#include "store/ProductsClasses.h"

#include <algorithm>

bool TProcessorTransferInDesks::Execute() {
    TTerminalProcessor::Execute();
    if (!CheckClient()) return false;

    int itemID = 0, targetDeskID = 0, count = 0;
    // A negative count would move pieces the other way and make them out of nothing; a count of 0
    // moves nothing and would leave an empty line on the target.
    if (!IntegerMember(Request, "order_item_id", itemID) || !IntegerMember(Request, "target_desk_id", targetDeskID) ||
        !IntegerMember(Request, "count", count) || count < 1) {
        Response->Add("status", false);
        SetUnknownInputData();
        return false;
    }

    TMyConnection* db = GetConnection();
    if (!db) {
        Response->FailUnknown();
        return false;
    }
    TDataOrderItem source;
    source.GetDataOfID(itemID);
    TDataDesk target;
    target.GetDataOfID(targetDeskID);
    // Only items that stand on a desk move: items of desk 0 belong to paid orders.
    if (!source.Exists || source.IDDesk == 0 || !target.Exists) {
        Response->SetError(ServerApiError_ProductOnDeskNotFound, ServerApiErrorMessage_ProductOnDeskNotFound);
        return false;
    }
    const long double quantity = std::min<long double>(count, source.Count);
    // The pieces keep their confirmation (confirmed ones move first): they were taken from stock and
    // sent to the kitchen on their first desk, and are not again when the target desk is sent.
    const long double confirmed = std::clamp<long double>(source.ClosedCount, 0, quantity);

    // The same product line on the target desk (product, name and price), the first one.
    TDataOrderItem line;
    line.GetDataOfLine(target.ID, source.IDProduct, source.Name, source.Price);
    if (line.Exists && line.ID == source.ID) {
        // Moved onto the desk it stands on: nothing changes.
        Response->Add("status", true);
        return true;
    }
    if (line.Exists) {
        line.Count += quantity;
        line.ClosedCount += confirmed;
    } else {
        line.ClearData();
        line.IDDesk = target.ID;
        line.IDProduct = source.IDProduct;
        line.Name = source.Name.str();
        line.Price = source.Price;
        line.Count = quantity;
        line.ClosedCount = confirmed;
        // A new line is eaten in at its product's VAT; an item without a stored product keeps its own.
        TDataProduct product;
        if (source.GetProductID() != 0) product.GetDataOfID(source.GetProductID());
        line.Vat = product.Exists ? product.GetVat(false) : source.Vat;
        line.VatType = product.Exists ? product.GetVatType(false) : source.VatType.str();
    }
    source.Count -= quantity;
    source.ClosedCount -= confirmed;
    // A closed desk (paid or emptied) that receives pieces is open again, so it is listed with them.
    const bool reopen = IsDateTimeSet(target.Closed);
    if (reopen) target.Closed = 0;

    // Both desks change together or not at all.
    const bool moved = db->InTransaction([&] {
        if (reopen && !target.Save()) return false;
        if (!line.Save()) return false;
        if (source.Count <= 0) return source.Delete();
        return source.Save();
    });
    if (!moved) {
        Response->FailUnknown();
        SaveErrorLog(StackTrace() + ". TransferInDesks: the item " + std::to_string(itemID) +
                     " could not be moved to the desk " + std::to_string(targetDeskID));
        return false;
    }
    Response->Add("status", true);
    return true;
}
