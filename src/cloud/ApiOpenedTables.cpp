// Upload of the open desks: every open desk that holds items, with its items; an empty form tells
// the cloud that no desk is open. Amounts go in the general form with the decimal comma, as in
// every upload.
#include "base/OnlineState.h"
#include "base/Regional.h"
#include "cloud/ApiClasses.h"
#include "cloud/ApiReport.h"
#include "cloud/UploadParsers.h"
#include "store/DeskClasses.h"

namespace {

std::string DeskFormAmount(long double aValue) { return FloatToStrRegional(aValue); }

// The form fields of the open desks and their items.
std::vector<std::string> OpenedDesksForm() {
    std::vector<std::string> form;
    for (const TOpenDeskSums& desk : ReadOpenDesksWithItems()) {
        const std::string d = "desk[" + desk.ID + "]";
        form.push_back(d + "[sum]=" + DeskFormAmount(desk.Sum));
        form.push_back(d + "[products_count]=" + DeskFormAmount(desk.ProductsCount));
        form.push_back(d + "[name]=" + desk.Name);
        form.push_back(d + "[created_at]=" + desk.CreatedAt);
        form.push_back(d + "[created_by]=" + desk.CreatedBy);
        form.push_back(d + "[discounts]=" + DeskFormAmount(desk.Discounts));
        form.push_back(d + "[discounts_only_table]=" + DeskFormAmount(desk.DiscountsOnlyTable));
        for (const TOpenDeskLine& line : ReadOpenDeskLines(std::stoll(desk.ID))) {
            const std::string p = d + "[products][" + line.ID + "]";
            form.push_back(p + "[product_id]=" + line.IDProduct);
            form.push_back(p + "[name]=" + line.Name);
            form.push_back(p + "[price]=" + DeskFormAmount(line.Price));
            form.push_back(p + "[count]=" + DeskFormAmount(line.Count));
            form.push_back(p + "[discount_real]=" + DeskFormAmount(line.RealDiscount));
        }
    }
    return form;
}

}  // namespace

void TRestAPI::SendOpenedTables() {
    try {
        if (!IsOnline() || !CheckToken()) return;
        const std::vector<std::string> params = OpenedDesksForm();
        TBaseRestAPIResponse response = Call(TypeAPICallMethod::POST, "tables/bar", &params, GetAppVersion());
        TProcessorCloseNewOrders parser(response.Content);
        ApplyTokenRule(parser.ReadAccepted(), parser.Response);
    } catch (const std::exception& e) {
        ReportApiError(e);
    }
}
