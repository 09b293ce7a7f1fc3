// Cloud access tokens per device, shared by every cloud call of the process.
#pragma once

#include "base/DateTime.h"

#include <mutex>
#include <string>
#include <vector>

struct TDataToken {
    std::string DeviceID;
    std::string Token;
    TDateTime TimeOut = 0;

    // Not empty and not yet expired.
    bool IsValid() const;
};

class TListTokens {
public:
    // Replaces every entry of the device by this one.
    void AddToken(const std::string& aDeviceID, const std::string& aToken, TDateTime aTimeOut);
    // The first valid token of the device, or "".
    std::string GetToken(const std::string& aDeviceID) const;
    size_t Count() const;
    void Clear();

private:
    mutable std::mutex FMutex;
    std::vector<TDataToken> FItems;
};

TListTokens& GetTokens();
