// Paying a desk of a restaurant with EET: the sale is registered with the in-test EET service over
// TLS right after the order is stored.
#include "support/EETTestKit.h"

#include "base/CodePage.h"
#include "base/JobRunner.h"
#include "base/Paths.h"
#include "base/Settings.h"
#include "eet/EETClasses.h"
#include "net/ServerTransport.h"
#include "support/RestaurantTest.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

namespace fs = std::filesystem;

// Sets up a restaurant whose EET registration leads to an in-test service: the settings name its
// address and its CA, and the data folder holds the certificate with its password. Pay then makes
// a desk and pays it through the terminal like a real client, and the tests compare the answer,
// the stored order and what the service received.
class OrderPaymentEETTest : public TRestaurantTest {
  public:
    OrderPaymentEETTest() : TRestaurantTest(TCloud::StandIn) {}

  protected:
    void SetUp() override {
        TRestaurantTest::SetUp();
        // Has to exist before the settings below, which take its address and its CA file.
        Service = std::make_unique<TEETStandIn>();
        SetLocalSeting(SetingEETPlaygroundURL, Service->URL());
        // Nothing of this test answers at the production address, so a sale seen by Service proves
        // that the playground address was used.
        SetLocalSeting(SetingEETURL, std::string("https://127.0.0.1:9/eet/services/EETServiceSOAP/v3"));
        // Joined with the current folder to give a full path, which does not depend on where the
        // file is looked up from.
        SetLocalSeting(SetingEETTLSCAFile, JoinPath(CurrentFolder(), Service->CAFile()));
        fs::create_directories("certs");
        WriteBinary("certs/trusted_CA_pg.der", Service->CA().CertDer());
        WriteBinary("certs/trusted_CA_prod.der", ReadBinary(EETTestData("trusted_CA_prod.der")));
        WriteBinary("certs/trusted_CA_prod_ROOT.der", ReadBinary(EETTestData("trusted_CA_prod_ROOT.der")));
        // The last part of the folder's name is the restaurant's EET.Hash set below; the two have
        // to stay the same for the certificate to be found.
        const std::string folder = DataFolder + "/certs/shift-eet";
        fs::create_directories(folder);
        WriteBinary(folder + "/certificate.p12", ReadBinary(EETTestData("EET_CA1_Playground-CZ1212121218.p12")));
        WriteFileText(folder + "/password.txt", "eet");
        // The test seller's number goes with the certificate of CZ1212121218 stored above.
        Restaurant.Invoices.DIC = DefaultEETTestDIC;
        Restaurant.Invoices.IsPayer = true;
        Restaurant.EET.Enabled = true;
        Restaurant.EET.Hash = "shift-eet";
        Restaurant.EET.IDProvoz = 11;
        Restaurant.EET.IDPokl = 2;
        StoreTerminal();
    }
    void TearDown() override {
        TRestaurantTest::TearDown();
        Service.reset();
    }

    // A desk with a beer and a soup (150 in all), paid.
    TJson Pay(const std::string& aMembers = "") {
        int desk = SaveDesk("Stůl 5", 2);
        // Two beers at 45 make 90, and the soup at 60 brings the total to the 150 that EET must
        // receive.
        SaveItem(desk, 4, "45", "2");
        SaveItem(desk, 5, "60", "1");
        Desk = desk;
        // aMembers is raw JSON without a leading comma, such as
        // "payment_method":"ENTERPRISE_ACCOUNT". The comma is added only when there is something
        // to add, as a trailing one would make the request invalid.
        return Ask("CreateOrderByDesk",
                   R"("desk_id":")" + std::to_string(desk) + "\"" + (aMembers.empty() ? "" : "," + aMembers));
    }

    std::unique_ptr<TEETStandIn> Service;
    // The desk of the latest payment, kept for checks made after the answer; 0 until then.
    int Desk = 0;
};

