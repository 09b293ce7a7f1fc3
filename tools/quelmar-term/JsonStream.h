// Cuts a stream of JSON texts without delimiters (the terminal protocol's framing) into values.
#pragma once

#include <string>

// When aBuffer begins (after blanks) with one whole JSON object or array, moves it into aValue,
// removes it and the blanks before it from aBuffer and answers true. Text before the first "{" or
// "[" that is not blank is moved out the same way, as a value of its own. Answers false while the
// value is incomplete.
bool TakeJsonValue(std::string& aBuffer, std::string& aValue);
