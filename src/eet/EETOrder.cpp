// An order registered with EET: the sale taken from the order and the process-wide restaurant.
#include "eet/EETOrder.h"

#include "eet/EETClasses.h"

#include "base/DateTime.h"
#include "store/OrdersClasses.h"
#include "store/RestaurantClasses.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <set>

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

namespace {

// The orders whose registration runs now, by UUID: the payment's and the upload's registration of
// one order would each send the sale.
std::mutex RegistrationsMutex;
std::condition_variable RegistrationEnded;
std::set<std::string> Registrations;

// One order's registration, held until its outcome is stored.
class TRegistration {
  public:
    TRegistration() = default;
    TRegistration(const TRegistration&) = delete;
    TRegistration& operator=(const TRegistration&) = delete;
    ~TRegistration() {
        if (FUUID.empty()) return;
        {
            std::lock_guard<std::mutex> lock(RegistrationsMutex);
            Registrations.erase(FUUID);
        }
        RegistrationEnded.notify_all();
    }
    // Waits while another registration of the order runs; answers whether it did.
    bool Claim(const std::string& aUUID) {
        if (aUUID.empty()) return false;
        std::unique_lock<std::mutex> lock(RegistrationsMutex);
        bool waited = false;
        while (Registrations.count(aUUID) != 0) {
            waited = true;
            RegistrationEnded.wait(lock);
        }
        Registrations.insert(aUUID);
        FUUID = aUUID;
        return waited;
    }

  private:
    std::string FUUID;
};

// Reads the order again, keeping the sale's type for this sending (the caller's, not yet stored).
void ReadAgain(TDataOrder& aOrder) {
    const auto syncType = aOrder.SyncType;
    aOrder.GetDataOfID(aOrder.ID);
    aOrder.SyncType = syncType;
}

}  // namespace

void SyncToEET(TDataOrder& aOrder, std::string& aErrorMessage, const TNetworkWait& aSending) {
    aErrorMessage.clear();
    if (!aOrder.CanSyncToEET() || aOrder.IsSyncedInEET() || !aOrder.EETEnabled) return;
    TRegistration registration;
    TDataEET eet;
    bool confirmed = false;
    bool registeredMeanwhile = false;
    std::exception_ptr failure;
    const auto send = [&] {
        try {
            // After another registration of the order, what it stored counts.
            if (registration.Claim(aOrder.UUID)) {
                ReadAgain(aOrder);
                registeredMeanwhile = aOrder.IsSyncedInEET();
                if (registeredMeanwhile) return;
            }
            confirmed = eet.SendOrder(aOrder, aErrorMessage);
        } catch (...) {
            failure = std::current_exception();
        }
    };
    if (aSending) {
        aSending(send);
        ReadAgain(aOrder);
    } else {
        send();
    }
    if (registeredMeanwhile) {
        aErrorMessage = aOrder.EETMessage;
        return;
    }
    if (failure) {
        // Missing or broken trusted authorities raise after the codes are computed: an order
        // without codes keeps them, for the receipt shows them.
        if (eet.PKP.empty() || (!aOrder.PKP.empty() && !aOrder.BKP.empty())) std::rethrow_exception(failure);
        aOrder.PKP = eet.PKP;
        aOrder.BKP = eet.BKP;
        aOrder.SyncType = SyncType_Offline;
        aOrder.Save();
        std::rethrow_exception(failure);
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
