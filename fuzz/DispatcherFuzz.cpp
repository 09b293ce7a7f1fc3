// The dispatcher entry with any bytes as the request text (as the transport hands it over), run
// against the demo restaurant: a stored terminal, its catalogue, open desks with items and a paid
// order. The cloud and EET are unreachable (refused at once), so the server works offline.
#include "api/ServerApi.h"
#include "base/CodePage.h"
#include "printing/PrintJobs.h"
#include "support/FuzzSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::string Run(const std::string& aRequest) {
    std::string content;
    std::unique_ptr<TServerAPIResponse> response;
    bool pending = ServerAPI().ExecuteCommand("127.0.0.2", "fuzz-terminal", aRequest, content, response);
    // What the transport does with the answer: its text, and every broadcast it carries.
    if (response) {
        (void)response->ToString();
        if (pending)
            for (const std::string& broadcast : response->BroadcastResponse) (void)Utf8ToAnsi(broadcast);
    }
    WaitForPrintJobs();
    return content;
}

std::string Request(const std::string& aMethod, const std::string& aMembers) {
    return Utf8ToAnsi(R"({"method":")" + aMethod +
           R"(","api_login":"demo","api_app_key":"demo-app-key","device_id":"BAR-01","application_type":"BAR",)"
           R"("app_ver":"1.0","hash":"quelmar-demo")" +
           (aMembers.empty() ? "" : "," + aMembers) + R"(,"request_uuid":"seed"})");
}

void Expect(const std::string& aRequest, const char* aPart) {
    std::string answer = Run(aRequest);
    if (answer.find(aPart) == std::string::npos) {
        std::fprintf(stderr, "seed request failed:\n%s\n%s\n", aRequest.c_str(), answer.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PrepareFuzzFolder();
    SeedRestaurant();
    // A day's state: the start-up desk, two desks with items and a discount, one paid order.
    Expect(Request("RegisterClient", ""), R"("status":true)");
    Expect(Request("DeskStartup", R"("startup":"1")"), R"("status":true)");
    Expect(Request("CreateDesk", R"("name":"Stůl 1")"), R"("status":true)");
    Expect(Request("CreateDesk", R"("name":"Stůl 2")"), R"("status":true)");
    Expect(Request("CloseDesk",
                   R"("id":"2","user_id":"1","note":"u okna","print":false,"items":[)"
                   R"({"id":"0","product_id":"1","name":"Pilsner Urquell 0,5 l","price":"52","vat":"21","vat_type":"FULL","count":"2","closed_count":"0"},)"
                   R"({"id":"0","product_id":"2","name":"Kofola 0,5 l","price":"45","vat":"21","vat_type":"FULL","count":"1","closed_count":"0","is_half":"1"}],)"
                   R"("discounts":[{"id":"0","discount_type":"$","discount":"10","real_discount":"10","created_by":"1"}])"),
           R"("status":true)");
    Expect(Request("CloseDesk",
                   R"("id":"3","user_id":"2","print":false,"items":[)"
                   R"({"id":"0","product_id":"1","name":"Pilsner Urquell 0,5 l","price":"52","vat":"21","vat_type":"FULL","count":"3","closed_count":"0"}],)"
                   R"("discounts":[])"),
           R"("status":true)");
    Expect(Request("CreateOrderByDesk", R"("desk_id":"3","payment_method":"CASH")"), R"("status":true)");
    Expect(Request("Timeline", R"("data":[{"action":"Otevřen stůl","user_id":"1","created":"2024-05-07 14:03:07"}])"),
           R"("status":true)");
    SnapshotRestaurant();
    RestoreRestaurant();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
    RestoreRestaurantIfChanged();
    Run(std::string(reinterpret_cast<const char*>(aData), aSize));
    TrimLogs();
    return 0;
}
