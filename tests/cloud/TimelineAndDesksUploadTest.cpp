/*
 * Checks the uploads that carry local rows to the cloud: timeline entries, open desks and stock
 * movements. A test fills the tables, prepares the cloud's answer, makes the call, and compares
 * the posted form with what is left in the tables. Timeline and stock rows are deleted only when
 * an accepting answer names them, so the rest wait for the next call. Open desks are a report of
 * the current state. The uploads also differ on refusal: the timeline keeps its token, while desks
 * and stock hide it.
 */
#include "UploadFixture.h"

TEST_F(UploadTest, TimelineRowsGoAsJsonAndOnlyTheNamedOnesAreDeleted) {
    for (int i = 1; i <= 4; ++i)
        ASSERT_TRUE(Db().Execute("INSERT INTO timeline (action, user_id, created) VALUES (?, ?, ?)",
                                 {"akce " + std::to_string(i), 10 + i, "2026-12-14 08:00:0" + std::to_string(i)}));
    // 1 and 4 accepted, 2 refused, 3 not named; a name that is no id is ignored.
    Cloud.Answer(200, Accepted(R"({"ids":{"1":true,"2":false,"4":"ok","x":true}})"));
    auto api = Api();
    ASSERT_TRUE(api->SendTimeline());

    auto requests = Cloud.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Path, "/api/v1/tok-held/timeline/create");
    // All four rows are posted, one form field for each, with the row's id in the field name.
    ASSERT_EQ(requests[0].Form.size(), 4u);
    EXPECT_EQ(requests[0].Form[0].first, "timeline[1]");
    // Numbers go into the JSON as strings, so the user_id 11 of the first row arrives as "11".
    EXPECT_EQ(requests[0].Form[0].second,
              R"({"id":"1","action":"akce 1","user_id":"11","created":"2026-12-14 08:00:01"})");
    EXPECT_EQ(requests[0].Form[3].first, "timeline[4]");

    auto rows = Db().Query("SELECT group_concat(id) FROM (SELECT id FROM timeline ORDER BY id)");
    // Row 4 is gone because "ok" counts as acceptance just as true does. Row 2 was answered with
    // false and row 3 not at all, and both stay.
    EXPECT_EQ(rows->Field(0).AsString(), "2,3");
    rows.reset();
    EXPECT_EQ(GetTokens().GetToken("dev-up"), "tok-new");
}

TEST_F(UploadTest, TimelineRefusedOrEmptyDeletesNothing) {
    auto api = Api();
    // An empty table gives false just as a refusal does, so the caller can't tell the two apart by
    // the result.
    EXPECT_FALSE(api->SendTimeline());  // no rows: nothing is posted
    EXPECT_EQ(Cloud.RequestCount(), 0u);

    ASSERT_TRUE(Db().Execute("INSERT INTO timeline (action, user_id, created) VALUES ('a', 1, 'x')"));
    // The answer names row 1 as taken but has a false status. The status decides, so the row must
    // survive.
    Cloud.Answer(200, R"({"status":false,"data":{"ids":{"1":true}}})");
    EXPECT_FALSE(api->SendTimeline());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM timeline"), 1);
    EXPECT_EQ(GetTokens().GetToken("dev-up"), "tok-held");  // a refusal leaves the token

    // "status" as a string counts too.
    Cloud.Answer(200, R"({"status":"true","data":{"ids":{"1":true}}})");
    EXPECT_TRUE(api->SendTimeline());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM timeline"), 0);

    // Only the first 50 rows, oldest first.
    for (int i = 0; i < 55; ++i) ASSERT_TRUE(Db().Execute("INSERT INTO timeline (action, user_id, created) VALUES ('a', 1, 'x')"));
    Cloud.ClearRequests();
    Cloud.Answer(200, Accepted());
    EXPECT_TRUE(api->SendTimeline());
    EXPECT_EQ(Cloud.Requests().at(0).Form.size(), 50u);
    // The deleted row had id 1 and that id is not given out again, so the 55 new rows start at 2
    // and the batch of 50 covers ids 2 to 51.
    EXPECT_EQ(Cloud.Requests().at(0).Form[0].first, "timeline[2]");
}

