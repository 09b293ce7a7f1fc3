#include "api/TerminalProcessor.h"

#include "base/ServerApiConsts.h"

void TTerminalProcessor::ReadRequest() {
    Request = TJson::parse(Command, nullptr, false);
    if (!Request.is_object()) Request = TJson::object();
    Client.Assign(Request);
    Client.IPAddress = IPAddress;
    Client.HostName = HostName;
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
