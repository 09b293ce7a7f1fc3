/*
 * Answers with the categories as JSON text obtained from CatalogueText, which is given the
 * function that can build it.
 */
#include "api/ProcessorCategoriesList.h"

#include "api/CatalogueTexts.h"
#include "base/ServerApiConsts.h"
#include "store/CategoriesClasses.h"

bool TProcessorCategoriesList::Execute() {
    TTerminalProcessor::Execute();
    if (!CheckClient()) return false;
    try {
        // The text is fetched before anything is added, so a failure leaves no true status beside
        // the error.
        TAnswerText::TPiece categories =
            CatalogueText("categories", [] { return JsonFormsText(ForEachCategoryInOrder); });
        Response->Add("status", true);
        Response->AddAnswerText("categories", std::move(categories));
        return true;
    } catch (const std::exception&) {
        Response->SetError(ServerApiError_UnknownError, ServerApiErrorMessage_UnknownError);
        return false;
    }
}
