// The single place where the cloud API is called: GET or form POST below a base URL ending in
// "/api/v1", one JSON object back. An API object holds one terminal's credentials and a rotating
// access token (kept across objects in the token list) and lives for one operation.
#pragma once

#include "base/DateTime.h"
#include "cloud/ApiConsts.h"

#include <memory>
#include <string>
#include <vector>

class TDataRestaurant;
struct TNewToken;
struct TQuelmarResponse;

struct TBaseRestAPIResponse {
    bool Online = false;  // a response body was received
    std::string Content;  // empty when the exchange failed
};

class TBaseRestAPI {
public:
    // No credentials, application version "null".
    TBaseRestAPI();
    TBaseRestAPI(const std::string& aLogin, const std::string& aAppKey, const std::string& aDeviceID,
                 const std::string& aApplicationType, const std::string& aAppVersion);
    virtual ~TBaseRestAPI();

    std::string GetApplicationType() const { return ApplicationType; }
    std::string GetAppVersion() const { return AppVer; }
    // The restaurant returned by the last login; created on first use.
    TDataRestaurant& Restaurant();

    void SetToken(const std::string& aToken, TDateTime aTokenTimeOut);
    bool IsLastTokenValid();
    // The token rule after a cloud answer: an accepted answer hands over the renewed token; after a
    // refused one the device's token is hidden, so that the next operation logs in again. Answers
    // aAccepted.
    bool ApplyTokenRule(bool aAccepted, const TNewToken& aNewToken);
    // The same for a parsed answer, whose error code is shown when it was refused (CheckError).
    bool ApplyTokenRule(bool aAccepted, const TQuelmarResponse& aResponse);

    // aParameters: form fields "name=value" (nullptr: none). Reports to the online state.
    TBaseRestAPIResponse Call(TypeAPICallMethod aMethod, const std::string& aAdress,
                              const std::vector<std::string>* aParameters, const std::string& aAppVersion);
    // The URL of a download made outside Call: always the production base.
    std::string CreateURL(TypeAPICallMethod aMethod, const std::string& aAdress,
                          const std::vector<std::string>* aParameters) const;
    // Shows the operator text of a cloud error code when DisplayError is set.
    void CheckError(int aErrorCode) const;

    std::string Login;
    std::string AppKey;
    std::string DeviceID;
    std::string ApplicationType;
    std::string AppVer;
    bool DisplayError = true;
    bool Online = false;
    std::string Token;
    TDateTime TokenTimeOut = 0;

protected:
    std::unique_ptr<TDataRestaurant> fRestaurant;
};

// The operator text of a cloud error code; empty for codes without one.
std::string ErrorMessage(int aErrorCode);
// The base URL chosen by the setting "api_host".
std::string ApiBaseUrl();
// Entries joined by commas; an entry holding a comma, a blank or a quote is quoted.
std::string CommaText(const std::vector<std::string>& aEntries);
