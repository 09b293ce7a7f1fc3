// A line the operator must see whatever the log window's state: in the log window (the console
// headless) while it shows lines, else in the host log.
#pragma once

#include <string>

void ReportToOperator(const std::string& aLine);
