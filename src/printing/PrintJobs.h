// Print jobs: background jobs (base/JobRunner) that print a desk's tickets and hand kitchen tickets
// to the cloud, so that a terminal's answer never waits for a printer or the cloud.
//
// Every job runs once on a thread of its own and ends by itself; its outcome is only logged. A job
// serves the restaurant of the scope it was created in (the request's) and runs in its scope.
#pragma once

#include "base/ServerApiResponse.h"
#include "base/TerminalRequest.h"

#include <string>

class TClient;
class TDataModuleBonTicket;
class TListOrderItems;

// The kinds of the two jobs in the runner's lists.
constexpr const char* DeskJobKind = "desk tickets";
constexpr const char* TicketUploadKind = "ticket upload";

// Local settings that steer the desk job.
constexpr const char* SetingKitchenProduction = "KitchenProduction";         // default false
constexpr const char* SetingForceBonPrint = "ForceBonPrint";                 // default false
constexpr const char* SetingOtherProductsPrintBons = "OtherProductsPrintBons";  // default false

// The desk job of "CloseDesk": the kitchen ticket, the other ticket and the kitchen-production
// upload of the desk's new items, each as the settings say:
//   kitchen ticket      unless "KitchenProduction" is on and "ForceBonPrint" off;
//   other ticket        when "OtherProductsPrintBons" is on;
//   production upload   when "KitchenProduction" is on.
// Only items of a request whose "print" is true are taken, and of those only the ones with a count
// above their closed count.
class TVlakno {
public:
    // Starts the desk job at once; returns without waiting. aRequest is the terminal's request (its
    // "items" and "print", its credentials and peer); aDeskName the desk's name. ABonTicket, the
    // caller's module, is not composed on: each job composes on modules of its own, so that jobs
    // running at the same time never share print lines.
    static void Create(TTerminalRequest aRequest, TDataModuleBonTicket* ABonTicket, const std::string& aDeskName);

    TVlakno(TTerminalRequest aRequest, const std::string& aDeskName);
    // Runs the job on the calling thread, in its scope. Never throws.
    void Execute();

    // The kitchen ticket, printed on a module of its own (aBonTicket is not used).
    static void VytiskniKuchynskyBon(TDataModuleBonTicket* aBonTicket, const TListOrderItems& aOrderItems);
    // The other ticket, composed on aBonTicket (a new module when none is given).
    static void VytiskniOstatniBon(TDataModuleBonTicket* aBonTicket, const TListOrderItems& aOrderItems);
    // The kitchen lines sent to kitchen production through the cloud, composed on aBonTicket (a new
    // module when none is given).
    static void OdesliDoRizeniVyroby(TDataModuleBonTicket* aBonTicket, const TListOrderItems& aOrderItems,
                                     TClient& aClient);

    TTerminalRequest Request;
    std::string DeskName;
};

// The ticket-upload job of "BonPrint": hands the request's ticket ("desk_id" and the "data" array) to
// the cloud as a kitchen ticket.
class TVlaknoBonPrint {
public:
    // Starts the ticket-upload job of the terminal's request at once; returns without waiting.
    static void Create(TTerminalRequest aRequest);

    explicit TVlaknoBonPrint(TTerminalRequest aRequest);
    // Runs the job on the calling thread, in its scope. Never throws.
    void Execute();

    // The request's "desk_id" as its JSON text: a string keeps its quotes, a number is its digits.
    // Throws when the member is missing.
    static std::string DeskIdText(const TJson& aRequest);

    TTerminalRequest Request;
};

// Waits until every desk job and ticket upload started so far (and any started meanwhile) has ended.
void WaitForPrintJobs();
