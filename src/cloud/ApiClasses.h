// The cloud operations. Each follows one calling order: check the token, build the parameters,
// Call, parse the answer; after a successful answer the renewed token is kept, after a failed one
// the device's token is hidden so the next operation logs in again.
#pragma once

#include "cloud/ApiBase.h"
#include "protocol/ServerApiResponse.h"

#include <functional>

class TDataRestaurant;

class TRestAPI : public TBaseRestAPI {
public:
    using TBaseRestAPI::TBaseRestAPI;

    // Pings the cloud.
    bool CheckOnline();
    // Makes sure a valid access token is held, logging in when needed.
    bool CheckToken();

    // The full synchronisation run: the catalogue downloads, the pending uploads, the certificate.
    // True when the cloud was reachable at its start and no error escaped.
    bool SynchronizeData();
    // Currencies (through a second login) and users replace their tables; categories and
    // products are merged. True when the answer succeeded.
    bool SynchronizeCurrencies();
    bool SynchronizeUsers();
    bool SynchronizeCategories();
    bool SynchronizeProducts();

    // Stock-taking: the cloud's stock list as it answered it (empty when the call failed); a new
    // stock-taking of the user (its cloud id into aIDStockTaking); the counted values into it.
    std::string GetStockTakingResponse();
    bool CreateStockTaking(int aIDUser, int& aIDStockTaking);
    bool SendStockTakingValues(int aIDStockTaking, const TJson* aJsonValues);

    // Fetches and unpacks the restaurant's EET certificate archive when the certificate is missing.
    bool DownloadCertificate(const TDataRestaurant& aRestaurant);

private:
    // One catalogue download: token check, call, parse, store on success, token rule.
    template <class TParser>
    bool Download(TypeAPICallMethod aMethod, const std::string& aAddress, TParser& aParser,
                  const std::function<void(TParser&)>& aStore);
};
