/*
 * Appends JSON to one string as the calls come, keeping for each open level only whether it is
 * still empty. Named calls write the comma, name and colon before their value, unnamed ones just
 * the comma. The order of calls is not checked: the caller pairs each opening with its close and
 * gives names only inside objects.
 */
#include "base/JsonTextWriter.h"

#include "base/CodePage.h"
#include "base/Regional.h"

#include <nlohmann/json.hpp>

namespace {

// Whether the text goes between quotes as it is: no quote, backslash or control character, and
// well-formed UTF-8 (anything else is escaped or replaced exactly as the builders' serialiser does).
bool PlainString(std::string_view aText) {
    bool ascii = true;
    for (unsigned char c : aText) {
        if (c < 0x20 || c == '"' || c == '\\') return false;
        // Bytes from 0x80 up only clear the flag, so the UTF-8 check runs just for text that is
        // not pure ASCII.
        ascii &= c < 0x80;
    }
    return ascii || IsValidUtf8(aText);
}

}  // namespace

void TJsonTextWriter::Separate() {
    if (FFirst.empty()) return;
    // In {"a":"1","b":"2"} the name a clears the flag, and b then finds it cleared and adds the
    // comma.
    if (FFirst.back())
        FFirst.back() = false;
    else
        FText += ',';
}

void TJsonTextWriter::String(std::string_view aText) {
    if (PlainString(aText)) {
        FText += '"';
        FText += aText;
        FText += '"';
        return;
    }
    // The replace handler puts U+FFFD for malformed UTF-8, where the default one would throw.
    FText += nlohmann::ordered_json(std::string(aText)).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void TJsonTextWriter::Name(std::string_view aName) {
    Separate();
    String(aName);
    FText += ':';
}

void TJsonTextWriter::Open(char aBracket) {
    FText += aBracket;
    FFirst.push_back(true);
}

void TJsonTextWriter::Close(char aBracket) {
    FText += aBracket;
    FFirst.pop_back();
}

void TJsonTextWriter::OpenObject() {
    Separate();
    Open('{');
}

void TJsonTextWriter::OpenObject(std::string_view aName) {
    Name(aName);
    // Open alone, since Name has already separated this member; a second Separate would put a
    // comma after the colon.
    Open('{');
}

void TJsonTextWriter::CloseObject() { Close('}'); }

void TJsonTextWriter::OpenArray() {
    Separate();
    Open('[');
}

void TJsonTextWriter::OpenArray(std::string_view aName) {
    Name(aName);
    Open('[');
}

void TJsonTextWriter::CloseArray() { Close(']'); }

void TJsonTextWriter::Add(std::string_view aName, std::string_view aValue) {
    Name(aName);
    String(aValue);
}

void TJsonTextWriter::Add(std::string_view aName, long long aValue) {
    Name(aName);
    FText += '"';
    FText += std::to_string(aValue);
    FText += '"';
}

void TJsonTextWriter::Add(std::string_view aName, bool aValue) {
    Name(aName);
    FText += aValue ? "true" : "false";
}

void TJsonTextWriter::AddFloat(std::string_view aName, long double aValue) {
    Name(aName);
    String(FloatToStrRegional(aValue));
}

void TJsonTextWriter::AddDateTime(std::string_view aName, TDateTime aValue) {
    Name(aName);
    String(DateTimeToISOStr(aValue));
}
