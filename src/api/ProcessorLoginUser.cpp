/*
 * Finds the user by id and compares the sent password with the stored PIN. An unknown id and a
 * wrong PIN get the same answer, which does not tell which of the two was wrong.
 */
#include "api/ProcessorLoginUser.h"

#include "base/Conversions.h"
#include "base/JsonValues.h"
#include "base/ServerApiConsts.h"
#include "base/ServerLog.h"
#include "store/UsersClasses.h"

bool TProcessorLoginUser::Execute() {
    TTerminalProcessor::Execute();
    if (!CheckClient()) return false;

    IDUser = 0;
    if (Request.contains("bar_user_id")) {
        std::string id = JsonValueText(Request["bar_user_id"]);
        try {
            // Text that is no integer leaves the id at 0, and the lookup below then decides.
            if (GetStrIsInt(id)) IDUser = StrToInt(id);
        } catch (const EConvertError&) {
            IDUser = 0; // digits beyond the Integer range: no such user
        }
    }
    Password = MemberText(Request, "password");

    TDataUser user;
    user.GetDataOfID(IDUser);
    // The PIN is compared as text without leading zeros: "0042" does not match 42.
    if (!user.Exists || Password != std::to_string(user.Pin)) {
        Response->SetError(ServerApiError_UserAccountNotFound, ServerApiErrorMessage_UserAccountNotFound);
        return false;
    }
    Response->Add("status", true);
    Response->Add("bar_user_id", user.ID);
    Response->Add("name", user.Name);
    Response->Add("is_manager", user.IsManager ? "1" : "0");
    GetFormServerLog().ShowLog("Client " + HostName + " (" + IPAddress + ") ... přístup uživatele povolen",
                               LOG_LEVEL_MEDIUM);
    return true;
}
