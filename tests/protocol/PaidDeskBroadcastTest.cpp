// Paying a desk tells the other terminals that the desk is empty now.
#include "support/RestaurantTest.h"

#include <gtest/gtest.h>

class PaidDeskBroadcastTest : public TRestaurantTest {};

TEST_F(PaidDeskBroadcastTest, OtherTerminalsSeeThePaidDeskEmpty) {
    int desk = SaveDesk("Stůl 4");
    SaveItem({{"desk_id", std::to_string(desk)}, {"product_id", "5"}, {"name", "Pivo"}, {"price", "45"},
              {"count", "2"}, {"closed_count", "2"}});
    // Two pieces at 45 make 90, and this discount takes off 10, which gives the total of 80
    // expected below.
    SaveDiscount({{"desk_id", std::to_string(desk)}, {"discount_type", "$"}, {"discount", "10"},
                  {"real_discount", "10"}});
    // Opened before the desk is paid, so that the terminal is already listening when the broadcast
    // goes out.
    auto listener = Listener("127.0.0.3");
    TJson answer = TJson::parse(Send("CreateOrderByDesk", {{"desk_id", std::to_string(desk)}}, "p"));
    // A missing status counts as false. ASSERT ends the test here, before it would wait for a
    // broadcast.
    ASSERT_EQ(answer.value("status", false), true) << answer.dump();
    EXPECT_EQ(answer["order"]["total"], "80");

    TJson broadcast = TJson::parse(listener->ReceiveText());
    EXPECT_EQ(broadcast["status"], true);
    EXPECT_EQ(broadcast["desk_id"], std::to_string(desk));
    EXPECT_EQ(broadcast["items"], TJson::array());
    EXPECT_EQ(broadcast["discounts"], TJson::array());
    EXPECT_EQ(broadcast["request_uuid"], "abeec2c5-0e66-4442-936f-f55b0297fe19");
}
