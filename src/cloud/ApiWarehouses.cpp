// Upload of the stock movements: the sum per product, at most 20 products a call; the movements
// of the products the answer names are deleted by the answer's parser.
#include "cloud/ApiClasses.h"
#include "cloud/ApiReport.h"
#include "cloud/UploadLock.h"
#include "cloud/UploadParsers.h"
#include "host/OnlineState.h"
#include "store/DBClasses.h"

bool TRestAPI::SendWarehouses() {
    try {
        auto running = TryUploadLock(TUploadKind::Warehouses);
        if (!running.owns_lock()) return false;
        if (!IsOnline() || !CheckToken()) return false;
        TMyConnection* db = GetConnection();
        if (!db) return false;
        std::vector<std::string> params;
        {
            auto rows = db->Query("SELECT `id_product`, SUM(`count`) FROM `warehouse` WHERE `id_product` <> '0' "
                                  "GROUP BY `id_product` LIMIT 20");
            for (; !rows->Eof(); rows->Next())
                params.push_back("products[" + rows->Field(0).AsString() + "]=" + rows->Field(1).AsString());
        }
        if (params.empty()) return false;
        TBaseRestAPIResponse response =
            Call(TypeAPICallMethod::POST, "warehouse/decrease-stock", &params, GetAppVersion());
        TProcessorQuelmarWarehouse parser(response.Content);
        return ApplyTokenRule(!response.Content.empty() && parser.Execute() && parser.Response.Status,
                              parser.Response.NewToken);
    } catch (const std::exception& e) {
        ReportApiError(e);
        return false;
    }
}