TEST_F(OrderPaymentEETTest, AConfirmedSaleIsOnlineWithItsFik) {
    TJson answer = Pay();
    // A missing status counts as false, so an error answer stops the test here and is printed.
    ASSERT_EQ(answer.value("status", false), true) << answer.dump();
    // The answer itself carries eet_message only when there is something to report, while the
    // order inside it has the field in either case, empty after a success.
    EXPECT_FALSE(answer.contains("eet_message"));
    const TJson& order = answer["order"];
    EXPECT_EQ(order["sync_type"], "ONLINE");
    EXPECT_EQ(order["eet_enabled"], "1");
    EXPECT_EQ(order["fik"], "b3a09b52-7c87-4014-a496-4c7a53cf9125-ff");
    EXPECT_EQ(order["pkp"].get<std::string>().size(), 344u);
    // 40 hex digits and four hyphens.
    EXPECT_EQ(order["bkp"].get<std::string>().size(), 44u);
    EXPECT_EQ(order["eet_message"], "");
    // Compared as text, which works because the year comes first: a date in 1900, for example,
    // would fail.
    EXPECT_GT(order["eet_synced"].get<std::string>(), "1902");

    const std::string id = order["id"];
    // The stored row is read as well, since the answer alone would not show that the outcome
    // reached the database.
    EXPECT_EQ(Value("SELECT `fik` FROM `orders` WHERE `id` = ?", {id}), "b3a09b52-7c87-4014-a496-4c7a53cf9125-ff");
    EXPECT_EQ(Value("SELECT `sync_type` FROM `orders` WHERE `id` = ?", {id}), "ONLINE");
    std::vector<TEETReceived> received = Service->Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0].SignatureValid);
    EXPECT_EQ(XmlAttr(received[0].Body, "Hlavicka", "prvni_zaslani"), "true");
    // EET gets the order's own number as the number of the receipt.
    EXPECT_EQ(XmlAttr(received[0].Body, "Data", "porad_cis"), order["number"].get<std::string>());
    EXPECT_EQ(XmlAttr(received[0].Body, "Data", "celk_trzba"), "150.00");
    // The items were on the order before the sale was sent.
    EXPECT_EQ(Count("orders_items", "`id_order` = " + id), 2);
}

