#include "api/ProcessorUsersList.h"

#include "api/CatalogueTexts.h"
#include "base/ServerApiConsts.h"
#include "store/DBClasses.h"
#include "store/UsersClasses.h"

namespace {

// The "users" array as the answer writes it.
std::string UsersText() {
    TServerApiResponseArray users;
    ForEachUser([&](const TDataUser& user) {
        TServerApiResponseObject item;
        item.Add("bar_user_id", user.ID);
        item.Add("name", user.Name);
        item.Add("pin", user.Pin);
        item.Add("chip", user.Chip);
        item.Add("is_manager", user.IsManager ? "1" : "0");
        users.Add(std::move(item));
    });
    return users.GetJsonArray().dump(-1, ' ', false, TJson::error_handler_t::replace);
}

}  // namespace

bool TProcessorUsersList::Execute() {
    TTerminalProcessor::Execute();
    if (!CheckClient()) return false;
    try {
        Response->AddAnswerText("users", CatalogueText("users", UsersText));
        Response->Add("status", true);
        return true;
    } catch (const std::exception&) {
        Response->Add("status", false);
        Response->SetError(ServerApiError_UnknownError, ServerApiErrorMessage_UnknownError);
        return false;
    }
}
