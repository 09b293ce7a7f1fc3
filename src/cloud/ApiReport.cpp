#include "cloud/ApiReport.h"

#include "host/ServerLog.h"
#include "hostlib/HostLib.h"
#include "platform/StackTrace.h"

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