// The order is committed before EET is asked; a server that dies while it waits for EET must not
// leave an order that claims EET's confirmation.
TEST_F(OrderPaymentEETTest, UntilEETConfirmsTheStoredOrderIsOffline) {
    TEETStandInAnswer slow;
    // Leaves a second and a half in which the order is already stored but not yet confirmed.
    slow.DelayMs = 1500;
    Service->SetAnswer(slow);
    const int desk = SaveDesk("Stůl 5", 2);
    SaveItem(desk, 4, "45", "2");
    // Sent without waiting for the answer, so the test can look into the database meanwhile.
    Terminal->Send(RequestText("CreateOrderByDesk", {{"desk_id", std::to_string(desk)}}, "slow"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 20 ms. The limit of ten seconds turns an order that is never stored into failed
    // checks instead of an endless loop.
    while (Count("orders") == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Value("SELECT `sync_type` FROM `orders`"), "OFFLINE");
    EXPECT_EQ(Value("SELECT `fik` FROM `orders`"), "");

    // The terminal's text arrives in the ANSI code page, while the JSON parser needs UTF-8.
    TJson answer = TJson::parse(AnsiToUtf8(Terminal->ReadObject()));
    ASSERT_EQ(answer.value("status", false), true) << answer.dump();
    EXPECT_EQ(answer["order"]["sync_type"], "ONLINE");
    EXPECT_EQ(Value("SELECT `sync_type` FROM `orders`"), "ONLINE");
    std::vector<TEETReceived> received = Service->Received();
    // Storing the order first and its outcome later must not send the sale twice.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(XmlAttr(received[0].Body, "Hlavicka", "prvni_zaslani"), "true");
}

TEST_F(OrderPaymentEETTest, ARefusedSaleKeepsItsMessageAndIsOffline) {
    TEETStandInAnswer refusal;
    refusal.Kind = TEETStandInAnswer::TKind::Error;
    refusal.ErrorCode = 4;
    refusal.ErrorText = "Neplatny podpis SOAP zpravy";
    Service->SetAnswer(refusal);
    TJson answer = Pay();
    ASSERT_EQ(answer.value("status", false), true) << answer.dump();
    ASSERT_TRUE(answer.contains("eet_message"));
    const std::string message = answer["eet_message"];
    // Only a part is looked for, as the message may hold more than the service's own text.
    EXPECT_NE(message.find("Neplatny podpis SOAP zpravy"), std::string::npos);
    // The place counts too: the message has to be the first member of the answer.
    EXPECT_EQ(answer.begin().key(), "eet_message");
    const TJson& order = answer["order"];
    EXPECT_EQ(order["sync_type"], "OFFLINE");
    EXPECT_EQ(order["fik"], "");
    // The same text must stand in the answer, in its order and in the stored row.
    EXPECT_EQ(order["eet_message"], message);
    EXPECT_EQ(Value("SELECT `eet_message` FROM `orders` WHERE `id` = ?", {order["id"].get<std::string>()}), message);
    // The order is made and the desk closed all the same.
    EXPECT_EQ(Count("orders_items", "`id_desk` = " + std::to_string(Desk)), 0);
}

TEST_F(OrderPaymentEETTest, OrdersOnTheHouseAreNotSent) {
    TJson answer = Pay(R"("payment_method":"ENTERPRISE_ACCOUNT")");
    ASSERT_EQ(answer.value("status", false), true) << answer.dump();
    EXPECT_FALSE(answer.contains("eet_message"));
    EXPECT_EQ(answer["order"]["sync_type"], "OFFLINE");
    // EET is on for this order, so it is the method of payment that keeps the sale from being
    // sent.
    EXPECT_EQ(answer["order"]["eet_enabled"], "1");
    EXPECT_TRUE(Service->Received().empty());
}

// A sale that waits for EET keeps only its own terminal waiting.
class SaleWaitingForEETTest : public OrderPaymentEETTest {
  protected:
    static constexpr const char* Fik = "b3a09b52-7c87-4014-a496-4c7a53cf9125-ff";

    // A desk with two beers, its payment sent from aPayer; returns once EET holds the sale.
    void PayAndHold(TTcpTerminal& aPayer, const std::string& aUuid) {
        TEETStandInAnswer held;
        // A held service takes the request in but does not answer until Release, so the order of
        // events depends on no timing.
        held.Held = true;
        Service->SetAnswer(held);
        Desk = SaveDesk("Stůl 5", 2);
        SaveItem(Desk, 4, "45", "2");
        aPayer.Send(RequestText("CreateOrderByDesk", {{"desk_id", std::to_string(Desk)}}, aUuid));
        // A fatal check in a helper ends only the helper, not the test that called it.
        ASSERT_TRUE(Service->WaitReceived(1));
    }
    void TearDown() override {
        // A test that fails before its own Release would leave the server waiting for EET, and the
        // base's teardown with it. Tests that have already released simply do so again.
        Service->Release();
        OrderPaymentEETTest::TearDown();
    }
};

TEST_F(SaleWaitingForEETTest, OtherTerminalsAreServedAndTheSaleIsAnsweredWithItsOutcome) {
    PayAndHold(*Terminal, "pay");
    // Another loopback address makes this a second terminal beside the fixture's own.
    TTcpTerminal other("127.0.0.4", Server->TcpPort);
    // Answered while EET still holds the sale, so the waiting request cannot be blocking the
    // server as a whole.
    TJson desks = TJson::parse(other.Request(RequestText("Desks", TJson::object(), "other")));
    EXPECT_EQ(desks["request_uuid"], "other");
    EXPECT_TRUE(desks.contains("desks")) << desks.dump();
    EXPECT_FALSE(Terminal->TryReadObject(0).has_value());  // the sale still waits

    Service->Release();
    TJson answer = TJson::parse(AnsiToUtf8(Terminal->ReadObject()));
    ASSERT_EQ(answer.value("status", false), true) << answer.dump();
    EXPECT_EQ(answer["request_uuid"], "pay");
    EXPECT_EQ(answer["order"]["sync_type"], "ONLINE");
    EXPECT_EQ(answer["order"]["fik"], Fik);
    EXPECT_EQ(Value("SELECT `fik` FROM `orders`"), Fik);
}

// The outcome joins what the closing stored meanwhile instead of writing over it.
TEST_F(SaleWaitingForEETTest, ATillClosedMeanwhileKeepsTheSale) {
    PayAndHold(*Terminal, "pay");
    TTcpTerminal other("127.0.0.4", Server->TcpPort);
    // The till is closed after the order was stored and before its outcome is known.
    TJson closed = TJson::parse(other.Request(RequestText("CloseNewOrders", {{"user_id", "4"}}, "close")));
    ASSERT_EQ(closed.value("status", false), true) << closed.dump();
    const std::string closure = Value("SELECT MAX(`id`) FROM `closures`");
    // A precondition: the closure must be on the order before the sale is released, or the test
    // would not show what happens to it.
    ASSERT_EQ(Value("SELECT `id_closure` FROM `orders`"), closure);

    Service->Release();
    TJson answer = TJson::parse(AnsiToUtf8(Terminal->ReadObject()));
    ASSERT_EQ(answer.value("status", false), true) << answer.dump();
    EXPECT_EQ(answer["order"]["sync_type"], "ONLINE");
    // Writing back the whole order as it was before the wait would wipe out the closure, so it is
    // read again next to the new fik.
    EXPECT_EQ(Value("SELECT `id_closure` FROM `orders`"), closure);
    EXPECT_GT(Value("SELECT `closed` FROM `orders`"), "2000");
    EXPECT_EQ(Value("SELECT `fik` FROM `orders`"), Fik);
    EXPECT_EQ(Value("SELECT `sync_type` FROM `orders`"), "ONLINE");
}

TEST_F(SaleWaitingForEETTest, APayerThatGoesAwayStillPaysAndTheOthersLearnOfIt) {
    // Connected before the payment, so that it is there to receive the broadcast.
    auto listener = Listener("127.0.0.3");
    {
        // A payer of its own, since the fixture's terminal is needed afterwards to ask for the
        // desks.
        TTcpTerminal payer("127.0.0.5", Server->TcpPort);
        PayAndHold(payer, "gone");
        payer.Reset();
    }
    // Waits until the server has noticed the loss, so the outcome surely meets a connection that
    // is already gone.
    ASSERT_TRUE(Server->WaitConnections(2));  // the fixture's terminal and the listener
    Service->Release();

    TJson broadcast = TJson::parse(listener->ReceiveText());
    EXPECT_EQ(broadcast["desk_id"], std::to_string(Desk));
    // An empty list tells the other terminals that the desk has been paid and cleared.
    EXPECT_EQ(broadcast["items"], TJson::array());
    EXPECT_EQ(Value("SELECT `fik` FROM `orders`"), Fik);
    EXPECT_EQ(Value("SELECT `sync_type` FROM `orders`"), "ONLINE");
    EXPECT_TRUE(Ask("Desks").contains("desks"));
    // An answer that can no longer be delivered must not leave this word in the error log.
    EXPECT_EQ(ReadFileText("error.log").find("uzavřeno"), std::string::npos) << ReadFileText("error.log");
}

// The transport's end waits for the request, which then stores the sale's outcome.
TEST_F(SaleWaitingForEETTest, TheServersEndWaitsForTheSale) {
    PayAndHold(*Terminal, "pay");
    // Released from another thread, because this one is blocked in Server.reset() until the
    // request ends. The pause lets the reset begin first, so that it really has something to wait
    // for.
    std::thread release([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Service->Release();
    });
    Server.reset();
    // Joined before the checks; destroying a thread that is still joinable would end the whole
    // program.
    release.join();
    // No request may remain once the server is gone, as it would go on working with a transport
    // that no longer exists.
    EXPECT_EQ(Jobs().Count({TServerTransport::RequestJobKind, ""}), 0u);
    // Read right after the server's end, so the outcome must have been stored before reset
    // returned.
    EXPECT_EQ(Value("SELECT `fik` FROM `orders`"), Fik);
    EXPECT_EQ(Value("SELECT `sync_type` FROM `orders`"), "ONLINE");
}
