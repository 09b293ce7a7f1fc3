/*
 * Turns JSON values into text and looks members up by name, with a default or an exception when
 * the member is absent.
 */
#include "base/JsonValues.h"

#include <stdexcept>

std::string JsonValueText(const TJson& aValue) {
    if (aValue.is_string()) return aValue.get<std::string>();
    // The string "12" and the number 12 both give 12; a null member is present, so it gives null
    // and not the default.
    return aValue.dump(-1, ' ', false, TJson::error_handler_t::replace);
}

std::string MemberText(const TJson& aObject, const char* aName, const std::string& aDefault) {
    if (!aObject.is_object()) return aDefault;
    auto it = aObject.find(aName);
    return it == aObject.end() ? aDefault : JsonValueText(*it);
}

std::string RequiredMemberText(const TJson& aObject, const char* aName) {
    if (!aObject.is_object()) throw std::runtime_error(std::string("JSON member \"") + aName + "\" not found");
    auto it = aObject.find(aName);
    if (it == aObject.end()) throw std::runtime_error(std::string("JSON member \"") + aName + "\" not found");
    return JsonValueText(*it);
}

