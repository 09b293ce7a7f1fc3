/*
 * Attaches desk answers as broadcasts to the response of the request being served; both Add
 * functions build their answer and end in AttachBroadcast.
 */
#include "api/DeskBroadcast.h"

#include "api/DeskAnswers.h"

std::string AttachBroadcast(TServerAPIResponse& aResponse, TServerAPIResponse aAnswer) {
    aAnswer.Add("request_uuid", DeskBroadcastUUID);
    return aResponse.AssignBroadcast(aAnswer);
}

std::string AddDeskContentBroadcast(TServerAPIResponse& aResponse, TRestaurantScope& aScope,
                                    const TTerminalRequest& aRequest, int aIDDesk) {
    TServerAPIResponse content = DeskContentAnswer(aScope, aIDDesk);
    // A failed read is still broadcast, with "status" false, but not noted in the log window.
    if (content.GetJsonObject().value("status", false)) LogDeskContentListed(aRequest);
    return AttachBroadcast(aResponse, std::move(content));
}

std::string AddDeskListBroadcast(TServerAPIResponse& aResponse, TRestaurantScope& aScope) {
    return AttachBroadcast(aResponse, DeskListAnswer(aScope));
}
