// Small text services: splitting, random text and the semicolon lists of ticket printing
// (";" item ";" item ";").
#pragma once

#include <string>
#include <vector>

// Fills aList with the pieces of aText between the separators; a trailing separator adds no empty
// piece, an empty text gives one empty piece ("a;;b" -> a, "", b; "a;b;" -> a, b).
void StringDivide(const std::string& aText, const std::string& aSeparator, std::vector<std::string>& aList);

// aLength characters drawn from a-z, A-Z and 0-9; empty for aLength <= 0.
std::string GetRandomChars(int aLength);

// Appends aItem (duplicates allowed); an empty list first becomes ";".
void QuickListAddItem(std::string& aList, const std::string& aItem);
// Number of ";" minus one; 0 when there is none.
int QuickListCount(const std::string& aList);
// The item at the 0-based aIndex of a list that begins with ";"; empty text otherwise.
std::string QuickListGetItem(const std::string& aList, int aIndex);
// Case-insensitive; a one-item list also finds its item when the closing ";" is missing.
bool QuickListFindItem(const std::string& aList, const std::string& aItem);