TEST_F(UploadTest, NoOpenDeskPostsAnEmptyForm) {
    // A closed desk and an open desk without items are not open desks for the cloud.
    ASSERT_TRUE(Db().Execute("INSERT INTO desks (name, created_by, created_at, closed) VALUES "
                             "('A', 1, '2026-12-14 10:00:00', '2026-12-14 11:00:00'), "
                             "('B', 1, '2026-12-14 10:00:00', '0000-00-00 00:00:00')"));
    Cloud.Answer(200, Accepted());
    auto api = Api();
    // Unlike the timeline and stock uploads, this one posts even when there is nothing to list, so
    // the cloud still gets a request when no desk is open.
    api->SendOpenedTables();
    auto requests = Cloud.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Method, "POST");
    EXPECT_EQ(requests[0].Path, "/api/v1/tok-held/tables/bar");
    EXPECT_TRUE(requests[0].Form.empty());
    EXPECT_EQ(GetTokens().GetToken("dev-up"), "tok-new");

    // A refusal hides the token.
    Cloud.Answer(200, Refused());
    api->SendOpenedTables();
    EXPECT_EQ(GetTokens().GetToken("dev-up"), "");
}

TEST_F(UploadTest, OpenDeskFormCarriesSumsAndItems) {
    ASSERT_TRUE(Db().Execute("INSERT INTO desks (id, name, created_by, created_at, closed) VALUES "
                             "(7, 'Stul 7', 3, '2026-12-14 10:00:00', '0000-00-00 00:00:00')"));
    // real_discount belongs to the whole line, not to one piece: the beer line comes to 45 x 2 - 9
    // = 81.
    ASSERT_TRUE(Db().Execute("INSERT INTO orders_items (id, id_desk, id_product, name, price, count, real_discount) VALUES "
                             "(21, 7, 100, 'Pivo', 45, 2, 9), (22, 7, 101, 'Rizek', 189, 1, 0)"));
    // With id_order and id_product both 0 the discount applies to the desk as a whole, which is
    // why it alone makes up discounts_only_table.
    ASSERT_TRUE(Db().Execute("INSERT INTO discounts (id_desk, id_order, id_product, product_count, discount_type, discount, "
                             "real_discount, created_by, updated_at) VALUES (7, 0, 0, 0, '$', 20, 20, 3, '2026-12-14 10:00:00')"));
    Cloud.Answer(200, Accepted());
    auto api = Api();
    api->SendOpenedTables();
    auto requests = Cloud.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // TForm is a vector of pairs, so the order of the fields is compared too. The pieces are 2 + 1
    // = 3, and discounts joins the line's 9 with the desk's 20 to give 29.
    const TForm expected = {
        {"desk[7][sum]", "250"},  // 45 x 2 - 9 + 189 - 20
        {"desk[7][products_count]", "3"},
        {"desk[7][name]", "Stul 7"},
        {"desk[7][created_at]", "2026-12-14 10:00:00"},
        {"desk[7][created_by]", "3"},
        {"desk[7][discounts]", "29"},
        {"desk[7][discounts_only_table]", "20"},
        {"desk[7][products][21][product_id]", "100"},
        {"desk[7][products][21][name]", "Pivo"},
        {"desk[7][products][21][price]", "45"},
        {"desk[7][products][21][count]", "2"},
        {"desk[7][products][21][discount_real]", "9"},
        {"desk[7][products][22][product_id]", "101"},
        {"desk[7][products][22][name]", "Rizek"},
        {"desk[7][products][22][price]", "189"},
        {"desk[7][products][22][count]", "1"},
        {"desk[7][products][22][discount_real]", "0"},
    };
    EXPECT_EQ(requests[0].Form, expected);
}

