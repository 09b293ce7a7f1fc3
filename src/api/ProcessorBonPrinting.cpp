/*
 * Requires a list under "data" and then passes the whole request to the printing job. A true
 * status says that the job was created, not that the ticket arrived.
 */
#include "api/ProcessorBonPrinting.h"

#include "base/ServerApiConsts.h"
#include "base/ServerLog.h"
#include "printing/PrintJobs.h"

#include <stdexcept>

bool TProcessorBonPrinting::Execute() {
    TTerminalProcessor::Execute();
    if (!CheckClient()) {
        SaveErrorLog("Chyba při zpracování BonPrintRequestu");
        return false;
    }
    try {
        // at() throws when "data" is missing, which ends in the catch below with the same error
        // code as a "data" that is no list.
        const TJson& data = Request.at("data");
        if (!data.is_array()) {
            Response->SetError(ServerApiError_UnknownError, ServerApiErrorMessage_UnknownError);
            Log("Chyba pri generovani neodeslaneho bonu - nejsou tam JsonValues.");
            LogText("Request: ", TerminalRequest.Text);
            return false;
        }
        TVlaknoBonPrint::Create(TerminalRequest);
        Response->Add("status", true);
        return true;
    } catch (const std::exception& e) {
        Response->SetError(ServerApiError_UnknownError, ServerApiErrorMessage_UnknownError);
        Log(std::string("Chyba pri generovani neodeslaneho bonu.") + e.what());
        return false;
    }
}
