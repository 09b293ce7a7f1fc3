// The broadcasts that keep every terminal's view of the desks current: after a change of a desk's
// items the desk's content, and after a desk round also the desk list, go to the other terminals.
// They are the very answers "ListProductsInDesk" and "Desks" give (DeskAnswers.h), with
// "request_uuid" DeskBroadcastUUID.
//
//   AddDeskContentBroadcast(*Response, Scope(), TerminalRequest, desk.ID);
#pragma once

#include "base/ServerApiResponse.h"

#include <string>

class TRestaurantScope;
class TTerminalRequest;

// "request_uuid" of the answers that travel as broadcasts.
constexpr const char* DeskBroadcastUUID = "abeec2c5-0e66-4442-936f-f55b0297fe19";

// Adds "request_uuid" DeskBroadcastUUID to aAnswer and attaches it to aResponse as a broadcast.
// Answers the broadcast's text.
std::string AttachBroadcast(TServerAPIResponse& aResponse, TServerAPIResponse aAnswer);

// The desk's content (DeskContentAnswer) as a broadcast attached to aResponse; the log window notes
// it for the terminal of aRequest. Answers the broadcast's text.
std::string AddDeskContentBroadcast(TServerAPIResponse& aResponse, TRestaurantScope& aScope,
                                    const TTerminalRequest& aRequest, int aIDDesk);

// The desk list (DeskListAnswer) as a broadcast attached to aResponse. Answers the broadcast's text.
std::string AddDeskListBroadcast(TServerAPIResponse& aResponse, TRestaurantScope& aScope);
