/*
 * Chooses by visibility because ShowLog drops its line while the window is hidden.
 */
#include "base/OperatorReport.h"

#include "base/ServerLog.h"

void ReportToOperator(const std::string& aLine) {
    TServerLog& log = GetFormServerLog();
    if (log.IsVisible())
        log.ShowLog(aLine, LOG_LEVEL_HIGH);
    else
        Log(aLine);
}
