/*
 * Reads numbers out of terminal requests and reports unreadable ones as false. IntegerMember and
 * AmountMember take the member's text, check its form and then convert it; SaneAmountMember adds
 * the range, and AmountsReadable applies that to a whole element.
 */
#include "api/DeskRequestMembers.h"

#include "base/Conversions.h"
#include "base/JsonValues.h"
#include "base/Regional.h"

#include <cmath>

bool IntegerMember(const TJson& aRequest, const char* aName, int& aValue) {
    if (!aRequest.is_object() || !aRequest.contains(aName)) return false;
    const std::string text = JsonValueText(aRequest[aName]);
    if (!GetStrIsInt(text)) return false;
    // The text check does not settle the range, so a number too large for int is caught here.
    try {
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

// Both bounds are included: 0 and 10000000 pass, -1 and 10000001 do not.
bool IsSaneAmount(long double aValue) { return std::isfinite(aValue) && aValue >= 0 && aValue <= AmountBound; }

// On false aValue may already hold the refused amount.
bool SaneAmountMember(const TJson& aRequest, const char* aName, long double& aValue) {
    return AmountMember(aRequest, aName, aValue) && IsSaneAmount(aValue);
}

bool AmountsReadable(const TJson& aElement, const char* aRequired, std::initializer_list<const char*> aOptional) {
    if (!aElement.is_object()) return false;
    long double value = 0;
    if (aRequired && !SaneAmountMember(aElement, aRequired, value)) return false;
    for (const char* name : aOptional) {
        auto member = aElement.find(name);
        if (member == aElement.end() || (member->is_string() && member->get_ref<const std::string&>().empty()))
            continue;
        if (!SaneAmountMember(aElement, name, value)) return false;
    }
    return true;
}
