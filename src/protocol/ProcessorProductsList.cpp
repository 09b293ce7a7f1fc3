/*
 * Answers a terminal with the product list, optionally narrowed to one category. After the base
 * class has read the request and the client has passed the check, one query joins products with
 * their category colour, and each row becomes an object with short keys in the "products" array.
 * An exception on the way is turned into an error response and logged with a stack trace.
 */
#include "protocol/ProcessorProductsList.h"

#include "host/ServerLog.h"
#include "platform/StackTrace.h"
#include "protocol/JsonValues.h"
#include "protocol/ServerApiConsts.h"
#include "store/CategoriesClasses.h"
#include "store/Conversions.h"
#include "store/DBClasses.h"
#include "store/ProductsClasses.h"

bool TProcessorProductsList::Execute() {
    TTerminalProcessor::Execute();
    ReadRequest();
    if (!CheckClient()) return false;
    try {
        // Only an existing category narrows the list; any other "category_id" lists everything.
        TDataCategory category;
        if (Request.contains("category_id")) {
            std::string id = JsonValueText(Request["category_id"]);
            // A text that is no integer skips the lookup, so category.Exists decides below whether
            // the filter applies.
            if (GetStrIsInt(id)) category.GetDataOfID(StrToInt(id));
        }
        // The LEFT JOIN keeps products whose category row is missing; an inner join would drop
        // them from the list.
        std::string sql = "SELECT `products`.*, `categories`.`color` FROM `products` LEFT JOIN `categories` "
                          "ON `products`.`id_category`=`categories`.`id` ";
        TSQLParams params;
        if (category.Exists) {
            sql += "WHERE `id_category`=? ";
            // Bound to the "?" added just above; both must stay under the same condition.
            params.emplace_back(category.ID);
        }
        sql += "ORDER BY `products`.`position` ASC, `products`.`id` ASC";

        TMyConnection* db = &Connection();
        TServerApiResponseArray products;
        auto rows = db->Query(sql, params);
        for (; !rows->Eof(); rows->Next()) {
            TDataProduct product;
            product.GetDataOfRow(*rows);
            TServerApiResponseObject item;
            item.Add("pi", product.ID);
            item.Add("ci", product.IDCategory);
            // The colour comes from the joined category, so it is read from the row and not from
            // the product.
            item.Add("cc", rows->FieldByName("color").AsString());
            item.Add("n", product.Name);
            item.Add("position", product.Position);
            item.AddFloat("pn", product.PriceNormal);
            item.AddFloat("pd", product.PriceReduced);
            item.AddFloat("hpn", product.HalfPriceNormal);
            item.AddFloat("hpd", product.HalfPriceReduced);
            item.Add("vn", product.VatNormal);
            item.Add("vt", product.VatTakeAway);
            item.Add("tc_ap", product.OnTableClose);
            item.Add("plu", product.Plu);
            item.Add("ean", product.Ean);
            products.Add(std::move(item));
        }
        rows.reset();
        Response->Add("products", std::move(products));
        GetFormServerLog().ShowLog(
            "Klient " + HostName + " (" + IPAddress + ") ... vygenerován seznam produktů", LOG_LEVEL_LOW);
        Response->Add("status", true);
        return true;
    } catch (const std::exception& e) {
        Response->Add("status", false);
        Response->SetError(ServerApiError_UnknownError, ServerApiErrorMessage_UnknownError);
        // A failure while logging is swallowed, so the error response set above still goes back.
        try {
            SaveErrorLog(StackTrace() + ", " + e.what());
        } catch (...) {
        }
        return false;
    }
}
