// Czech regional conventions, whatever the operating system's locale: decimal comma.
#pragma once

#include <string>

constexpr char DecimalSeparator = ',';

// Shortest general form with at most 15 significant digits and the decimal comma ("21,5", "100").
std::string FloatToStrRegional(long double aValue);
// Reads a number written with the decimal comma (a point is not accepted); false when it is not one.
bool TryStrToFloatRegional(const std::string& aText, long double& aValue);
