// A one-line backtrace of the calling site, for the error log.
#pragma once

#include <exception>
#include <string>

std::string StackTrace();
// The class name of a caught exception ("EConvertError", "SQLite::Exception").
std::string ClassName(const std::exception& aException);
