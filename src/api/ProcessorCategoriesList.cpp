#include "api/ProcessorCategoriesList.h"

#include "api/CatalogueTexts.h"
#include "base/ServerApiConsts.h"
#include "store/CategoriesClasses.h"
#include "store/DBClasses.h"

namespace {

// The "categories" array as the answer writes it.
std::string CategoriesText() {
    TServerApiResponseArray categories;
    ForEachCategoryInOrder([&](const TDataCategory& category) {
        TServerApiResponseObject item;
        item.Add("category_id", category.ID);
        item.Add("name", category.Name);
        item.Add("color", category.Color);
        item.Add("position", category.Position);
        item.Add("description", category.Description);
        item.AddDateTime("date_create", category.DateCreate);
        item.AddDateTime("date_update", category.DateUpdate);
        categories.Add(std::move(item));
    });
    return categories.GetJsonArray().dump(-1, ' ', false, TJson::error_handler_t::replace);
}

}  // namespace

bool TProcessorCategoriesList::Execute() {
    TTerminalProcessor::Execute();
    if (!CheckClient()) return false;
    try {
        TAnswerText::TPiece categories = CatalogueText("categories", CategoriesText);
        Response->Add("status", true);
        Response->AddAnswerText("categories", std::move(categories));
        return true;
    } catch (const std::exception&) {
        Response->SetError(ServerApiError_UnknownError, ServerApiErrorMessage_UnknownError);
        return false;
    }
}
