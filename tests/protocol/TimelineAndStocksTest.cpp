// The terminal's action log stored for the upload, and the stock-taking relayed to and from the
// cloud stand-in, as a terminal sees them over TCP.
#include "support/RestaurantTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The request id "t" is part of the text, so it matches only requests sent with that id. Unlike
// the 1002 answers in these tests, this one carries a "status" member.
const std::string Unknown = R"({"status":false,"error_code":"1000","error_message":"Unknown error","request_uuid":"t"})";

// The cloud calls as method and path without the token: "/api/v1/tok-x/stockTaking" -> "POST stockTaking".
std::vector<std::string> CloudCalls(const TCloudStandIn& aCloud) {
    std::vector<std::string> calls;
    for (const TRecordedRequest& r : aCloud.Requests()) {
        // "/api/v1/" has 8 characters; a path no longer than that gives an empty string instead of
        // making substr throw.
        std::string path = r.Path.size() > 8 ? r.Path.substr(8) : ""; // after "/api/v1/"
        // rfind with position 0 tests for a prefix. The token is dropped up to and including the
        // slash after it, so "tok-x/stockTaking/77" becomes "stockTaking/77", and a token with
        // nothing behind it becomes empty. Paths without a token stay whole.
        if (path.rfind("tok-", 0) == 0) path = path.find('/') == std::string::npos ? "" : path.substr(path.find('/') + 1);
        calls.push_back(r.Method + " " + path);
    }
    return calls;
}

} // namespace

// The timeline has no method here that reads it back over TCP, so the tests send rows as a
// terminal and check them in the database through Rows().
class TimelineTest : public TRestaurantTest {
  public:
    TimelineTest() : TRestaurantTest(TCloud::StandIn) {}

  protected:
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        // Ordering by id gives the order in which the rows were written, which the tests compare
        // with the order in the request.
        auto q = Db().Query("SELECT `action`, `user_id`, `created` FROM `timeline` ORDER BY `id`");
        for (; !q->Eof(); q->Next())
            rows.push_back(q->Field(0).AsString() + "|" + q->Field(1).AsString() + "|" + q->Field(2).AsString());
        return rows;
    }
};

TEST_F(TimelineTest, RowsAreStoredWithDoubleQuotesMadeSingle) {
    // The second row has its members in another order and its user id as a number, and both are
    // accepted. Its action contains SQL that must end up as plain text in the column; Rows() could
    // not read the table if it had been run.
    EXPECT_EQ(SendText("Timeline",
                       R"("data":[{"action":"Otevřen stůl \"Terasa\"","user_id":"3","created":"2024-05-07 14:03:07"},)"
                       R"({"created":"2024-05-07 14:05:00","action":"x\"); DROP TABLE `timeline`; --","user_id":4}])",
                       "t"),
              R"({"status":true,"request_uuid":"t"})");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Otevřen stůl 'Terasa'|3|2024-05-07 14:03:07",
                                                "x'); DROP TABLE `timeline`; --|4|2024-05-07 14:05:00"}));
}

