/*
 * Runs the whole synchronisation in a fixed order and fetches the four catalogue tables. The
 * fetches share the template Download, which is given the method, the address, a parser and a
 * store function; the store function runs only for an accepted answer, and the token rule comes
 * after it. Currencies and users go through ReplaceTable, while categories and products hand their
 * records to list objects that save them.
 */
#include "base/HostLib.h"
#include "base/OnlineState.h"
#include "base/ServerLog.h"
#include "cloud/ApiClasses.h"
#include "cloud/CatalogueParsers.h"
#include "store/CurrenciesClasses.h"
#include "store/UsersClasses.h"

namespace {

// A table that a download replaces: every stored row goes, then each downloaded record is written.
template <class TRecord>
void ReplaceTable(const std::vector<std::unique_ptr<TRecord>>& aRecords) {
    // A refused answer never gets this far, so the old rows survive it; an accepted answer without
    // records leaves the table empty.
    TRecord().DeleteAll();
    for (const auto& record : aRecords) record->Save();
}

}  // namespace

bool TRestAPI::SynchronizeData() {
    if (!IsOnline()) return false;
    try {
        // The results of the steps are ignored, so a refused download does not hold up the
        // uploads. An exception does: one leaving the currencies or users step skips everything
        // after it, whereas categories and products catch their own.
        SynchronizeCurrencies();
        SynchronizeUsers();
        SynchronizeCategories();
        SynchronizeProducts();
        SendWarehouses();
        DownloadCertificate(Restaurant());
        SendOrders();
        SendTimeline();
        SendClosures();
        return true;
    } catch (const std::exception& e) {
        LogException("", e);
        return false;
    }
}

template <class TParser>
bool TRestAPI::Download(TypeAPICallMethod aMethod, const std::string& aAddress, TParser& aParser,
                        const std::function<void(TParser&)>& aStore) {
    if (!CheckToken()) return false;
    TBaseRestAPIResponse response = Call(aMethod, aAddress, nullptr, GetAppVersion());
    Online = response.Online;
    aParser.Content = response.Content;
    const bool ok = aParser.ReadAccepted();
    // An exception from the store function leaves before the token rule below, and the renewed
    // token is then not taken over.
    if (ok) aStore(aParser);
    return ApplyTokenRule(ok, aParser.Response.NewToken);
}

bool TRestAPI::SynchronizeCurrencies() {
    TProcessorQuelmarCurrencies parser("");
    return Download<TProcessorQuelmarCurrencies>(TypeAPICallMethod::POST, "", parser,
                                                 [](auto& p) { ReplaceTable(p.Records); });
}

bool TRestAPI::SynchronizeUsers() {
    TProcessorQuelmarUsers parser("");
    return Download<TProcessorQuelmarUsers>(TypeAPICallMethod::GET, "users/" + GetApplicationType(), parser,
                                            [](auto& p) { ReplaceTable(p.Records); });
}

bool TRestAPI::SynchronizeCategories() {
    try {
        TProcessorQuelmarCategories parser("");
        return Download<TProcessorQuelmarCategories>(TypeAPICallMethod::GET, "categories/" + GetApplicationType(),
                                                     parser, [](auto& p) { TListCategories{std::move(p.Records)}.Save(); });
    } catch (const std::exception& e) {
        LogException("", e);
        Log(e.what());
        return false;
    }
}

bool TRestAPI::SynchronizeProducts() {
    try {
        TProcessorQuelmarProducts parser("");
        return Download<TProcessorQuelmarProducts>(TypeAPICallMethod::GET, "products/" + GetApplicationType(), parser,
                                                   [](auto& p) {
                                                       // A failed merge is logged; the step still succeeded.
                                                       try {
                                                           // Caught inside the store function so that Download
                                                           // still reaches the token rule. A failed save of
                                                           // categories, by contrast, escapes Download and
                                                           // makes that step answer false.
                                                           TListProducts{std::move(p.Records)}.Save();
                                                       } catch (const std::exception& e) {
                                                           LogException("", e);
                                                           Log(e.what());
                                                       }
                                                   });
    } catch (const std::exception& e) {
        LogException("", e);
        Log(e.what());
        return false;
    }
}
