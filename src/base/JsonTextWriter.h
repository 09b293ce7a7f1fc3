// Compact JSON text written straight into a string, byte for byte as the response builders
// (ServerApiResponse.h) write it: members in the order written, integers as strings of digits,
// amounts with the decimal comma, strings escaped as the builders escape them. For long lists,
// where building a JSON tree first costs more than the answer's own bytes.
#pragma once

#include "base/DateTime.h"

#include <string>
#include <string_view>
#include <vector>

class TJsonTextWriter {
public:
    // The text written so far; complete once every object and array opened is closed.
    const std::string& Text() const { return FText; }
    std::string TakeText() { return std::move(FText); }
    void Reserve(size_t aBytes) { FText.reserve(aBytes); }

    void OpenObject();                      // an element of the array open, or the root
    void OpenObject(std::string_view aName);  // a member of the object open
    void CloseObject();
    void OpenArray();
    void OpenArray(std::string_view aName);
    void CloseArray();

    // Members of the object open, as TJsonObjectBuilder::Add writes them.
    void Add(std::string_view aName, std::string_view aValue);
    void Add(std::string_view aName, const char* aValue) { Add(aName, std::string_view(aValue ? aValue : "")); }
    void Add(std::string_view aName, const std::string& aValue) { Add(aName, std::string_view(aValue)); }
    void Add(std::string_view aName, int aValue) { Add(aName, static_cast<long long>(aValue)); }
    void Add(std::string_view aName, long long aValue);  // "12"
    void Add(std::string_view aName, bool aValue);       // true / false
    void Add(std::string_view aName, double) = delete;
    void Add(std::string_view aName, long double) = delete;
    void AddFloat(std::string_view aName, long double aValue);   // "21,5"
    void AddDateTime(std::string_view aName, TDateTime aValue);  // "2024-05-07 14:03:07"

private:
    void Separate();  // the comma before every element but the first
    void Open(char aBracket);
    void Close(char aBracket);
    void Name(std::string_view aName);
    void String(std::string_view aText);

    std::string FText;
    std::vector<bool> FFirst;  // per open object or array: nothing written in it yet
};
