// The cloud's answers: every answer parser reads the same bytes, and what the catalogue parsers
// accept is stored as the synchronisation stores it. A parser may throw for an answer that lacks a
// required member; its callers catch that, so only a crash, a leak or undefined behaviour counts.
#include "base/ServerApiResponse.h"
#include "cloud/CatalogueParsers.h"
#include "cloud/PingParsers.h"
#include "cloud/UploadParsers.h"
#include "store/RestaurantScope.h"
#include "support/FuzzSupport.h"

#include <cstdint>
#include <exception>
#include <string>

namespace {

template <class TParser>
TParser* Parse(TParser& aParser) {
    try {
        return aParser.Execute() ? &aParser : nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PrepareFuzzFolder();
    SeedRestaurant();
    SnapshotRestaurant();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
    const std::string answer(reinterpret_cast<const char*>(aData), aSize);
    // The database goes back to its starting point after every input that may have changed it.
    static bool touched = true;
    if (touched) RestoreRestaurant();
    touched = false;
    TRestaurantScope scope(FuzzHash);

    TProcessorCheckPing ping(answer);
    Parse(ping);
    TProcessorCheckToken login(answer);
    Parse(login);

    TProcessorQuelmarCurrencies currencies(answer);
    if (Parse(currencies)) {
        touched = true;
        for (auto& currency : currencies.Records) currency->Save();
    }
    TProcessorQuelmarUsers users(answer);
    if (Parse(users)) {
        touched = true;
        for (auto& user : users.Records) user->Save();
    }
    TProcessorQuelmarCategories categories(answer);
    if (Parse(categories)) {
        touched = true;
        TListCategories{std::move(categories.Records)}.Save();
    }
    TProcessorQuelmarProducts products(answer);
    if (Parse(products)) {
        touched = true;
        try {
            TListProducts{std::move(products.Records)}.Save();
        } catch (const std::exception&) {
        }
    }

    TProcessorQuelmarOrders orders(answer);
    Parse(orders);
    TProcessorQuelmarBonPrinting ticket(answer);
    Parse(ticket);
    TProcessorQuelmarStornoOrderItem storno(answer);
    Parse(storno);
    TProcessorCloseNewOrders closure(answer);
    Parse(closure);
    TProcessorQuelmarWarehouse warehouse(answer);
    if (Parse(warehouse)) touched = true;

    // The stock answer is handed to the terminal as it came.
    TServerAPIResponse passOn;
    try {
        passOn.Assign(answer);
        (void)passOn.ToString();
    } catch (const std::exception&) {
    }
    TrimLogs();
    return 0;
}
