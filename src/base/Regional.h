// Czech regional conventions, whatever the operating system's locale: decimal comma.
#pragma once

#include <string>

constexpr char DecimalSeparator = ',';

// Shortest general form with at most 15 significant digits and the decimal comma ("21,5", "100");
// exponent form ("1E20", "1,5E-7") from 15 integer digits up and below 0,00001.
std::string FloatToStrRegional(long double aValue);
// The same general form with any decimal separator; "NAN", "INF" and "-INF" for the non-finite.
std::string FloatToStrGeneral(long double aValue, char aDecimalSeparator);
// Czech currency form: plain space between thousands, aDigits decimals after a comma, " Kč" after,
// rounded to 10 significant digits first ("1 234,50 Kč", "-5 Kč").
std::string FloatToStrCurrency(long double aValue, int aDigits);
// Reads a number written with the decimal comma (a point is not accepted); false when it is not one.
bool TryStrToFloatRegional(const std::string& aText, long double& aValue);
