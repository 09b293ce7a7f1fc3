// Response builders: compact JSON, members in insertion order, integers as strings of digits,
// Booleans bare, date-times "YYYY-MM-DD HH:MM:SS", amounts with the decimal comma.
//
// Builders are filled and then attached: attaching moves the builder's JSON into its parent.
#pragma once

#include "base/AnswerText.h"
#include "base/DateTime.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

using TJson = nlohmann::ordered_json;

class TServerApiResponseArray;
class TDataRestaurant;
class TServerApiResponseObject;

// Appends a member at the end of a JSON object even when the object has one of that name: both are
// written, in their places. Readers of the tree (operator[], find) see the first; a parser of the
// text keeps the last value.
void AppendMember(TJson& aObject, const std::string& aName, TJson aValue);

// The member-adding operations shared by the response and the object builder. Adding a name that
// is already present moves it to the end with the new value; only AddRepeated keeps the earlier one.
class TJsonObjectBuilder {
public:
    void Add(const std::string& aName, const std::string& aValue);
    void Add(const std::string& aName, const char* aValue);
    void Add(const std::string& aName, int aValue);        // "12"
    void Add(const std::string& aName, long long aValue);  // "12"
    void Add(const std::string& aName, bool aValue);       // true / false
    void Add(const std::string& aName, double) = delete;   // say AddFloat or AddDateTime
    void Add(const std::string& aName, long double) = delete;
    void AddFloat(const std::string& aName, long double aValue);    // "21,5"
    void AddDateTime(const std::string& aName, TDateTime aValue);  // "2024-05-07 14:03:07"
    void Add(const std::string& aName, TServerApiResponseArray&& aArray);
    void Add(const std::string& aName, TServerApiResponseObject&& aObject);
    void AddJson(const std::string& aName, TJson aValue);
    // A further member of a name already present, for the answers the terminals read with the name
    // twice.
    void AddRepeated(const std::string& aName, TJson aValue) { AppendMember(FJson, aName, std::move(aValue)); }

    TJson& GetJsonObject() { return FJson; }
    const TJson& GetJsonObject() const { return FJson; }

protected:
    TJson FJson = TJson::object();
};

class TServerApiResponseObject : public TJsonObjectBuilder {};

class TServerApiResponseArray {
public:
    static TServerApiResponseObject CreateObject() { return {}; }
    void Add(TServerApiResponseObject&& aObject);
    void AddJson(TJson aValue);
    TJson& GetJsonArray() { return FJson; }
    size_t Count() const { return FJson.size(); }

private:
    TJson FJson = TJson::array();
};

class TServerAPIResponse : public TJsonObjectBuilder {
public:
    using TJsonObjectBuilder::Add;

    static TServerApiResponseArray CreateArray() { return {}; }
    static TServerApiResponseObject CreateObject() { return {}; }

    // The member "restaurant" for the terminals.
    void Add(const TDataRestaurant& aRestaurant);

    // Replace the root by a copy of the given object or text. Text is read as ASCII: every other
    // character becomes "?" first. Text that is not a JSON object leaves an empty root.
    void Assign(const TJson& aJsonObj);
    void Assign(const std::string& aJsonContent);
    void Assign(const char* aJsonContent) { Assign(std::string(aJsonContent)); }

    // One message for the other terminals; sets BroadcastPending. Text that is not a JSON object is
    // ignored; the message is kept as compact JSON text.
    void AssignBroadcast(const std::string& aJsonContent);
    void AssignBroadcast(const TJson& aJsonObj);
    void AssignBroadcast(const char* aJsonContent) { AssignBroadcast(std::string(aJsonContent)); }
    // The same for an answer built here: its text (ToString), which the builders write compact,
    // is kept as it stands, without being read again. Answers the text.
    const std::string& AssignBroadcast(const TServerAPIResponse& aAnswer);

    // "error_code" (digits as a string), then "error_message".
    void SetError(int aErrorCode, const std::string& aErrorMessage);
    // "status" false, then error 1000 "Unknown error": the answer of a step that failed unexpectedly.
    void FailUnknown();

    // A member whose value is ready JSON text (TJsonTextWriter), for answers too long to build as a
    // tree. ToString writes it as it stands; the root's tree holds a binary value in its place, whose
    // subtype numbers the text.
    void AddJsonText(const std::string& aName, std::string aText);
    // The same with the value ready in the terminals' code page (Windows-1250) and shared with other
    // answers (CatalogueTexts.h): the answer's bytes refer to it instead of copying it.
    void AddAnswerText(const std::string& aName, TAnswerText::TPiece aAnsiText);

    // Compact JSON text of the root.
    std::string ToString() const;
    // The same as the terminal receives it: Windows-1250, the shared values as shared pieces.
    // Joined, it is Utf8ToAnsi(ToString()).
    TAnswerText ToAnswerText() const;

    bool BroadcastPending = false;
    // The messages for the other terminals, each one JSON object as compact text (UTF-8).
    std::vector<std::string> BroadcastResponse;
    // The hash of the restaurant the request ran on; empty when it served none. Not sent.
    std::string Restaurant;

private:
    struct TText {
        TAnswerText::TPiece Text;
        bool Ansi = false;  // Windows-1250, else UTF-8
    };
    // The members given as text, in the order given.
    std::vector<TText> FTexts;
    // The root's members in order, each as JSON text or as one of FTexts.
    template <class TOnJson, class TOnText>
    void WriteMembers(TOnJson&& aOnJson, TOnText&& aOnText) const;
};
