// A record's JSON form as a table of members, each bound to a field of the record's fields struct:
// how the member's value is read into the field and, for the forms the server also writes, how the
// field is written back.
//
// Reading takes the members the way terminals and the cloud send them: every value is taken as its
// text (a string's contents, a number or literal as written). Integers go through JsonStrictInt
// (CatalogueJson.h). The throwing readers end the record's Assign, which then clears the record and
// answers false. Writing gives every value as a string: "12", "21,5" (decimal comma), "1"/"0",
// "2024-05-07 14:03:07".
//
//   const TJsonMember<TDiscountFields> DiscountJson[] = {
//       JsonMember<&F::IDDesk, JsonKind::Int>("desk_id"),            // read and written
//       JsonMember<&F::Count, JsonKind::Number>("count").ReadOnly(), // read only
//       JsonMember<&F::By, JsonKind::Int>("created_by").WrittenAs("crated_by"),
//   };
#pragma once

#include "base/Conversions.h"
#include "base/DateTime.h"
#include "base/JsonValues.h"
#include "base/Regional.h"
#include "base/ServerApiResponse.h"
#include "store/CatalogueJson.h"
#include "store/FieldMember.h"

#include <initializer_list>
#include <span>
#include <string>

// True for the text "1" or the literal true.
bool JsonIsTrue(const TJson& aValue);
// A number written with the decimal comma (the regional form); throws EConvertError otherwise,
// also for a decimal point.
long double StrToFloatRegionalStrict(const std::string& aText);
// Sets aField from the regional form only when the text passes GetStrIsFloat (so "x" keeps the old
// value); a text that passes but is not in the regional form ("1.5") throws.
void ReadFloatIfNumber(const TJson& aValue, long double& aField);

// One member of a record's JSON form: how its value is read into the record's fields and how it is
// written from them.
template <class F>
struct TJsonMember {
    const char* Key = nullptr;
    void (*Read)(F&, const TJson&) = nullptr;
    TJson (*Write)(const F&) = nullptr; // nullptr: the member is only read
    const char* WriteKey = nullptr;     // the key it is written under, when not Key

    // The same member, never written.
    constexpr TJsonMember ReadOnly() const {
        TJsonMember member = *this;
        member.Write = nullptr;
        return member;
    }
    // The same member, written under aKey.
    constexpr TJsonMember WrittenAs(const char* aKey) const {
        TJsonMember member = *this;
        member.WriteKey = aKey;
        return member;
    }
};

// How a member's value is read, and how it is written where the kind has a Write.
namespace JsonKind {
// A whole number (JsonStrictInt).
struct Int {
    static void Read(int& aField, const TJson& aValue) { aField = JsonStrictInt(aValue); }
    static TJson Write(int aField) { return std::to_string(aField); }
};
// The value's text (std::string or TTextN).
struct Text {
    template <class T>
    static void Read(T& aField, const TJson& aValue) { aField = JsonValueText(aValue); }
    static TJson Write(const std::string& aField) { return aField; }
};
// A whole number taken only when the text is one (GetStrIsInt); otherwise the field keeps its value.
struct IntIfNumber {
    static void Read(int& aField, const TJson& aValue) {
        const std::string text = JsonValueText(aValue);
        if (GetStrIsInt(text)) aField = StrToInt(text);
    }
    static TJson Write(int aField) { return std::to_string(aField); }
};
// A number in the regional form, taken only when the text is a number (ReadFloatIfNumber).
struct Number {
    static void Read(long double& aField, const TJson& aValue) { ReadFloatIfNumber(aValue, aField); }
    static TJson Write(long double aField) { return FloatToStrRegional(aField); }
};
// A number that must be in the regional form.
struct Regional {
    static void Read(long double& aField, const TJson& aValue) {
        aField = StrToFloatRegionalStrict(JsonValueText(aValue));
    }
    static TJson Write(long double aField) { return FloatToStrRegional(aField); }
};
// "1" or the literal true (JsonIsTrue); written "1" or "0".
struct Flag {
    static void Read(bool& aField, const TJson& aValue) { aField = JsonIsTrue(aValue); }
    static TJson Write(bool aField) { return BooleanToStrInt(aField); }
};
// Only the literal true.
struct Literal {
    static void Read(bool& aField, const TJson& aValue) { aField = aValue.is_boolean() && aValue.get<bool>(); }
};
// A date-time text.
struct Date {
    static void Read(TDateTime& aField, const TJson& aValue) { aField = ISOStrToDateTime(JsonValueText(aValue)); }
    static TJson Write(TDateTime aField) { return DateTimeToISOStr(aField); }
};
}  // namespace JsonKind

// The member aKey read into the field Member as Kind, and written from it when Kind has a Write.
template <auto Member, class Kind>
constexpr TJsonMember<typename TFieldMember<decltype(Member)>::Fields> JsonMember(const char* aKey) {
    using F = typename TFieldMember<decltype(Member)>::Fields;
    TJsonMember<F> member{aKey, [](F& aFields, const TJson& aValue) { Kind::Read(aFields.*Member, aValue); }};
    if constexpr (requires(const F& aFields) { Kind::Write(aFields.*Member); })
        member.Write = [](const F& aFields) { return Kind::Write(aFields.*Member); };
    return member;
}

// Reads the members of aJson in the object's order: the id members aIDKeys name into aID
// (JsonStrictInt), the members aMembers names into aFields, others passed over. Throws
// EConvertError(aNotObject) when aJson is no object, and a reader's error for a value it cannot take
// (the members before it stay read).
template <class F>
void ReadJsonMembers(const TJson& aJson, int& aID, F& aFields, std::span<const TJsonMember<F>> aMembers,
                     const char* aNotObject, std::initializer_list<const char*> aIDKeys = {"id"}) {
    if (!aJson.is_object()) throw EConvertError(aNotObject);
    for (const auto& member : aJson.items()) {
        const std::string& key = member.key();
        bool isID = false;
        for (const char* idKey : aIDKeys) isID = isID || key == idKey;
        if (isID) {
            aID = JsonStrictInt(member.value());
            continue;
        }
        for (const TJsonMember<F>& known : aMembers)
            if (known.Read && key == known.Key) {
                known.Read(aFields, member.value());
                break;
            }
    }
}

// The JSON object of aIDKey (aID as a string) and the written members of aMembers, in their order.
template <class F>
TJson WriteJsonMembers(int aID, const F& aFields, std::span<const TJsonMember<F>> aMembers,
                       const char* aIDKey = "id") {
    TJson json = TJson::object();
    json[aIDKey] = std::to_string(aID);
    for (const TJsonMember<F>& member : aMembers)
        if (member.Write) json[member.WriteKey ? member.WriteKey : member.Key] = member.Write(aFields);
    return json;
}
