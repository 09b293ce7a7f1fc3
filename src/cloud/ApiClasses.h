// The cloud operations. Each follows one calling order: check the token, build the parameters,
// Call, parse the answer; after a successful answer the renewed token is kept, after a failed one
// the device's token is hidden so the next operation logs in again.
#pragma once

#include "cloud/ApiBase.h"
#include "protocol/ServerApiResponse.h"

class TDataRestaurant;

class TRestAPI : public TBaseRestAPI {
public:
    using TBaseRestAPI::TBaseRestAPI;

    // Pings the cloud.
    bool CheckOnline();
    // Makes sure a valid access token is held, logging in when needed.
    bool CheckToken();

    // Stock-taking: the cloud's stock list as it answered it (empty when the call failed); a new
    // stock-taking of the user (its cloud id into aIDStockTaking); the counted values into it.
    std::string GetStockTakingResponse();
    bool CreateStockTaking(int aIDUser, int& aIDStockTaking);
    bool SendStockTakingValues(int aIDStockTaking, const TJson* aJsonValues);

    // Fetches and unpacks the restaurant's EET certificate archive when the certificate is missing.
    bool DownloadCertificate(const TDataRestaurant& aRestaurant);
};
