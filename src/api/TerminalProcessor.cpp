/*
 * Ties a processor to one parsed request: it keeps references into the request and fills Client
 * from its credentials, which CheckClient then looks up in the stored records. Execute has to run
 * before CheckClient, because the error is written into the Response that Execute creates.
 */
#include "api/TerminalProcessor.h"

#include "base/ServerApiConsts.h"
#include "store/RestaurantScope.h"

#include <stdexcept>

TTerminalProcessor::TTerminalProcessor(const TTerminalRequest& aRequest)
    : TerminalRequest(aRequest),
      Method(aRequest.Method),
      Request(aRequest.Json),
      IPAddress(aRequest.IPAddress),
      HostName(aRequest.HostName) {
    Client.Assign(aRequest.Credentials);
    Client.IPAddress = IPAddress;
    Client.HostName = HostName;
}

bool TTerminalProcessor::Execute() {
    Response = std::make_unique<TServerAPIResponse>();
    return false;
}

bool TTerminalProcessor::CheckClient() {
    Client.GetDataFromDB();
    if (Client.IsValid() && Client.Exists) return true;
    SetUnknownInputData();
    return false;
}

void TTerminalProcessor::SetUnknownInputData() {
    Response->SetError(ServerApiError_UnknownInputData, ServerApiErrorMessage_UnknownInputData);
}

// Throws instead of answering null, so callers can use the reference without a test.
TRestaurantScope& TTerminalProcessor::Scope() {
    TRestaurantScope* scope = TRestaurantScope::Current();
    if (!scope) throw std::logic_error("A terminal request runs outside a restaurant scope");
    return *scope;
}
