// Report of a cancelled quantity of an order item. The cancellation has already happened on the
// desk, so its storno row (and the stock movement of goods sent back to stock) is recorded here
// whether or not the cloud can be told; the cloud is told once, not queued.
#include "base/Conversions.h"
#include "base/Regional.h"
#include "base/ServerLog.h"
#include "cloud/ApiClasses.h"
#include "cloud/UploadParsers.h"
#include "store/DBClasses.h"
#include "store/DeskClasses.h"
#include "store/OrdersBase.h"
#include "store/StornoClasses.h"
#include "store/WarehouseClasses.h"

namespace {

// The storno row and, for goods back to stock, the movement of minus the quantity: both or neither.
void RecordStorno(const TDataOrderItem& aOrderItem, int aIDUser, long double aCount, long double aPrice,
                  bool aToWareHouse, TDateTime aNow) {
    TMyConnection* db = GetConnection();
    if (!db) return;
    db->InTransaction([&] {
        TDataStorno storno;
        storno.IDUser = aIDUser;
        storno.IDProduct = aOrderItem.IDProduct;
        storno.Name = aOrderItem.Name.str();
        storno.Price = aPrice;
        storno.Count = aCount;
        storno.ToWareHouse = aToWareHouse;
        storno.CreatedAt = aNow;
        if (!storno.Save()) return false;
        if (!aToWareHouse) return true;
        TDataWarehouse movement;
        movement.IDProduct = aOrderItem.IDProduct;
        movement.Count = -aCount;
        return movement.Save();
    });
}

}  // namespace

bool TRestAPI::StornoOrderItem(const TDataOrderItem& aOrderItem, int aIDUser, long double aCount, long double aPrice,
                               bool aToWareHouse) {
    try {
        const TDateTime now = Now();
        RecordStorno(aOrderItem, aIDUser, aCount, aPrice, aToWareHouse, now);
        if (!CheckToken()) return false;
        TDataDesk desk;
        desk.GetDataOfID(aOrderItem.IDDesk);
        const std::vector<std::string> params = {
            "table=" + desk.Name.str(),
            "user_id=" + std::to_string(aIDUser),
            "product[product_id]=" + std::to_string(aOrderItem.IDProduct),
            "product[price]=" + FloatToStrRegional(aPrice),
            "product[name]=" + aOrderItem.Name.str(),
            "count=" + FloatToStrRegional(aCount),
            "created=" + DateTimeToISOStr(now),
            std::string("to_ware=") + (aToWareHouse ? "1" : "0"),
        };
        TBaseRestAPIResponse response = Call(TypeAPICallMethod::POST, "storno/bar", &params, GetAppVersion());
        TProcessorQuelmarStornoOrderItem parser(response.Content);
        return ApplyTokenRule(parser.ReadAccepted(), parser.Response);
    } catch (const std::exception& e) {
        LogException("", e);
        return false;
    }
}
