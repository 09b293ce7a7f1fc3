/*
 * Checks how kitchen tickets are posted to the cloud and how those that fail wait on disk for a
 * resend. The ticket lines go through SendBon, which posts them as a single form field holding
 * JSON, and the tests read that field back. A ticket that is not accepted becomes a file in the
 * queue folder; SynchronizeKitchenProduction posts the waiting files and deletes the accepted
 * ones. The tests also lean on the online state and the held token, because both decide whether a
 * call posts at once, logs in first or does not try.
 */
#include "UploadFixture.h"

#include "printing/BonTicket.h"

#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

// The defaults describe one plain product in group 1, so a case spells out only what differs from
// that. The count is a long double because half portions occur: 1.5 is posted as "1,5".
TDataPrintBonItem Line(PrintItemType aType, const std::string& aId, const std::string& aName, bool aAddon = false,
                       long double aCount = 1, int aGroup = 1) {
    TDataPrintBonItem line;
    line.ItemType = aType;
    line.Id = aId;
    line.Name = aName;
    line.Count = aCount;
    line.IsAddon = aAddon;
    line.IdGroup = aGroup;
    return line;
}

// A queue folder that does not exist yet counts as an empty queue. Sub-folders are skipped, so a
// ticket in the working sub-folder is not counted as queued. The names come in whatever order the
// file system gives, so callers compare sizes or sets.
std::vector<std::string> QueuedFiles() {
    std::vector<std::string> names;
    if (!fs::is_directory(KitchenQueueFolder())) return names;
    for (const auto& entry : fs::directory_iterator(KitchenQueueFolder()))
        if (!entry.is_directory()) names.push_back(entry.path().filename().string());
    return names;
}

// The EXPECT does not stop the helper, so a request without form fields then throws at at(0) and
// still fails the test. Parsing keeps one value per repeated key, so this helper cannot show a
// ticket that carries "items" twice.
TJson PostedTicket(const TRecordedRequest& aRequest) {
    EXPECT_EQ(aRequest.Form.size(), 1u);
    EXPECT_EQ(aRequest.Form.at(0).first, "ORDER");
    return TJson::parse(aRequest.Form.at(0).second);
}

}  // namespace

