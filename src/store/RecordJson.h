// Reading record fields from the members of a JSON object, the way terminals and the cloud send
// them: every value is taken as its text (a string's contents, a number or literal as written).
// Integers go through JsonStrictInt (CatalogueJson.h). The throwing readers end the record's Assign, which then clears the record and answers false.
#pragma once

#include "base/Conversions.h"
#include "base/DateTime.h"
#include "base/JsonValues.h"
#include "base/ServerApiResponse.h"
#include "store/CatalogueJson.h"
#include "store/FieldMember.h"

#include <initializer_list>
#include <string>

// True for the text "1" or the literal true.
bool JsonIsTrue(const TJson& aValue);
// A number written with the decimal comma (the regional form); throws EConvertError otherwise,
// also for a decimal point.
long double StrToFloatRegionalStrict(const std::string& aText);
// Sets aField from the regional form only when the text passes GetStrIsFloat (so "x" keeps the old
// value); a text that passes but is not in the regional form ("1.5") throws.
void ReadFloatIfNumber(const TJson& aValue, long double& aField);

// One member of a record's JSON form and how its value is read into the record's fields.
template <class F>
struct TJsonMember {
    const char* Key = nullptr;
    void (*Read)(F&, const TJson&) = nullptr;
};

// How a member's value is read.
namespace JsonKind {
// A whole number (JsonStrictInt).
struct Int {
    static void Read(int& aField, const TJson& aValue) { aField = JsonStrictInt(aValue); }
};
// The value's text (std::string or TTextN).
struct Text {
    template <class T>
    static void Read(T& aField, const TJson& aValue) { aField = JsonValueText(aValue); }
};
// A whole number taken only when the text is one (GetStrIsInt); otherwise the field keeps its value.
struct IntIfNumber {
    static void Read(int& aField, const TJson& aValue) {
        const std::string text = JsonValueText(aValue);
        if (GetStrIsInt(text)) aField = StrToInt(text);
    }
};
// A number in the regional form, taken only when the text is a number (ReadFloatIfNumber).
struct Number {
    static void Read(long double& aField, const TJson& aValue) { ReadFloatIfNumber(aValue, aField); }
};
// A number that must be in the regional form.
struct Regional {
    static void Read(long double& aField, const TJson& aValue) {
        aField = StrToFloatRegionalStrict(JsonValueText(aValue));
    }
};
// "1" or the literal true (JsonIsTrue).
struct Flag {
    static void Read(bool& aField, const TJson& aValue) { aField = JsonIsTrue(aValue); }
};
// Only the literal true.
struct Literal {
    static void Read(bool& aField, const TJson& aValue) { aField = aValue.is_boolean() && aValue.get<bool>(); }
};
// A date-time text.
struct Date {
    static void Read(TDateTime& aField, const TJson& aValue) { aField = ISOStrToDateTime(JsonValueText(aValue)); }
};
}  // namespace JsonKind

// The member aKey read into the field Member as Kind.
template <auto Member, class Kind>
constexpr TJsonMember<typename TFieldMember<decltype(Member)>::Fields> JsonMember(const char* aKey) {
    using F = typename TFieldMember<decltype(Member)>::Fields;
    return {aKey, [](F& aFields, const TJson& aValue) { Kind::Read(aFields.*Member, aValue); }};
}

// Reads the members of aJson in the object's order: "id" into aID (JsonStrictInt), the members
// aMembers names into aFields, others passed over. Throws EConvertError(aNotObject) when aJson is no
// object, and a reader's error for a value it cannot take (the members before it stay read).
template <class F>
void ReadJsonMembers(const TJson& aJson, int& aID, F& aFields, std::initializer_list<TJsonMember<F>> aMembers,
                     const char* aNotObject) {
    if (!aJson.is_object()) throw EConvertError(aNotObject);
    for (const auto& member : aJson.items()) {
        const std::string& key = member.key();
        if (key == "id") {
            aID = JsonStrictInt(member.value());
            continue;
        }
        for (const TJsonMember<F>& known : aMembers)
            if (key == known.Key) {
                known.Read(aFields, member.value());
                break;
            }
    }
}
