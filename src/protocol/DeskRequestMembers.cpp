/*
 * Goes through the member's text form and checks that text before converting, so a missing or
 * malformed member answers false.
 */
#include "protocol/DeskRequestMembers.h"

#include "platform/Regional.h"
#include "protocol/JsonValues.h"
#include "store/Conversions.h"

bool IntegerMember(const TJson& aRequest, const char* aName, int& aValue) {
    if (!aRequest.is_object() || !aRequest.contains(aName)) return false;
    const std::string text = JsonValueText(aRequest[aName]);
    if (!GetStrIsInt(text)) return false;
    try {
        // The digits can still exceed the int range; StrToInt then throws and aValue keeps its old
        // value.
        aValue = StrToInt(text);
        return true;
    } catch (const EConvertError&) {
        return false;
    }
}

bool AmountMember(const TJson& aRequest, const char* aName, long double& aValue) {
    if (!aRequest.is_object() || !aRequest.contains(aName)) return false;
    const std::string text = JsonValueText(aRequest[aName]);
    return GetStrIsFloat(text) && TryStrToFloatRegional(text, aValue);
}