// An add-on goes into "subitems" of the product before it, and a group line ends that product. In
// the first case Hranolky and Omacka land under Steak, while Dort, after the group line, starts a
// new entry. Group, space and sum lines shape the nesting but are not posted themselves.
TEST_F(UploadTest, TicketLinesNestAddOnsUnderTheirProduct) {
    struct TCase {
        const char* Name;
        std::vector<TDataPrintBonItem> Lines;
        const char* Items;  // "items" as posted
    };
    const std::vector<TCase> cases = {
        {"product, add-on, add-on, group, product",
         {Line(pitProduct, "5", "Steak", false, 2), Line(pitProduct, "6", "Hranolky", true),
          Line(pitProduct, "7", "Omacka", true), Line(pitGroup, "", "Chod 2"), Line(pitProduct, "8", "Dort", false, 1, 2)},
         R"([{"item_type":"2","orig_id":"5","name":"Steak","count":"2","is_addon":"0","id_group":"1","subitems":[)"
         R"({"item_type":"2","orig_id":"6","name":"Hranolky","count":"1","is_addon":"1","id_group":"1"},)"
         R"({"item_type":"2","orig_id":"7","name":"Omacka","count":"1","is_addon":"1","id_group":"1"}]},)"
         R"({"item_type":"2","orig_id":"8","name":"Dort","count":"1","is_addon":"0","id_group":"2"}])"},
        {"ending with add-ons",
         {Line(pitSpace, "", ""), Line(pitProduct, "5", "Steak", false, 1.5), Line(pitProduct, "6", "A", true),
          Line(pitProduct, "7", "B", true)},
         R"([{"item_type":"2","orig_id":"5","name":"Steak","count":"1,5","is_addon":"0","id_group":"1","subitems":[)"
         R"({"item_type":"2","orig_id":"6","name":"A","count":"1","is_addon":"1","id_group":"1"},)"
         R"({"item_type":"2","orig_id":"7","name":"B","count":"1","is_addon":"1","id_group":"1"}]}])"},
        {"an add-on after a group stands alone",
         {Line(pitGroup, "", "Chod 1"), Line(pitProduct, "6", "A", true), Line(pitSumProductCounts, "", "3")},
         R"([{"item_type":"2","orig_id":"6","name":"A","count":"1","is_addon":"1","id_group":"1"}])"},
    };
    // One accepting answer serves the three cases; ClearRequests in the loop keeps Requests()[0]
    // the ticket of the current case.
    Cloud.Answer(200, Accepted(R"({"id":"3"})"));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Cloud.ClearRequests();
        auto api = Api();
        EXPECT_TRUE(api->SendBon("Stul \"5\"", &c.Lines, nullptr, false));
        ASSERT_EQ(Cloud.RequestCount(), 1u);
        TJson ticket = PostedTicket(Cloud.Requests()[0]);
        EXPECT_EQ(ticket["items"], TJson::parse(c.Items));
    }
    // Accepted tickets leave nothing behind in the queue.
    EXPECT_TRUE(QueuedFiles().empty());

    // The rest of the ticket is fixed.
    TJson ticket = PostedTicket(Cloud.Requests()[0]);
    // The members are collected in document order, which is not alphabetical, so the check also
    // fails if the ticket is built in another order.
    std::vector<std::string> keys;
    for (const auto& member : ticket.items()) keys.push_back(member.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"order", "invoice", "eet", "totals", "items"}));
    EXPECT_EQ(ticket["order"]["internal_id"], "-1");
    EXPECT_EQ(ticket["order"]["is_production"], "true");
    EXPECT_EQ(ticket["order"]["sync_type"], "LIVE");
    // The double quotes of the desk name given above are dropped, not escaped.
    EXPECT_EQ(ticket["invoice"]["name"], "Stul 5");
    EXPECT_EQ(ticket["totals"], "0");
    EXPECT_TRUE(Cloud.Requests()[0].Path.ends_with("/orders/bar"));
}

// With both sources given, the ticket holds two members named "items": first the printed lines,
// then the terminal's array unchanged. The raw form text is compared because parsing would merge
// the two. The fixed clock makes the four timestamps in the text predictable.
TEST_F(UploadTest, TicketWithLinesAndATerminalsArraySendsBothItems) {
    SetClockForTesting([] { return EncodeDateTime({2026, 12, 14, 18, 30, 0, 0}); });
    const std::vector<TDataPrintBonItem> lines = {Line(pitProduct, "5", "1/2 Gulas", false, 0.5)};
    const TJson terminal = TJson::parse(R"([{"orig_id":"9","name":"Pivo","count":"1"}])");
    Cloud.Answer(200, Accepted(R"({"id":"3"})"));
    EXPECT_TRUE(Api()->SendBon("Stul 5", &lines, &terminal, false));
    // The clock is released before the first ASSERT, which may leave the test early and would
    // otherwise pass the frozen time on to later tests.
    SetClockForTesting({});
    ASSERT_EQ(Cloud.RequestCount(), 1u);
    const std::string now = "2026-12-14 18:30:00";
    EXPECT_EQ(Cloud.Requests()[0].Form, (TForm{{"ORDER",
        R"({"order":{"internal_id":"-1","datetime":")" + now + R"(","datetime_local":")" + now +
            R"(","user_id_finish":"0","user_id_create":"0","is_production":"true","description":"",)"
            R"("status":"PAID","payment_method":"CASH","type":"NORMAL","source":"","sync_type":"LIVE"},)"
            R"("invoice":{"name":"Stul 5","type":"NORMAL","created":")" + now +
            R"("},"eet":{"uuid":"","bkp":"","fik":"","date":")" + now + R"("},"totals":"0",)"
            R"("items":[{"item_type":"2","orig_id":"5","name":"1/2 Gulas","count":"0,5","is_addon":"0",)"
            R"("id_group":"1"}],"items":[{"orig_id":"9","name":"Pivo","count":"1"}]})"}}));
}

