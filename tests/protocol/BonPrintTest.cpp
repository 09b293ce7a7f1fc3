// Tickets a terminal hands over for the cloud: answered at once, uploaded by a background job.
#include "support/RestaurantTest.h"

#include "base/HostLib.h"
#include "printing/PrintJobs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

size_t TicketUploads(const TCloudStandIn& aCloud) {
    size_t n = 0;
    for (const TRecordedRequest& r : aCloud.Requests())
        if (r.Path.find("orders/") != std::string::npos) ++n;
    return n;
}

} // namespace

class BonPrintTest : public TRestaurantTest {
  public:
    BonPrintTest() : TRestaurantTest(TCloud::StandIn) {}

  protected:
    void SetUp() override {
        TRestaurantTest::SetUp();
        StandIn->Answer(
            200,
            R"({"status":true,"data":{"id":"31"},"new_token":{"token":"tok-bar01","timeout":"2099-01-01 00:00:00"}})");
    }
};

TEST_F(BonPrintTest, ATicketListIsAnsweredAtOnceAndUploaded) {
    const std::string data = R"([{"name":"Pivo 12°","count":"2","price":"45"},{"name":"Kofola","count":"1"}])";
    // The terminal's reply is checked before waiting for the print jobs. It carries only the
    // status and the request's own "b", nothing from the cloud's answer such as the id 31.
    EXPECT_EQ(SendText("BonPrint", R"("desk_id":"3","data":)" + data, "b"), R"({"status":true,"request_uuid":"b"})");
    // The upload runs in a background job, so counting requests before this wait would race with
    // it.
    WaitForPrintJobs();
    ASSERT_EQ(TicketUploads(*StandIn), 1u);

    // One production order for the desk, carrying the terminal's lines as they were sent.
    for (const TRecordedRequest& r : StandIn->Requests()) {
        if (r.Path.find("orders/") == std::string::npos) continue;
        EXPECT_EQ(r.Method, "POST");
        EXPECT_TRUE(r.Path.ends_with("/orders/bar")) << r.Path;
        ASSERT_EQ(r.Form.size(), 1u);
        EXPECT_EQ(r.Form[0].first, "ORDER");
        // The order travels as JSON text inside a single form field, so it has to be parsed a
        // second time.
        const TJson ticket = TJson::parse(r.Form[0].second);
        EXPECT_EQ(ticket["invoice"]["name"], "3");
        EXPECT_EQ(ticket["order"]["is_production"], "true");
        // Compared as parsed JSON, so spacing and key order do not matter, but values do: "2" must
        // stay a string and the Kofola line must not gain a price.
        EXPECT_EQ(ticket["items"], TJson::parse(data));
    }
}

TEST_F(BonPrintTest, TheCloudsAnswerReachesTheLogWithoutItsToken) {
    // Replaces the fixture's answer with a token distinctive enough to search for in the logs.
    StandIn->Answer(
        200,
        R"({"status":true,"data":{"id":"31"},"new_token":{"token":"tok-fresh-4711","timeout":"2099-01-01 00:00:00"}})");
    EXPECT_EQ(SendText("BonPrint", R"("desk_id":"3","data":[{"name":"Pivo","count":"2","price":"45"}])", "b"),
              R"({"status":true,"request_uuid":"b"})");
    WaitForPrintJobs();
    ASSERT_EQ(TicketUploads(*StandIn), 1u);
    for (const std::string& file : {HostLogFileName(), std::string("error.log")})
        EXPECT_EQ(ReadFileText(file).find("tok-fresh-4711"), std::string::npos) << file;
    // The answer's data must be in the log; otherwise the token's absence above would also hold if
    // nothing had been logged.
    EXPECT_NE(ReadFileText(HostLogFileName()).find(R"("data":{"id":"31"})"), std::string::npos);
}

TEST_F(BonPrintTest, DataThatIsNoListUploadsNothing) {
    const std::string unknown = R"({"error_code":"1000","error_message":"Unknown error","request_uuid":"b"})";
    // The three shapes are an object instead of a list, a plain string, and no data at all. All
    // get the same error reply.
    for (const char* members : {R"("desk_id":"3","data":{"name":"Pivo","count":"2"})", R"("desk_id":"3","data":"x")",
                                R"("desk_id":"3")"})
        EXPECT_EQ(SendText("BonPrint", members, "b"), unknown) << members;
    // Waiting matters for a count of zero too: a job still pending could upload after the check.
    WaitForPrintJobs();
    EXPECT_EQ(TicketUploads(*StandIn), 0u);
    const std::string log = ReadFileText(HostLogFileName());
    EXPECT_NE(log.find("Chyba pri generovani neodeslaneho bonu - nejsou tam JsonValues."), std::string::npos);
    // The logged request keeps the application key out.
    EXPECT_NE(log.find("Request: "), std::string::npos);
    EXPECT_EQ(log.find(AppKey), std::string::npos);
    EXPECT_NE(log.find("Chyba pri generovani neodeslaneho bonu."), std::string::npos);
}

// A device id the host does not know gets error 1002, unlike the 1000 for bad data, although the
// ticket itself is well formed. Nothing is uploaded, and the refusal goes to error.log.
TEST_F(BonPrintTest, AnUnknownTerminalIsRefused) {
    EXPECT_EQ(SendText("BonPrint",
                       R"("device_id":"BAR-OTHER","desk_id":"3","data":[{"name":"Pivo","count":"1"}])", "b"),
              R"({"error_code":"1002","error_message":"Unknown input data","request_uuid":"b"})");
    WaitForPrintJobs();
    EXPECT_EQ(TicketUploads(*StandIn), 0u);
    EXPECT_NE(ReadFileText("error.log").find("Chyba při zpracování BonPrintRequestu"), std::string::npos);
}
