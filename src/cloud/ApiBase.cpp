/*
 * Calls the cloud API over HTTP on behalf of one device and looks after its token. Call builds the
 * address and form body, logs both, runs the exchange and sets the online state from its outcome.
 * After a reply has been judged, ApplyTokenRule stores the new token or clears the old one, both
 * in the object and in the shared token list. IsLastTokenValid takes the token back from that list
 * before a later call. The object's key and token are registered as secrets before they are
 * logged.
 */
#include "cloud/ApiBase.h"

#include <cstdint>

#include "base/CodePage.h"
#include "base/Conversions.h"
#include "base/DeviceGeting.h"
#include "base/HostLib.h"
#include "base/Masking.h"
#include "base/OnlineState.h"
#include "base/ServerLog.h"
#include "base/Settings.h"
#include "base/StackTrace.h"
#include "cloud/HttpClient.h"
#include "cloud/ResponseParser.h"
#include "store/RestaurantClasses.h"
#include "store/TokensClasses.h"

namespace {

void ShowLog3(const std::string& aText) { GetFormServerLog().ShowLog(aText, LOG_LEVEL_HIGH); }

// The object's address keeps the slots of living objects apart. It can be reused after
// destruction, so the destructor empties both slots.
std::string SecretSlot(const TBaseRestAPI* aApi, const char* aWhat) {
    return "cloud call " + std::to_string(reinterpret_cast<uintptr_t>(aApi)) + aWhat;
}

// Keeps the key and the token an API object uses masked in the logs while it lives, whatever the
// token list holds meanwhile (another call may have renewed the device's token).
void KeepSecretsMasked(const TBaseRestAPI& aApi) {
    RegisterSecret(SecretSlot(&aApi, " key"), aApi.AppKey);
    RegisterSecret(SecretSlot(&aApi, " token"), aApi.Token);
}

// Trailing slashes are cut because the callers add their own. If the settings file cannot be read,
// the result is empty, not aDefault.
std::string BaseUrlOf(const std::string& aSetting, const char* aDefault) {
    std::string url = GetLocalSeting(aSetting, std::string(aDefault));
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

std::string FormBody(const std::vector<std::string>& aEntries) {
    std::string body;
    for (const auto& entry : aEntries) {
        if (!body.empty()) body += '&';
        // Only the first "=" divides: "A=b=c" is the name "A" with the value "b=c".
        size_t eq = entry.find('=');
        if (eq == std::string::npos) {
            body += UrlEncode(entry);
        } else {
            body += UrlEncode(entry.substr(0, eq)) + "=" + UrlEncode(entry.substr(eq + 1));
        }
    }
    return body;
}

}  // namespace

// "api_host" holds the name of the setting to use, not an address. Any value other than the beta
// and dev names leads to the main one.
std::string ApiBaseUrl() {
    std::string host = GetLocalSeting("api_host", std::string("API_URL"));
    if (host == ApiBetaUrlSetting) return BaseUrlOf(ApiBetaUrlSetting, DefaultApiBetaUrl);
    if (host == ApiDevUrlSetting) return BaseUrlOf(ApiDevUrlSetting, DefaultApiDevUrl);
    return BaseUrlOf(ApiUrlSetting, DefaultApiUrl);
}

// An unknown code gives an empty text, on which CheckError relies to stay silent.
std::string ErrorMessage(int aErrorCode) {
    switch (aErrorCode) {
    case ApiError_LoginOrToken: return "Login or token error";
    case ApiError_OrderNotSentToEET: return "Objednávka nebyla odeslána do EET";
    default: return {};
    }
}

// An entry with a comma, space or quote is put in quotes and its inner quotes are doubled: A=x "y"
// becomes "A=x ""y""".
std::string CommaText(const std::vector<std::string>& aEntries) {
    std::string out;
    for (const auto& e : aEntries) {
        if (!out.empty()) out += ',';
        if (e.find_first_of(", \"") != std::string::npos) {
            out += '"';
            for (char c : e) {
                if (c == '"') out += '"';
                out += c;
            }
            out += '"';
        } else {
            out += e;
        }
    }
    return out;
}

TBaseRestAPI::TBaseRestAPI() : TBaseRestAPI("", "", "", "", "null") {}

TBaseRestAPI::TBaseRestAPI(const std::string& aLogin, const std::string& aAppKey, const std::string& aDeviceID,
                           const std::string& aApplicationType, const std::string& aAppVersion)
    : Login(TextN(aLogin, 100)),
      AppKey(TextN(aAppKey, 100)),
      DeviceID(aDeviceID),
      ApplicationType(TextN(aApplicationType, 100)),
      AppVer(TextN(aAppVersion, 10)) {
    KeepSecretsMasked(*this);
    // Restaurant() creates the data on this first use, so it exists from construction on.
    Restaurant().ClearData();
}

TBaseRestAPI::~TBaseRestAPI() {
    RegisterSecret(SecretSlot(this, " key"), "");
    RegisterSecret(SecretSlot(this, " token"), "");
}

TDataRestaurant& TBaseRestAPI::Restaurant() {
    if (!fRestaurant) fRestaurant = std::make_unique<TDataRestaurant>();
    return *fRestaurant;
}

void TBaseRestAPI::SetToken(const std::string& aToken, TDateTime aTokenTimeOut) {
    Token = TextN(aToken, 255);
    TokenTimeOut = aTokenTimeOut;
    // The new token must be registered before the next line writes it to the log.
    KeepSecretsMasked(*this);
    ShowLog3("Nový token \"" + aToken + "\"");
    GetTokens().AddToken(DeviceID, aToken, aTokenTimeOut);
}

// A refusal also drops the token: with an empty Token and a time of 0, the object's own token no
// longer passes IsLastTokenValid, and the next POST sends the login data again.
bool TBaseRestAPI::ApplyTokenRule(bool aAccepted, const TNewToken& aNewToken) {
    if (aAccepted)
        SetToken(aNewToken.Token, aNewToken.TimeOut);
    else
        SetToken("", 0);
    return aAccepted;
}

// The error code is looked at only after a refusal, when the token is already cleared.
bool TBaseRestAPI::ApplyTokenRule(bool aAccepted, const TQuelmarResponse& aResponse) {
    ApplyTokenRule(aAccepted, aResponse.NewToken);
    if (!aAccepted) CheckError(aResponse.ErrorCode);
    return aAccepted;
}

// The shared list comes first, since another object may have renewed the device's token. Token is
// then replaced but TokenTimeOut is not; that time counts only for the fallback, the object's own
// token.
bool TBaseRestAPI::IsLastTokenValid() {
    std::string token = GetTokens().GetToken(DeviceID);
    if (!token.empty()) {
        Token = token;
        return true;
    }
    return !Token.empty() && Now() < TokenTimeOut;
}

// A failed exchange is reported by Online false and an empty Content. Online true says only that
// the exchange completed; whether the API accepted the request has to be read from Content.
TBaseRestAPIResponse TBaseRestAPI::Call(TypeAPICallMethod aMethod, const std::string& aAdress,
                                        const std::vector<std::string>* aParameters,
                                        const std::string& aAppVersion) {
    TBaseRestAPIResponse result;
    // The online state changes on the call's outcome only: while it is in flight the server
    // stays as the last outcome left it (uploads, kitchen tickets and the window read it meanwhile).

    const std::string base = ApiBaseUrl();
    std::vector<std::string> body;
    // Null aParameters makes a POST a login even when a token is held. An empty vector is not null
    // and counts as parameters.
    if (aMethod == TypeAPICallMethod::POST && (Token.empty() || !aParameters)) {
        body.push_back("LOGIN=" + Login);
        body.push_back("APP_KEY=" + AppKey);
        body.push_back("DEVICE_ID=" + DeviceID);
    }
    if (aParameters) body.insert(body.end(), aParameters->begin(), aParameters->end());

    // Repeated here because IsLastTokenValid may have changed Token without registering it, and
    // the next line logs it.
    KeepSecretsMasked(*this);
    ShowLog3("Use token \"" + Token + "\"");
    const std::string sv = FileVersionSimple();

    std::string url = base;
    // For a POST this is the exact opposite of the login condition above, so it carries either the
    // login data or the token, never both. A GET carries the token whenever there is one.
    bool tokenInPath = !Token.empty() && (aMethod == TypeAPICallMethod::GET || aParameters);
    if (tokenInPath) url += "/" + Token;
    if (!aAdress.empty()) {
        // Base "B", token "T" and address "orders" give "B/T/orders"; without a token, "B/orders".
        if (url.empty() || url.back() != '/') url += "/";
        url += aAdress;
    }
    url += "?sv=" + sv;
    if (!aAppVersion.empty()) url += "&av=" + aAppVersion;

    THttpRequest request;
    request.Url = url;
    request.UserAgent = ApiUserAgent;
    request.ReadTimeoutMs = ApiReadTimeoutMs;
    request.ConnectTimeoutMs = ApiReadTimeoutMs;
    request.TotalTimeoutMs = ApiTotalTimeoutMs;
    request.CAFile = GetLocalSeting("ApiCAFile", std::string());
    if (aMethod == TypeAPICallMethod::POST) {
        request.Post = true;
        request.Body = FormBody(body);
        request.Headers.push_back("Content-Type: application/x-www-form-urlencoded");
        // Logs the entries as they were before URL encoding, which could change a secret's
        // characters so that masking no longer recognises it.
        ShowLog3("Call Quelmar API: " + url + " POST: " + CommaText(body));
    } else {
        ShowLog3("Call Quelmar API (GET): " + url);
    }

    THttpResult http = HttpExchange(request);
    if (http.Completed) {
        ShowLog3("Quelmar API response: " + http.Body);
        ShowLog3("Server je online, volani bylo ok");
        result.Online = true;
        // Moved only after the body has been logged, as the move leaves http.Body without its
        // text.
        result.Content = std::move(http.Body);
        SetOnline(true);
    } else {
        SetOnline(false);
        // A failure to write the error log must not turn a reported communication error into an
        // exception for the caller.
        try {
            SaveErrorLog("API call error: " + StackTrace() + ". " + http.Error);
        } catch (...) {
        }
        ShowLog3("Quelmar API: Chyba při komunikaci se serverem! ... " + http.Error);
    }
    ShowLog3("Prirazuju odpoved " + result.Content);
    return result;
}

// Builds an address without calling it. It reads the main address setting directly, so "api_host"
// has no effect here, and it adds no "av" part. The secrets are registered first because the
// result can contain the token.
std::string TBaseRestAPI::CreateURL(TypeAPICallMethod aMethod, const std::string& aAdress,
                                    const std::vector<std::string>* aParameters) const {
    KeepSecretsMasked(*this);
    std::string url = BaseUrlOf(ApiUrlSetting, DefaultApiUrl) + "/";
    if (!Token.empty() && (aMethod == TypeAPICallMethod::GET || aParameters)) url += Token + "/";
    url += aAdress;
    url += "?sv=" + FileVersionSimple();
    return url;
}

// Shows nothing when DisplayError is off or the code has no text.
void TBaseRestAPI::CheckError(int aErrorCode) const {
    if (!DisplayError) return;
    std::string text = ErrorMessage(aErrorCode);
    if (!text.empty()) Chyba(text);
}
