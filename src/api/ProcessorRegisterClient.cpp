#include "api/ProcessorRegisterClient.h"

#include "api/ServerApi.h"
#include "base/OnlineState.h"
#include "base/ServerApiConsts.h"
#include "base/ServerLog.h"
#include "cloud/TerminalCloud.h"
#include "store/DBClasses.h"
#include "store/RestaurantClasses.h"
#include "store/RestaurantScope.h"
#include "store/TokensClasses.h"

bool TProcessorRegisterClient::Execute() {
    TTerminalProcessor::Execute();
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
    bool access = false;
    CallOutsideRequestLock([&] { access = TTerminalCloud(Client).HasAccess(); });
    if (!access) return false;

    // The terminal is stored in the file of the restaurant the cloud names for it, whichever
    // restaurant the request named; the request itself stays with its own.
    const std::string own = Client.Restaurant().Hash;
    if (!IsValidDatabaseHash(own)) {
        GetFormServerLog().ShowLog("Client " + HostName + " (" + IPAddress + ") ... restaurace \"" + own +
                                       "\" nemá platný hash",
                                   LOG_LEVEL_LOW);
        return false;
    }
    TRestaurantScope scope(own);
    if (!Client.Save()) return false;

    if (LoadRestaurant(Client.ApiAppKey, true)) {
        const std::shared_ptr<const TDataRestaurant> restaurant = GetRestaurant();
        CallOutsideRequestLock([&] { TTerminalCloud(Client).DownloadCertificate(*restaurant); });
    }
    return true;
}