TEST_F(UploadTest, OpenDeskWithHalfPortionsPostsAmountsWithTheDecimalComma) {
    ASSERT_TRUE(Db().Execute("INSERT INTO desks (id, name, created_by, created_at, closed) VALUES "
                             "(8, 'Stul 8', 3, '2026-12-14 10:00:00', '0000-00-00 00:00:00')"));
    // The half portion is a count of 0.5 at the full price of 119, so its line is worth 59.5. The
    // second line adds 45 - 2.25 = 42.75.
    ASSERT_TRUE(Db().Execute("INSERT INTO orders_items (id, id_desk, id_product, name, price, count, real_discount) VALUES "
                             "(31, 8, 200, '1/2 Gulas', 119, 0.5, 0), (32, 8, 100, 'Pivo', 45, 1, 2.25)"));
    ASSERT_TRUE(Db().Execute("INSERT INTO discounts (id_desk, id_order, id_product, product_count, discount_type, discount, "
                             "real_discount, created_by, updated_at) VALUES (8, 0, 0, 0, '$', 0.5, 0.5, 3, '2026-12-14 10:00:00')"));
    Cloud.Answer(200, Accepted());
    Api()->SendOpenedTables();
    auto requests = Cloud.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // 119 x 0,5 + 45 - 2,25 - 0,5; 0,5 + 1 pieces; 2,25 + 0,5 of discounts.
    const std::string desk = "desk%5B8%5D%5B";
    const std::string item = "desk%5B8%5D%5Bproducts%5D%5B";
    // The raw body is compared instead of the decoded form, so that the encoding is fixed as well:
    // brackets as %5B and %5D, the decimal comma as %2C, and a space as %20, not as a plus sign.
    // The sum is 59.5 + 42.75 - 0.5 = 101.75.
    EXPECT_EQ(requests[0].Body,
              desk + "sum%5D=101%2C75&" + desk + "products_count%5D=1%2C5&" + desk + "name%5D=Stul%208&" + desk +
                  "created_at%5D=2026-12-14%2010%3A00%3A00&" + desk + "created_by%5D=3&" + desk +
                  "discounts%5D=2%2C75&" + desk + "discounts_only_table%5D=0%2C5&" +
                  item + "31%5D%5Bproduct_id%5D=200&" + item + "31%5D%5Bname%5D=1%2F2%20Gulas&" + item +
                  "31%5D%5Bprice%5D=119&" + item + "31%5D%5Bcount%5D=0%2C5&" + item + "31%5D%5Bdiscount_real%5D=0&" +
                  item + "32%5D%5Bproduct_id%5D=100&" + item + "32%5D%5Bname%5D=Pivo&" + item +
                  "32%5D%5Bprice%5D=45&" + item + "32%5D%5Bcount%5D=1&" + item + "32%5D%5Bdiscount_real%5D=2%2C25");
}

TEST_F(UploadTest, StockSumsOfHalfPortionsPostWithTheDecimalComma) {
    // Two half portions and a whole one out of stock, one half portion back to stock by a storno.
    ASSERT_TRUE(Db().Execute("INSERT INTO warehouse (id_product, count) VALUES "
                             "(200, 0.5), (200, 0.5), (200, 1), (201, 0.5), (202, -0.5)"));
    Cloud.Answer(200, Accepted(R"({"updateResults":{"200":true,"201":true,"202":true}})"));
    ASSERT_TRUE(Api()->SendWarehouses());
    auto requests = Cloud.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // Product 200 adds up to 0.5 + 0.5 + 1 = 2 and is written without decimals. The returned half
    // portion keeps its minus sign.
    EXPECT_EQ(requests[0].Body, "products%5B200%5D=2&products%5B201%5D=0%2C5&products%5B202%5D=-0%2C5");
}

