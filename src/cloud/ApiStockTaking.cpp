/*
 * Reads the open stock-taking from the cloud, creates one and sends its counted values. The three
 * operations first need the online state and a valid token, then post or get through Call and read
 * the answer with one local parser. The id that CreateStockTaking hands out is the one
 * SendStockTakingValues puts into its path.
 */
#include "base/HostLib.h"
#include "base/OnlineState.h"
#include "base/ServerLog.h"
#include "base/StackTrace.h"
#include "cloud/ApiClasses.h"
#include "cloud/ApiReport.h"
#include "cloud/ResponseParser.h"

namespace {

// Stock-taking answers: errors in "error_info", the stock-taking's id in "data"."id".
class TProcessorQuelmarStocks : public TQuelmarResponseParser {
public:
    explicit TProcessorQuelmarStocks(std::string aContent)
        : TQuelmarResponseParser(std::move(aContent), TCloudErrorForm::ErrorInfo) {}
    int IDStockTaking = 0;

protected:
    void ReadPayload(const TJson& aData) override {
        // A payload that is not an object, such as an empty list, leaves the id at 0.
        if (aData.is_object()) IDStockTaking = IntegerMember(aData, "id");
    }
};

}  // namespace

std::string TRestAPI::GetStockTakingResponse() {
    try {
        if (!IsOnline() || !CheckToken()) return {};
        TBaseRestAPIResponse response = Call(TypeAPICallMethod::GET, "warehouse", nullptr, GetAppVersion());
        TProcessorQuelmarStocks parser(response.Content);
        if (parser.ReadAccepted())
            SetToken(parser.Response.NewToken.Token, parser.Response.NewToken.TimeOut);
        // The raw body goes back even when the cloud refused the request; only the token depends
        // on acceptance. An empty string means offline, no token or an exception.
        return response.Content;
    } catch (const std::exception& e) {
        ReportApiError(e);
        return {};
    }
}

bool TRestAPI::CreateStockTaking(int aIDUser, int& aIDStockTaking) {
    try {
        if (!IsOnline() || !CheckToken()) return false;
        const std::vector<std::string> params = {"user_id=" + std::to_string(aIDUser)};
        bool ok = false;
        // Made before the inner try so that it outlives a failed call: ApplyTokenRule then still
        // runs, with ok false and a response that was never filled.
        TProcessorQuelmarStocks parser("");
        try {
            TBaseRestAPIResponse response = Call(TypeAPICallMethod::POST, "stockTaking", &params, GetAppVersion());
            parser.Content = response.Content;
            ok = parser.ReadAccepted();
        } catch (const std::exception&) {
            ok = false;
        }
        // On failure the caller's variable keeps its earlier value.
        if (ok) aIDStockTaking = parser.IDStockTaking;
        return ApplyTokenRule(ok, parser.Response);
    } catch (const std::exception& e) {
        ReportApiError(e);
        return false;
    }
}

// There is no try here, unlike in the two methods above: an exception from the call or the parser
// reaches the caller.
bool TRestAPI::SendStockTakingValues(int aIDStockTaking, const TJson* aJsonValues) {
    if (!IsOnline() || !CheckToken()) return false;
    std::vector<std::string> params;
    // The members of all the objects become one flat list of fields: [{"12": 3}, {"15": 1}] gives
    // items[12]=3 and items[15]=1. With a null pointer or something other than an array the post
    // still goes out, without fields.
    if (aJsonValues && aJsonValues->is_array())
        for (const TJson& object : *aJsonValues)
            if (object.is_object())
                for (const auto& member : object.items())
                    params.push_back("items[" + member.key() + "]=" + JsonValueText(member.value()));
    TBaseRestAPIResponse response =
        Call(TypeAPICallMethod::POST, "stockTaking/" + std::to_string(aIDStockTaking), &params, GetAppVersion());
    TProcessorQuelmarStocks parser(response.Content);
    return ApplyTokenRule(parser.ReadAccepted(), parser.Response);
}
