/*
 * Answers a checked terminal with all rows of the users table, including the pin and chip values.
 * The rows are gathered into a local array first, so an exception during reading leaves no partial
 * "users" list in the response, only the error.
 */
#include "protocol/ProcessorUsersList.h"

#include "protocol/ServerApiConsts.h"
#include "store/DBClasses.h"
#include "store/UsersClasses.h"

bool TProcessorUsersList::Execute() {
    TTerminalProcessor::Execute();
    ReadRequest();
    if (!CheckClient()) return false;
    try {
        TMyConnection* db = &Connection();
        TServerApiResponseArray users;
        // Without ORDER BY the order of the users is whatever the database yields.
        auto rows = db->Query("SELECT `users`.* FROM `users`");
        for (; !rows->Eof(); rows->Next()) {
            TDataUser user;
            user.GetDataOfRow(*rows);
            TServerApiResponseObject item;
            item.Add("bar_user_id", user.ID);
            item.Add("name", user.Name);
            item.Add("pin", user.Pin);
            item.Add("chip", user.Chip);
            // The flag travels as the text "1" or "0", not as a JSON boolean.
            item.Add("is_manager", user.IsManager ? "1" : "0");
            users.Add(std::move(item));
        }
        rows.reset();
        Response->Add("users", std::move(users));
        Response->Add("status", true);
        return true;
    } catch (const std::exception&) {
        Response->Add("status", false);
        Response->SetError(ServerApiError_UnknownError, ServerApiErrorMessage_UnknownError);
        return false;
    }
}
