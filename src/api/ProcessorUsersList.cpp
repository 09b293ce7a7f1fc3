/*
 * Answers a checked terminal with the user list, built as JSON text by walking ForEachUser; an
 * exception turns the answer into a general failure.
 */
#include "api/ProcessorUsersList.h"

#include "api/CatalogueTexts.h"
#include "store/UsersClasses.h"

bool TProcessorUsersList::Execute() {
    TTerminalProcessor::Execute();
    if (!CheckClient()) return false;
    try {
        Response->AddAnswerText("users", CatalogueText("users", [] { return JsonFormsText(ForEachUser); }));
        Response->Add("status", true);
        return true;
    } catch (const std::exception&) {
        Response->FailUnknown();
        return false;
    }
}
