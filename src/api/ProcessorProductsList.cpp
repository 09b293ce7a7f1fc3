/*
 * Answers a terminal with the product list, for one category or for the whole menu. Execute checks
 * the terminal, looks up the category the request may name, and hands CatalogueText a key together
 * with a callback. That callback runs ProductsText, which writes one short-named object per menu
 * product, so the finished JSON goes into the response as text without being parsed again here.
 */
#include "api/ProcessorProductsList.h"

#include "api/CatalogueTexts.h"
#include "api/DeskRequestMembers.h"
#include "base/Conversions.h"
#include "base/JsonTextWriter.h"
#include "base/JsonValues.h"
#include "base/ServerLog.h"
#include "base/StackTrace.h"
#include "store/CategoriesClasses.h"
#include "store/DBClasses.h"
#include "store/ProductsClasses.h"

namespace {

// The "products" array of the category, or of every product when it does not exist.
std::string ProductsText(const TDataCategory& aCategory) {
    // Thousands of products: the list is written as text, not built as a tree first.
    TJsonTextWriter products;
    products.OpenArray();
    const int category = aCategory.Exists ? aCategory.ID : 0;
    ForEachMenuProduct(category, [&](const TDataProduct& product, const std::string& color) {
        products.OpenObject();
        products.Add("pi", product.ID);
        products.Add("ci", product.IDCategory);
        products.Add("cc", color);
        products.Add("n", product.Name);
        products.Add("position", product.Position);
        products.AddFloat("pn", product.PriceNormal);
        products.AddFloat("pd", product.PriceReduced);
        products.AddFloat("hpn", product.HalfPriceNormal);
        products.AddFloat("hpd", product.HalfPriceReduced);
        products.Add("vn", product.VatNormal);
        products.Add("vt", product.VatTakeAway);
        products.Add("tc_ap", product.OnTableClose);
        products.Add("plu", product.Plu);
        products.Add("ean", product.Ean);
        products.CloseObject();
    });
    products.CloseArray();
    return products.TakeText();
}

}  // namespace

bool TProcessorProductsList::Execute() {
    TTerminalProcessor::Execute();
    if (!CheckClient()) return false;
    try {
        // Only an existing category narrows the list; any other "category_id" lists everything.
        TDataCategory category;
        int id = 0;
        if (IntegerMember(Request, "category_id", id)) category.GetDataOfID(id);
        // The key carries the category's ID, so different selections never share one: category 7
        // gives "products 7", while no category or an unknown one gives plain "products".
        const std::string key = category.Exists ? "products " + std::to_string(category.ID) : "products";
        Response->AddAnswerText("products", CatalogueText(key, [&category] { return ProductsText(category); }));
        GetFormServerLog().ShowLog(
            "Klient " + HostName + " (" + IPAddress + ") ... vygenerován seznam produktů", LOG_LEVEL_LOW);
        // Added only once the list text is in the response, so a failure while building it reaches
        // the handler before any true status is set.
        Response->Add("status", true);
        return true;
    } catch (const std::exception& e) {
        Response->FailUnknown();
        // Taking the stack trace or writing the log may raise too; that is swallowed so that the
        // failure answer above still goes out.
        try {
            SaveErrorLog(StackTrace() + ", " + e.what());
        } catch (...) {
        }
        return false;
    }
}
