// Upload of the open desks: every open desk that holds items, with its items; an empty form tells
// the cloud that no desk is open. Amounts go in the general form with the decimal comma, as in
// every upload.
#include "base/OnlineState.h"
#include "base/Regional.h"
#include "cloud/ApiClasses.h"
#include "cloud/ApiReport.h"
#include "cloud/UploadParsers.h"
#include "store/DBClasses.h"

namespace {

const char* const OpenedDesksQuery =
    "SELECT d.`id` AS id, d.`name` AS name, d.`created_at` AS created_at, d.`created_by` AS created_by, "
    "(SELECT IFNULL(ROUND(SUM(i.`price` * i.`count` - i.`real_discount`), 2), 0) FROM `orders_items` i "
    "WHERE i.`id_desk` = d.`id`) - "
    "(SELECT IFNULL(ROUND(SUM(s.`real_discount`), 2), 0) FROM `discounts` s WHERE s.`id_desk` = d.`id`) AS sum, "
    "(SELECT SUM(i.`count`) FROM `orders_items` i WHERE i.`id_desk` = d.`id`) AS products_count, "
    "(SELECT IFNULL(ROUND(SUM(i.`real_discount`), 2), 0) FROM `orders_items` i WHERE i.`id_desk` = d.`id`) + "
    "(SELECT IFNULL(ROUND(SUM(s.`real_discount`), 2), 0) FROM `discounts` s WHERE s.`id_desk` = d.`id`) "
    "AS discounts, "
    "(SELECT IFNULL(ROUND(SUM(s.`real_discount`), 2), 0) FROM `discounts` s WHERE s.`id_desk` = d.`id`) "
    "AS discounts_only_table "
    "FROM `desks` d WHERE (d.`closed` < '1900-01-01' OR d.`startup` = 1) "
    "AND (SELECT IFNULL(SUM(i.`count`), 0) FROM `orders_items` i WHERE i.`id_desk` = d.`id`) > 0 "
    "ORDER BY d.`id`";

// The form fields of the open desks and their items.
std::vector<std::string> OpenedDesksForm(TMyConnection& aDb) {
    // The desks first: the items are read once the desk query has ended.
    std::vector<std::pair<std::string, std::vector<std::string>>> desks;
    {
        auto rows = aDb.Query(OpenedDesksQuery);
        for (; !rows->Eof(); rows->Next()) {
            const std::string id = rows->FieldByName("id").AsString();
            const std::string d = "desk[" + id + "]";
            auto amount = [&](const char* aName) {
                return FloatToStrRegional(rows->FieldByName(aName).AsFloat());
            };
            auto text = [&](const char* aName) { return rows->FieldByName(aName).AsString(); };
            const std::vector<std::string> fields = {
                d + "[sum]=" + amount("sum"),
                d + "[products_count]=" + amount("products_count"),
                d + "[name]=" + text("name"),
                d + "[created_at]=" + text("created_at"),
                d + "[created_by]=" + text("created_by"),
                d + "[discounts]=" + amount("discounts"),
                d + "[discounts_only_table]=" + amount("discounts_only_table"),
            };
            desks.emplace_back(id, std::move(fields));
        }
    }
    std::vector<std::string> form;
    for (auto& [id, fields] : desks) {
        form.insert(form.end(), fields.begin(), fields.end());
        auto items = aDb.Query("SELECT `id`, `id_product`, `name`, `price`, `count`, `real_discount` "
                               "FROM `orders_items` WHERE `id_desk` = ? ORDER BY `id`",
                               {std::stoll(id)});
        for (; !items->Eof(); items->Next()) {
            const std::string p = "desk[" + id + "][products][" + items->Field(0).AsString() + "]";
            auto amount = [&](int aColumn) { return FloatToStrRegional(items->Field(aColumn).AsFloat()); };
            form.push_back(p + "[product_id]=" + items->Field(1).AsString());
            form.push_back(p + "[name]=" + items->Field(2).AsString());
            form.push_back(p + "[price]=" + amount(3));
            form.push_back(p + "[count]=" + amount(4));
            form.push_back(p + "[discount_real]=" + amount(5));
        }
    }
    return form;
}

}  // namespace

void TRestAPI::SendOpenedTables() {
    try {
        if (!IsOnline() || !CheckToken()) return;
        TMyConnection* db = GetConnection();
        if (!db) return;
        const std::vector<std::string> params = OpenedDesksForm(*db);
        TBaseRestAPIResponse response = Call(TypeAPICallMethod::POST, "tables/bar", &params, GetAppVersion());
        TProcessorCloseNewOrders parser(response.Content);
        ApplyTokenRule(!response.Content.empty() && parser.Execute() && parser.Response.Status,
                       parser.Response);
    } catch (const std::exception& e) {
        ReportApiError(e);
    }
}
