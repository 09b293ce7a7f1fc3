/*
 * Holds the tokens in memory behind one mutex, in a single list for the process. An expired token
 * stays in the list, and in Count, until AddToken replaces it or Clear runs; GetToken merely
 * passes over it.
 */
#include "store/TokensClasses.h"

#include "base/CodePage.h"
#include "base/Masking.h"

#include <algorithm>

namespace {
// The device's current token is the one kept masked in the logs.
std::string SecretSlot(const std::string& aDeviceID) { return "token of " + aDeviceID; }
}  // namespace

// A token is already invalid at the very moment of TimeOut.
bool TDataToken::IsValid() const { return !Token.empty() && Now() < TimeOut; }

void TListTokens::AddToken(const std::string& aDeviceID, const std::string& aToken, TDateTime aTimeOut) {
    // GetToken cuts the id in the same way; otherwise an id over 255 characters would never match
    // its entry.
    const std::string key = TextN(aDeviceID, 255);
    std::lock_guard<std::mutex> lock(FMutex);
    std::erase_if(FItems, [&](const TDataToken& t) { return t.DeviceID == key; });
    FItems.push_back({key, TextN(aToken, 255), aTimeOut});
    RegisterSecret(SecretSlot(key), FItems.back().Token);
}

std::string TListTokens::GetToken(const std::string& aDeviceID) const {
    const std::string key = TextN(aDeviceID, 255);
    std::lock_guard<std::mutex> lock(FMutex);
    for (const auto& t : FItems)
        if (t.DeviceID == key && t.IsValid()) return t.Token;
    return {};
}

size_t TListTokens::Count() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FItems.size();
}

void TListTokens::Clear() {
    std::lock_guard<std::mutex> lock(FMutex);
    // Must come before the list is emptied, since the slot names are made from its device ids.
    for (const TDataToken& t : FItems) RegisterSecret(SecretSlot(t.DeviceID), "");
    FItems.clear();
}

TListTokens& GetTokens() {
    static TListTokens tokens;
    return tokens;
}
