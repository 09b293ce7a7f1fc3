// A one-line backtrace of the calling site, for the error log.
#pragma once

#include <string>

std::string StackTrace();