// The cases share one table and depend on their order, as rows are never removed between them. The
// count stays 0 for four cases, becomes 1 with the valid row ahead of a faulty one, and reaches 2
// with the last case.
TEST_F(TimelineTest, EmptyOrFaultyDataWritesNothingMore) {
    // An empty array is a success with nothing to store, while absent data, an object or text in
    // its place is an error. An empty user id is accepted, unlike null or "abc", and "c" passes as
    // a creation time.
    struct Case {
        std::string Members;
        std::string Answer;
        size_t Rows; // rows stored in all after the request
    } cases[] = {
        {R"("data":[])", R"({"status":true,"request_uuid":"t"})", 0},
        {"", Unknown, 0},
        {R"("data":{"action":"a","user_id":"1","created":"c"})", Unknown, 0},
        {R"("data":"none")", Unknown, 0},
        // The rows before a faulty one stay.
        {R"("data":[{"action":"a","user_id":"1","created":"c"},{"action":"b","user_id":"2"}])", Unknown, 1},
        {R"("data":[7])", Unknown, 1},
        // A user that is no user id is as unusable as a missing one.
        {R"("data":[{"action":"a","user_id":"abc","created":"c"}])", Unknown, 1},
        {R"("data":[{"action":"a","user_id":null,"created":"c"}])", Unknown, 1},
        {R"("data":[{"action":"a","user_id":"","created":"c"}])", R"({"status":true,"request_uuid":"t"})", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SendText("Timeline", c.Members, "t"), c.Answer) << c.Members;
        EXPECT_EQ(Rows().size(), c.Rows) << c.Members;
    }

    // The device id among the members makes the terminal an unknown one. The row itself is valid,
    // so the refusal comes from the terminal, and the count below must stay at 2.
    EXPECT_EQ(SendText("Timeline",
                       R"("device_id":"BAR-OTHER","data":[{"action":"a","user_id":"1","created":"c"}])", "t"),
              R"({"error_code":"1002","error_message":"Unknown input data","request_uuid":"t"})");
    EXPECT_EQ(Rows().size(), 2u);
}

class StockTakingMethodsTest : public TRestaurantTest {
  public:
    StockTakingMethodsTest() : TRestaurantTest(TCloud::StandIn) {}

  protected:
    // The stock-taking calls the cloud received.
    std::vector<std::string> StockCalls() const {
        // Other calls a request causes at the cloud are left out, so the expected lists hold
        // stock-taking calls only.
        std::vector<std::string> calls;
        for (const std::string& call : CloudCalls(*StandIn))
            if (call.find("stockTaking") != std::string::npos) calls.push_back(call);
        return calls;
    }
};

TEST_F(StockTakingMethodsTest, ListIsTheCloudsAnswerWithTheRequestIdLast) {
    const std::string list =
        R"({"status":true,"data":{"products":[{"product_id":"3","category_id":"1","name":"Pivo 12\u00b0",)"
        R"("quantity":"41.5"}]},"new_token":{"token":"tok-next","timeout":"2099-01-01 00:00:00"},)"
        R"("server_datetime":"2024-05-07 14:03:07"})";
    StandIn->Answer(200, list);
    // Member for member; the escaped character reaches the terminal as the character.
    std::string expected = list.substr(0, list.size() - 1) + R"(,"request_uuid":"s1"})";
    // The six characters of the escape give way to the character itself, because the answer is
    // parsed and written anew on its way to the terminal.
    expected.replace(expected.find("\\u00b0"), 6, "°");
    EXPECT_EQ(SendText("StockTakingList", "", "s1"), expected);
    // The terminal's StockTakingList becomes a GET of "warehouse" at the cloud, not of
    // "stockTaking".
    EXPECT_EQ(CloudCalls(*StandIn), (std::vector<std::string>{"GET warehouse"}));
    EXPECT_EQ(StandIn->Requests()[0].Path, "/api/v1/tok-bar01/warehouse");

    // Whatever object the cloud answers is passed on, a refusal too.
    const std::string refusal = R"({"status":false,"error_info":{"message":"no","code":"7"}})";
    StandIn->Answer(200, refusal);
    EXPECT_EQ(SendText("StockTakingList", "", "s2"),
              R"({"status":false,"error_info":{"message":"no","code":"7"},"request_uuid":"s2"})");
}

