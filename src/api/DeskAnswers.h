// The answers about desks that the desk methods and the desk broadcasts share: a desk's content
// ("ListProductsInDesk") and the desk list ("Desks"). Plain queries of the restaurant of aScope,
// which must be the calling thread's current scope (a logic_error otherwise); the same answer goes to
// the terminal that asks and, as a broadcast, to the others.
#pragma once

#include "base/ServerApiResponse.h"
#include "store/DeskClasses.h"

class TRestaurantScope;
class TTerminalRequest;

// The desk's content: "status" true, "items", "desk_id", "desk_name", "updated_at", "discounts",
// "note". A desk id that names no desk gives the content of an empty desk 0: the rows of desk 0 are
// the items of paid orders and are never listed. Throws when the store cannot be read.
TServerAPIResponse DeskContent(TRestaurantScope& aScope, int aIDDesk);
// DeskContent, or when the store cannot be read "status" false with error 1000 (the failure goes to
// the error log).
TServerAPIResponse DeskContentAnswer(TRestaurantScope& aScope, int aIDDesk);

// The log window's note that a desk's content was read for the terminal of aRequest.
void LogDeskContentListed(const TTerminalRequest& aRequest);

// The desk list: "desks" (every open desk and the start-up desk that hold items or a sum), "status"
// true; when the store cannot be read "status" false (the failure goes to the error log).
TServerAPIResponse DeskListAnswer(TRestaurantScope& aScope);

// The desk as the terminals receive it; without "created_by" and "created_at" unless aWithCreator.
TServerApiResponseObject DeskObject(TDataDesk& aDesk, bool aWithCreator = true);
// The same with the desk's GetSumPrice known already.
TServerApiResponseObject DeskObject(const TDataDesk& aDesk, long double aSumPrice, bool aWithCreator);
