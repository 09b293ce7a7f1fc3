// An order registered with EET: the sale taken from the order and the process-wide restaurant.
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

void TDataOrder::SyncToEET(std::string& aErrorMessage) {
    aErrorMessage.clear();
    if (!CanSyncToEET() || IsSyncedInEET() || !EETEnabled) return;
    TDataEET eet;
    bool confirmed = false;
    try {
        confirmed = eet.SendOrder(*this, aErrorMessage);
    } catch (...) {
        // Missing or broken trusted authorities raise after the codes are computed: an order
        // without codes keeps them, for the receipt shows them.
        if (eet.PKP.empty() || (!PKP.empty() && !BKP.empty())) throw;
        PKP = eet.PKP;
        BKP = eet.BKP;
        SyncType = SyncType_Offline;
        Save();
        throw;
    }
    TEETOrderFields fields{FIK, PKP, BKP, EETMessage, EETSynced};
    ApplyEETSending(fields, eet, confirmed, aErrorMessage, Now());
    FIK = fields.FIK;
    PKP = fields.PKP;
    BKP = fields.BKP;
    EETMessage = fields.EETMessage;
    EETSynced = fields.EETSynced;
    // A sale EET did not confirm is stored "OFFLINE" in the same write as its outcome.
    if (!IsSyncedInEET()) SyncType = SyncType_Offline;
    Save();
}
