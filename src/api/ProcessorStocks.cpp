/*
 * Relays stock-taking between a terminal and the cloud. StockTakingList passes the cloud's answer
 * on as the whole response, while StockTakingValues first creates a stock-taking for the user and
 * then sends the counted values under its id. Both make their cloud calls through
 * CallOutsideRequestLock, so other requests are not held up meanwhile.
 */
#include "api/ProcessorStocks.h"

#include "api/ServerApi.h"
#include "base/Conversions.h"
#include "base/JsonValues.h"
#include "cloud/ApiClasses.h"
#include "cloud/TerminalCloud.h"

bool TProcessorStocks::ParseResponse(const std::string& aResponse) {
    Response->Assign(aResponse);
    return true;
}

bool TProcessorStocks::Execute() {
    TTerminalProcessor::Execute();
    if (Method == "StockTakingList") return StockTakingList();
    if (Method == "StockTakingValues") return StockTakingValues();
    return false;
}

bool TProcessorStocks::StockTakingList() {
    // Relayed as the cloud answers it; the terminal is not checked here.
    TRestAPI api(Client.ApiLogin, Client.ApiAppKey, Client.DeviceID, Client.ApplicationType, Client.AppVer);
    api.DisplayError = false;
    std::string answer;
    CallOutsideRequestLock([&] { answer = api.GetStockTakingResponse(); });
    return ParseResponse(answer);
}

bool TProcessorStocks::StockTakingValues() {
    // The cloud calls go with the credentials as the request gave them.
    TClient given;
    // Copied before CheckClient runs, so whatever the check does to Client does not reach the
    // cloud calls.
    given.Assign(static_cast<const TData&>(Client));
    if (!CheckClient()) return false;

    bool sent = false;
    int user = 0;
    const std::string userText = MemberText(Request, "user_id");
    bool isUser = false;
    if (Request.contains("user_id") && GetStrIsInt(userText)) {
        try {
            user = StrToInt(userText);
            isUser = true;
        } catch (const EConvertError&) {
            // Text that passes GetStrIsInt but still fails to convert counts as no user: nothing
            // is sent and "status" is false.
            isUser = false;
        }
    }
    if (isUser) {
        CallOutsideRequestLock([&] {
            int stockTaking = 0;
            // Values need the id of a created stock-taking, so a failed creation or an id of 0
            // leaves sent false.
            if (TTerminalCloud(given).CreateStockTaking(user, stockTaking) && stockTaking != 0 &&
                Request.contains("values")) {
                const TJson& values = Request["values"];
                if (values.is_array()) sent = TTerminalCloud(given).SendStockTakingValues(stockTaking, &values);
            }
        });
    }
    Response->Add("status", sent);
    return sent;
}