TEST_F(StockTakingMethodsTest, ValuesGoIntoANewStockTakingOfTheUser) {
    // The handler tells the two calls apart by path. Creating the stock-taking has no slash after
    // "stockTaking" and is answered with id 77; sending values into it has one and gets null data.
    // The id must therefore be taken from the first answer to form the path of the second call.
    StandIn->SetHandler([](const TRecordedRequest& aRequest, httplib::Response& aResponse) {
        std::string id = aRequest.Path.find("stockTaking/") == std::string::npos ? R"({"id":"77"})" : "null";
        aResponse.set_content(R"({"status":true,"data":)" + id +
                                  R"(,"new_token":{"token":"tok-bar01","timeout":"2099-01-01 00:00:00"}})",
                              "application/json");
    });
    EXPECT_EQ(SendText("StockTakingValues", R"("user_id":"5","values":[{"12":"3"},{"15":"0,5"}])", "v"),
              R"({"status":true,"request_uuid":"v"})");
    EXPECT_EQ(CloudCalls(*StandIn), (std::vector<std::string>{"POST stockTaking", "POST stockTaking/77"}));
    auto requests = StandIn->Requests();
    // ASSERT, because both requests are indexed below.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Form, (std::vector<std::pair<std::string, std::string>>{{"user_id", "5"}}));
    // Each object in "values" becomes one form field: {"15":"0,5"} is sent as items[15] with the
    // value 0,5, its decimal comma unchanged and the order kept.
    EXPECT_EQ(requests[1].Form,
              (std::vector<std::pair<std::string, std::string>>{{"items[12]", "3"}, {"items[15]", "0,5"}}));
}

TEST_F(StockTakingMethodsTest, ValuesWithoutAUserOrRefusedByTheCloudAnswerFalse) {
    // The cloud accepts everything in the cases below, so each false answer comes from the
    // terminal's own request.
    StandIn->Answer(
        200,
        R"({"status":true,"data":{"id":"77"},"new_token":{"token":"tok-bar01","timeout":"2099-01-01 00:00:00"}})");
    // Calls shows how far a request gets. The user id is checked before the cloud is asked, so
    // "abc", "1.5" or none leaves the list empty; unusable values are noticed only after the
    // stock-taking has been created.
    struct Case {
        std::string Members;
        std::vector<std::string> Calls;
    } cases[] = {
        {R"("user_id":"abc","values":[{"12":"3"}])", {}},
        {R"("values":[{"12":"3"}])", {}},
        {R"("user_id":"1.5","values":[{"12":"3"}])", {}},
        // A stock-taking is made, but there is nothing to send into it.
        {R"("user_id":"5")", {"POST stockTaking"}},
        {R"("user_id":"5","values":{"12":"3"})", {"POST stockTaking"}},
    };
    for (const Case& c : cases) {
        // Requests add up at the cloud, so without clearing them each case would also see the
        // calls of the earlier ones.
        StandIn->ClearRequests();
        EXPECT_EQ(SendText("StockTakingValues", c.Members, "v"), R"({"status":false,"request_uuid":"v"})")
            << c.Members;
        EXPECT_EQ(StockCalls(), c.Calls) << c.Members;
    }

    // The cloud refuses the stock-taking: nothing is sent into it.
    StandIn->ClearRequests();
    // User and values are valid this time, so the single call shows that the cloud's refusal ended
    // the sequence before the values were sent.
    StandIn->Answer(200, R"({"status":false,"error_info":{"message":"no","code":"1003"}})");
    EXPECT_EQ(SendText("StockTakingValues", R"("user_id":"5","values":[{"12":"3"}])", "v"),
              R"({"status":false,"request_uuid":"v"})");
    EXPECT_EQ(StockCalls(), (std::vector<std::string>{"POST stockTaking"}));
}

TEST_F(StockTakingMethodsTest, ValuesFromAnUnknownTerminalReachNoCloud) {
    EXPECT_EQ(
        SendText("StockTakingValues", R"("device_id":"BAR-OTHER","user_id":"5","values":[{"12":"3"}])", "v"),
        R"({"error_code":"1002","error_message":"Unknown input data","request_uuid":"v"})");
    // Only stock-taking calls are ruled out; the loop does not require that the cloud received
    // nothing at all.
    for (const std::string& call : CloudCalls(*StandIn))
        EXPECT_EQ(call.find("stockTaking"), std::string::npos) << call;
}
