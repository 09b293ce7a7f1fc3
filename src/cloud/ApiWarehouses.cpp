// Upload of the stock movements: the sum per product, at most 20 products a call. The sums and the
// newest row of each product are read in one statement; once the cloud has taken a product, exactly
// the rows that were read are deleted, in one transaction right after the answer. Movements recorded
// while the post is in flight stay for the next upload. A server stopped after the cloud took the
// post and before the deletion reports those movements again: that window is the post itself.
#include "base/Regional.h"
#include "cloud/ApiClasses.h"
#include "cloud/ApiReport.h"
#include "cloud/UploadLock.h"
#include "cloud/UploadParsers.h"

#include "store/WarehouseClasses.h"

#include <map>

bool TRestAPI::SendWarehouses() {
    try {
        auto running = BeginUpload(TUploadKind::Warehouses);
        if (!running.owns_lock()) return false;
        std::vector<std::string> params;
        std::map<int, long long> lastRead;  // per product, the newest row the sum holds
        for (const TStockSum& sum : TDataWarehouse::ReadSums(20)) {
            params.push_back("products[" + sum.ProductText + "]=" + FloatToStrRegional(sum.Count));
            lastRead[sum.IDProduct] = sum.LastID;
        }
        if (params.empty()) return false;
        TBaseRestAPIResponse response =
            Call(TypeAPICallMethod::POST, "warehouse/decrease-stock", &params, GetAppVersion());
        TProcessorQuelmarWarehouse parser(response.Content);
        const bool accepted = parser.ReadAccepted();
        if (accepted) {
            std::map<int, long long> taken;
            for (int product : parser.Accepted)
                if (auto read = lastRead.find(product); read != lastRead.end()) taken.insert(*read);
            TDataWarehouse::DeleteReported(taken);
        }
        return ApplyTokenRule(accepted, parser.Response.NewToken);
    } catch (const std::exception& e) {
        ReportApiError(e);
        return false;
    }
}
