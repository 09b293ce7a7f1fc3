// Upload of the open desks: every open desk that holds items, with its items; an empty form tells
// the cloud that no desk is open.
#include "cloud/ApiClasses.h"
#include "cloud/ApiReport.h"
#include "cloud/UploadParsers.h"
#include "host/OnlineState.h"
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
            std::vector<std::string> fields;
            for (const char* name : {"sum", "products_count", "name", "created_at", "created_by", "discounts",
                                     "discounts_only_table"})
                fields.push_back(d + "[" + name + "]=" + rows->FieldByName(name).AsString());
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
            static const char* const Names[] = {"product_id", "name", "price", "count", "discount_real"};
            for (int c = 0; c < 5; ++c) form.push_back(p + "[" + Names[c] + "]=" + items->Field(c + 1).AsString());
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
