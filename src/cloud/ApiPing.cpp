/*
 * Asks the cloud whether it is reachable and whether the token still holds. Both methods send a
 * request through Call, let a parser read the body and turn an exception into a logged false. A
 * refused ping drops the token. The token check skips the network while the last token is valid;
 * otherwise an accepted answer brings a new token and the restaurant's data, which is copied into
 * the shared restaurant and stored.
 */
#include "base/ServerLog.h"
#include "cloud/ApiClasses.h"
#include "cloud/PingParsers.h"
#include "store/ClientsClasses.h"
#include "store/RestaurantClasses.h"

#include <stdexcept>

namespace {

// The cloud's error code as an integer; an empty or non-integer code raises.
int ErrorCodeToInt(const std::string& aText) {
    size_t used = 0;
    long long v = std::stoll(aText, &used);
    // stoll stops at the first character it cannot use: for "12a" it gives 12 with used at 2 of 3,
    // so the length test refuses it. The range test must come before the narrowing cast.
    if (used != aText.size() || v < INT32_MIN || v > INT32_MAX)
        throw std::invalid_argument("'" + aText + "' is not a valid integer value");
    return static_cast<int>(v);
}

}  // namespace

bool TRestAPI::CheckOnline() {
    try {
        GetFormServerLog().ShowLog("Check connection to Quelmar API", LOG_LEVEL_MEDIUM);
        TBaseRestAPIResponse response = Call(TypeAPICallMethod::GET, "ping", nullptr, GetAppVersion());
        TProcessorCheckPing parser(response.Content);
        parser.Execute();
        if (!response.Content.empty() && parser.Status) return true;
        SetToken("", 0);
        // The token is already cleared here, so a code that raises changes only what is logged. An
        // empty body arrives as code 1000, set by the parser.
        CheckError(ErrorCodeToInt(parser.ErrorCode));
        return false;
    } catch (const std::exception& e) {
        LogException("", e);
        return false;
    }
}

bool TRestAPI::CheckToken() {
    try {
        if (IsLastTokenValid()) return true;
        TBaseRestAPIResponse response = Call(TypeAPICallMethod::POST, "", nullptr, GetAppVersion());
        Online = response.Online;
        TProcessorCheckToken parser(response.Content);
        if (ApplyTokenRule(!response.Content.empty() && parser.Execute() && parser.Status, parser.NewToken)) {
            Restaurant().Assign(static_cast<const TBaseDataRestaurant&>(parser.GetRestaurant()));
            StoreCloudRestaurant(Login, AppKey, DeviceID, Restaurant());
            return true;
        }
        // The code is read after the token is hidden: an unreadable one raises.
        CheckError(ErrorCodeToInt(parser.ErrorCode));
        return false;
    } catch (const std::exception& e) {
        LogException("", e);
        return false;
    }
}