TEST_F(UploadTest, StockSumsGoPerProductAndOnlyTheNamedProductsAreCleared) {
    ASSERT_TRUE(Db().Execute("INSERT INTO warehouse (id_product, count) VALUES "
                             "(5, 2), (5, 1.5), (6, 1), (7, -1), (0, 9)"));
    // Product 6 is refused, 7 is not mentioned and "abc" is no product id, so only the rows of
    // product 5 may go.
    Cloud.Answer(200, Accepted(R"({"updateResults":{"5":true,"6":false,"abc":true}})"));
    auto api = Api();
    ASSERT_TRUE(api->SendWarehouses());
    auto requests = Cloud.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Path, "/api/v1/tok-held/warehouse/decrease-stock");
    // The two rows of product 5 are posted as one sum, 2 + 1.5 = 3.5. The row with product 0 is
    // left out of the report.
    EXPECT_EQ(requests[0].Form, (TForm{{"products[5]", "3,5"}, {"products[6]", "1"}, {"products[7]", "-1"}}));
    auto rows = Db().Query("SELECT group_concat(id_product) FROM (SELECT id_product FROM warehouse ORDER BY id)");
    // Both rows behind the sum of product 5 are deleted. The row of product 0 stays, as it was
    // never reported.
    EXPECT_EQ(rows->Field(0).AsString(), "6,7,0");
    rows.reset();

    // A refusal deletes nothing and hides the token; no stock left to report posts nothing.
    Cloud.Answer(200, R"({"status":false,"error_code":"3","error_message":"no"})");
    EXPECT_FALSE(api->SendWarehouses());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM warehouse"), 3);
    EXPECT_EQ(GetTokens().GetToken("dev-up"), "");
    // Keeps just the row of product 0, which is not reported, so the table is not empty and there
    // is still nothing to post.
    ASSERT_TRUE(Db().Execute("DELETE FROM warehouse WHERE id_product <> 0"));
    Cloud.ClearRequests();
    // The refusal above hid the token. With a valid one in place, the missing request can only
    // come from the lack of stock to report.
    GetTokens().AddToken("dev-up", "tok-x", Now() + 1);
    EXPECT_FALSE(api->SendWarehouses());
    EXPECT_EQ(Cloud.RequestCount(), 0u);
}

TEST_F(UploadTest, StockMovementsMadeWhileThePostIsInFlightStayForTheNextUpload) {
    ASSERT_TRUE(Db().Execute("INSERT INTO warehouse (id_product, count) VALUES (5, 2), (6, 1)"));
    // A terminal confirms more of both products while the cloud is still taking the first report.
    Cloud.SetHandler([hash = Scope->Hash()](const TRecordedRequest&, httplib::Response& aResponse) {
        TRestaurantScope scope(hash);  // the cloud's thread writes as a terminal of this restaurant would
        GetConnection()->Execute("INSERT INTO warehouse (id_product, count) VALUES (5, 4), (6, 3)");
        aResponse.set_content(Accepted(R"({"updateResults":{"5":true,"6":true}})"), "application/json");
    });
    auto api = Api();
    ASSERT_TRUE(api->SendWarehouses());
    EXPECT_EQ(Cloud.Requests().at(0).Form, (TForm{{"products[5]", "2"}, {"products[6]", "1"}}));
    auto rows = Db().Query("SELECT group_concat(id_product || ':' || count) FROM (SELECT * FROM warehouse ORDER BY id)");
    // Only the rows that went into the posted sums are gone, though the answer named both
    // products.
    EXPECT_EQ(rows->Field(0).AsString(), "5:4.0,6:3.0");
    rows.reset();

    // The next upload reports exactly what was left.
    Cloud.ClearRequests();
    // This fixed answer takes the handler's place. If the handler ran again it would insert two
    // more rows, and the table would not end up empty.
    Cloud.Answer(200, Accepted(R"({"updateResults":{"5":true,"6":true}})"));
    ASSERT_TRUE(api->SendWarehouses());
    EXPECT_EQ(Cloud.Requests().at(0).Form, (TForm{{"products[5]", "4"}, {"products[6]", "3"}}));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM warehouse"), 0);
}
