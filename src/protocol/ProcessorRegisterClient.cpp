#include "protocol/ProcessorRegisterClient.h"

#include "host/OnlineState.h"
#include "host/ServerLog.h"
#include "protocol/ServerApiConsts.h"
#include "store/DBClasses.h"
#include "store/RestaurantClasses.h"
#include "store/TokensClasses.h"

bool TProcessorRegisterClient::Execute() {
    TTerminalProcessor::Execute();
    ReadRequest();
    Client.GetDataFromDB();
    if (!Client.IsValid()) {
        SetUnknownInputData();
        return false;
    }
    bool granted = IsOnline() ? GrantOnline() : Client.Exists;
    if (!granted) {
        Response->SetError(ServerApiError_ClientAccessDenied, ServerApiErrorMessage_ClientAccessDenied);
        return false;
    }
    Response->Add("status", true);
    Response->Add(Client.Restaurant());
    GetFormServerLog().ShowLog("Client " + HostName + " (" + IPAddress + ") ... připojena aplikace " +
                                   Client.ApplicationType,
                               LOG_LEVEL_LOW);
    return true;
}

bool TProcessorRegisterClient::GrantOnline() {
    // A token held for the device proves nothing about these credentials unless they are stored
    // already: without a stored record the cloud must check them (and it then answers with the
    // restaurant to store).
    if (!Client.Exists) GetTokens().AddToken(Client.DeviceID, "", 0);
    if (!Client.HasAccess()) return false;

    // The terminal is stored in the selected restaurant's file only for its own restaurant.
    TMyConnection* db = GetConnection();
    if (!db || Client.Restaurant().Hash.empty() || Client.Restaurant().Hash != db->Hash) {
        GetFormServerLog().ShowLog("Client " + HostName + " (" + IPAddress + ") ... restaurace \"" +
                                       Client.Restaurant().Hash + "\" neodpovídá databázi \"" +
                                       (db ? db->Hash : std::string()) + "\"",
                                   LOG_LEVEL_LOW);
        return false;
    }
    if (!Client.Save()) return false;

    if (LoadRestaurant(Client.ApiAppKey, true)) Client.DownloadCertificate(*GetRestaurant());
    return true;
}
