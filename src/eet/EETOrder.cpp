// An order registered with EET: the sale taken from the order and the process-wide restaurant.
#include "eet/EETOrder.h"

#include "eet/EETClasses.h"

#include "base/DateTime.h"
#include "store/OrdersClasses.h"
#include "store/RestaurantClasses.h"

bool TDataEET::SendOrder(TDataOrder& aOrder, std::string& aErrorMessage) {
    aErrorMessage.clear();
    TEETSale sale;
    FillEETSaleFromRestaurant(sale, *GetRestaurant());
    sale.Number = aOrder.Number;
    sale.CreatedAt = aOrder.CreatedAt;
    sale.IsOnline = aOrder.IsOnline();
    sale.Total = aOrder.GetRealPrice();
    if (sale.IsPayer) sale.Vats = *aOrder.GenerateVatsData();
    return SendSale(sale, aErrorMessage);
}

void SyncToEET(TDataOrder& aOrder, std::string& aErrorMessage) {
    aErrorMessage.clear();
    if (!aOrder.CanSyncToEET() || aOrder.IsSyncedInEET() || !aOrder.EETEnabled) return;
    TDataEET eet;
    bool confirmed = false;
    try {
        confirmed = eet.SendOrder(aOrder, aErrorMessage);
    } catch (...) {
        // Missing or broken trusted authorities raise after the codes are computed: an order
        // without codes keeps them, for the receipt shows them.
        if (eet.PKP.empty() || (!aOrder.PKP.empty() && !aOrder.BKP.empty())) throw;
        aOrder.PKP = eet.PKP;
        aOrder.BKP = eet.BKP;
        aOrder.SyncType = SyncType_Offline;
        aOrder.Save();
        throw;
    }
    TEETOrderFields fields{aOrder.FIK, aOrder.PKP, aOrder.BKP, aOrder.EETMessage, aOrder.EETSynced};
    ApplyEETSending(fields, eet, confirmed, aErrorMessage, Now());
    aOrder.FIK = fields.FIK;
    aOrder.PKP = fields.PKP;
    aOrder.BKP = fields.BKP;
    aOrder.EETMessage = fields.EETMessage;
    aOrder.EETSynced = fields.EETSynced;
    // A sale EET did not confirm is stored "OFFLINE" in the same write as its outcome.
    if (!aOrder.IsSyncedInEET()) aOrder.SyncType = SyncType_Offline;
    aOrder.Save();
}
