/*
 * Writes a caught error to two logs, each in its own try, so that one failing log neither silences
 * the other nor throws out of the caller's catch block.
 */
#include "cloud/ApiReport.h"

#include "base/HostLib.h"
#include "base/ServerLog.h"
#include "base/StackTrace.h"

void ReportApiError(const std::exception& aError) {
    try {
        SaveErrorLog(StackTrace() + ". " + aError.what());
    } catch (...) {
    }
    try {
        Log(aError.what());
    } catch (...) {
    }
}
