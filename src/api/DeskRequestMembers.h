// Members of the terminal requests: integer texts and amounts as the terminals send them.
#pragma once

#include "base/ServerApiResponse.h"

#include <initializer_list>

// The largest count, price or discount a restaurant can reach. A larger amount, a negative one or
// one that is no finite number is unreadable.
constexpr long double AmountBound = 10000000;

// The member as an Integer when it is present and an integer text (GetStrIsInt) within range.
bool IntegerMember(const TJson& aRequest, const char* aName, int& aValue);
// The member as an amount when it is present, passes GetStrIsFloat and reads under the regional
// settings (decimal comma).
bool AmountMember(const TJson& aRequest, const char* aName, long double& aValue);
// Finite, not negative and at most AmountBound.
bool IsSaneAmount(long double aValue);
// AmountMember, and the amount sane.
bool SaneAmountMember(const TJson& aRequest, const char* aName, long double& aValue);
// Whether aElement is an object whose amount members are sane amounts: aRequired must be present,
// each of aOptional may be missing or the empty text.
bool AmountsReadable(const TJson& aElement, const char* aRequired, std::initializer_list<const char*> aOptional);
