// The broadcast that keeps every terminal's view of a desk current: the server asks itself for the
// desk's content as a terminal would ("ListProductsInDesk") and sends the answer to the other
// terminals. Used after every change of a desk's items.
//
//   AddDeskContentBroadcast(*Response, Client, desk.ID, Client.ApplicationType, Client.AppVer);
#pragma once

#include "base/ServerApiResponse.h"

#include <string>

class TClient;
class TMethodProcessor;

// "request_uuid" of the request the server builds for itself.
constexpr const char* DeskBroadcastRequestUUID = "d97f368b-d087-4109-8977-22d171986963";
// "request_uuid" of the answers that travel as broadcasts.
constexpr const char* DeskBroadcastUUID = "abeec2c5-0e66-4442-936f-f55b0297fe19";
// The application type and version of the requests built after "CreateDesk" and a storno.
constexpr const char* DeskBroadcastApplicationType = "bar";
constexpr const char* DeskBroadcastAppVer = "0.1.43";

// The desk-content request for the desk, with the client's login, application key and device id
// and the given application type and version; every other member empty.
TJson DeskContentRequest(const TClient& aClient, int aIDDesk, const std::string& aApplicationType,
                         const std::string& aAppVer);

// Runs a request the server built for itself through aProcessor, adds "request_uuid"
// DeskBroadcastUUID to its answer and attaches that to aResponse as a broadcast. A failure of the
// inner request is written to the log window; what the answer holds is attached all the same.
// Answers the broadcast's text.
std::string AttachBroadcastOf(TServerAPIResponse& aResponse, TMethodProcessor& aProcessor);

// Runs the desk-content request through a "ListProductsInDesk" processor with the client's address
// and host name, adds "request_uuid" DeskBroadcastUUID to its answer and attaches that to
// aResponse as a broadcast. A failure of the inner request is written to the log window; what the
// answer holds is attached all the same. Answers the broadcast's text.
std::string AddDeskContentBroadcast(TServerAPIResponse& aResponse, const TClient& aClient, int aIDDesk,
                                    const std::string& aApplicationType, const std::string& aAppVer);
