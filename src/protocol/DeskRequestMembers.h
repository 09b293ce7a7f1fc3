// Members of the desk requests: integer texts and amounts as the terminals send them.
#pragma once

#include "protocol/ServerApiResponse.h"

// The member as an Integer when it is present and an integer text (GetStrIsInt) within range.
bool IntegerMember(const TJson& aRequest, const char* aName, int& aValue);
// The member as an amount when it is present, passes GetStrIsFloat and reads under the regional
// settings (decimal comma).
bool AmountMember(const TJson& aRequest, const char* aName, long double& aValue);
