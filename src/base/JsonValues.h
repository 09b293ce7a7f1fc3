// Reading members of JSON objects the way the terminals' and the cloud's JSON is read: by "value
// text" (a string's contents, a number or literal as written).
#pragma once

#include "base/ServerApiResponse.h"

#include <string>

std::string JsonValueText(const TJson& aValue);
// Member text, or aDefault when the member is absent.
std::string MemberText(const TJson& aObject, const char* aName, const std::string& aDefault = {});
// Member text; throws std::runtime_error naming the member when it is absent.
std::string RequiredMemberText(const TJson& aObject, const char* aName);