// The 500 answer turns the shared online state off, so three tickets cost one request but leave
// three files.
TEST_F(UploadTest, TicketsQueuedWhileTheCloudIsDownAreResentAndDeleted) {
    Cloud.Answer(500, "down");
    const TJson items = TJson::parse(R"([{"orig_id":"1","name":"Pivo","count":"1"}])");
    for (int i = 0; i < 3; ++i) {
        auto api = Api();
        EXPECT_FALSE(api->SendBon("Bar " + std::to_string(i), nullptr, &items, false));
    }
    // The first attempt reached no cloud; the next two saw the server offline and did not try.
    EXPECT_EQ(Cloud.RequestCount(), 1u);
    ASSERT_EQ(QueuedFiles().size(), 3u);
    for (const std::string& name : QueuedFiles()) {
        // The length fits a GUID in braces: 32 hex digits, 4 hyphens and 2 braces make 38.
        EXPECT_EQ(name.size(), 38u);
        EXPECT_EQ(name.front(), '{');
        EXPECT_EQ(name.back(), '}');
    }

    // Still offline: the resend pass sends nothing and keeps the files.
    auto resend = Api();
    EXPECT_FALSE(resend->SynchronizeKitchenProduction());
    EXPECT_EQ(QueuedFiles().size(), 3u);

    // The cloud is back.
    Cloud.ClearRequests();
    Cloud.Answer(200, Accepted(R"({"id":"1"})"));
    SetOnline(true);
    // The result is false here as it was offline, although the three files are sent and deleted.
    // Judge the pass by the queue folder, not by its return value.
    EXPECT_FALSE(resend->SynchronizeKitchenProduction());
    EXPECT_TRUE(QueuedFiles().empty());
    // (The failed attempt hid the token: the pass logs in first.)
    std::vector<TRecordedRequest> requests;
    // The login is recorded as well, so the tickets are picked out by path before they are
    // counted.
    for (const auto& r : Cloud.Requests())
        if (r.Path.ends_with("/orders/bar")) requests.push_back(r);
    ASSERT_EQ(requests.size(), 3u);
    // A set, because the order in which the queued files are resent is not part of the contract.
    std::set<std::string> desks;
    for (const auto& r : requests) {
        TJson ticket = PostedTicket(r);
        desks.insert(ticket["invoice"]["name"].get<std::string>());
        EXPECT_EQ(ticket["items"], items);
    }
    EXPECT_EQ(desks, (std::set<std::string>{"Bar 0", "Bar 1", "Bar 2"}));
}

TEST_F(UploadTest, RefusedTicketIsQueuedAndKeptUntilAccepted) {
    Cloud.Answer(200, Refused());
    const TJson items = TJson::parse(R"([{"orig_id":"1"}])");
    {
        auto api = Api();
        EXPECT_FALSE(api->SendBon("A", nullptr, &items, false));
    }
    ASSERT_EQ(QueuedFiles().size(), 1u);

    // Refused again on resend: the file stays.
    GetTokens().AddToken("dev-up", "tok-2", Now() + 1);
    auto resend = Api();
    resend->SynchronizeKitchenProduction();
    EXPECT_EQ(QueuedFiles().size(), 1u);
    EXPECT_EQ(Cloud.RequestCount(), 2u);

    GetTokens().AddToken("dev-up", "tok-3", Now() + 1);
    Cloud.Answer(200, Accepted());
    // The same object sends the kept file again, which brings the count to 3, and the acceptance
    // removes the file.
    resend->SynchronizeKitchenProduction();
    EXPECT_TRUE(QueuedFiles().empty());
    // A leftover half-written ticket under the working sub-folder is never sent.
    EXPECT_EQ(Cloud.RequestCount(), 3u);
}
