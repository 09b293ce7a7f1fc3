#include "api/DeskBroadcast.h"

#include "api/MethodProcessor.h"
#include "api/ProcessorProductsInDesk.h"
#include "base/ServerLog.h"
#include "base/StackTrace.h"
#include "store/ClientsClasses.h"

#include <memory>

TJson DeskContentRequest(const TClient& aClient, int aIDDesk, const std::string& aApplicationType,
                         const std::string& aAppVer) {
    TJson request = TJson::object();
    request["api_login"] = aClient.ApiLogin;
    request["api_app_key"] = aClient.ApiAppKey;
    request["device_id"] = aClient.DeviceID;
    request["request_uuid"] = DeskBroadcastRequestUUID;
    request["desk_id"] = std::to_string(aIDDesk);
    for (const char* name : {"id", "user_id", "product_id", "count"})
        request[name] = "";
    request["is_half"] = false;
    request["name"] = "";
    request["created_by"] = "";
    request["application_type"] = aApplicationType;
    request["hash"] = "";
    request["app_ver"] = aAppVer;
    request["items"] = TJson::array();
    request["discounts"] = TJson::array();
    return request;
}

std::string AttachBroadcastOf(TServerAPIResponse& aResponse, TMethodProcessor& aProcessor) {
    try {
        aProcessor.Execute();
    } catch (const std::exception& e) {
        GetFormServerLog().ShowLog(
            std::string("Error (TServerAPI.ExecuteCommand) - nepodarilo se mi zpracovat UUID. ") + e.what() +
                " " + StackTrace(),
            LOG_LEVEL_HIGH);
    }
    std::unique_ptr<TServerAPIResponse> content = aProcessor.TakeResponse();
    if (!content) content = std::make_unique<TServerAPIResponse>();
    content->Add("request_uuid", DeskBroadcastUUID);
    // The content may hold members written as text: the broadcast takes it from its text.
    std::string text = content->ToString();
    aResponse.AssignBroadcast(text);
    return text;
}

std::string AddDeskContentBroadcast(TServerAPIResponse& aResponse, const TClient& aClient, int aIDDesk,
                                    const std::string& aApplicationType, const std::string& aAppVer) {
    const std::string request = DeskContentRequest(aClient, aIDDesk, aApplicationType, aAppVer).dump();
    TProcessorProductInDesk processor("ListProductsInDesk", aClient.IPAddress, aClient.HostName, request);
    return AttachBroadcastOf(aResponse, processor);
}
