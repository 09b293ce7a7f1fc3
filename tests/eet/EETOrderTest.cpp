// Orders registered with EET against the in-test EET service: what the order keeps of each
// sending, which orders are never sent, and the order upload that waits for the registration.
#include "support/EETTestKit.h"

#include "base/Conversions.h"
#include "base/HostLib.h"
#include "base/OnlineState.h"
#include "base/Paths.h"
#include "base/Settings.h"
#include "cloud/ApiClasses.h"
#include "eet/EETClasses.h"
#include "eet/EETMessage.h"
#include "eet/EETOrder.h"
#include "eet/EETSigner.h"
#include "store/DBClasses.h"
#include "store/OrdersClasses.h"
#include "store/RestaurantClasses.h"
#include "store/RestaurantScope.h"
#include "store/TokensClasses.h"
#include "support/CloudStandIn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <filesystem>
#include <optional>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Has to match the code the in-test service puts into its confirmations, since the stored FIK and
// the uploaded "fik" are both compared with it.
const char* const ServiceFik = "b3a09b52-7c87-4014-a496-4c7a53cf9125-ff";

// Takes orders through the database as the program does: AddOrder saves one, SyncToEET or
// TRestAPI::SendOrders registers it, and Stored reads it back for the checks. SetUp points the
// settings at the local service and makes a restaurant with a certificate the current one. The
// environment, the current restaurant and the error handler live outside the fixture object, so
// TearDown has to undo them.
class EETOrder : public ::testing::Test {
  protected:
    void SetUp() override {
        // Settings written by an earlier test, such as the take-away switch or api_host, would
        // otherwise still be read from this file.
        fs::remove("Quelmar.ini");
        setenv("QUELMAR_INI", JoinPath(CurrentFolder(), "Quelmar.ini").c_str(), 1);
        setenv("QUELMAR_REGISTRY", JoinPath(CurrentFolder(), "registry.ini").c_str(), 1);
        SetLocalSeting("AppDir", JoinPath(CurrentFolder(), "data"));
        SetLocalSeting(SetingEETPlaygroundURL, Service.URL());
        SetLocalSeting(SetingEETURL, std::string("https://127.0.0.1:9/eet/services/EETServiceSOAP/v3"));
        SetLocalSeting(SetingEETTLSCAFile, JoinPath(CurrentFolder(), Service.CAFile()));
        fs::create_directories("certs");
        // The playground authority is the service's own, which lets its signed answers verify. The
        // two production files must be present and readable as well: without trusted_CA_prod.der
        // SyncToEET raises even for a playground order.
        WriteBinary("certs/trusted_CA_pg.der", Service.CA().CertDer());
        WriteBinary("certs/trusted_CA_prod.der", ReadBinary(EETTestData("trusted_CA_prod.der")));
        WriteBinary("certs/trusted_CA_prod_ROOT.der", ReadBinary(EETTestData("trusted_CA_prod_ROOT.der")));

        // The process ID keeps parallel test runs apart, and the counter separates repeated calls
        // within one process, giving for example eet4711_1 and then eet4711_2. The counter matters
        // because CodesAreStoredWhateverHappensToTheAnswer calls SetUp again for each of its rows.
        static std::atomic<int> counter{0};
        Scope.emplace("eet" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
        TDataRestaurant restaurant;
        // This taxpayer ID selects the playground address, which is where Service listens; another
        // ID would go to the closed production address.
        restaurant.Invoices.DIC = DefaultEETTestDIC;
        restaurant.Invoices.IsPayer = true;
        restaurant.EET.Enabled = true;
        restaurant.EET.Hash = "eet-order";
        restaurant.EET.IDProvoz = 11;
        restaurant.EET.IDPokl = 2;
        CertificateFolder = restaurant.GetCertificateFolder();
        // With an empty folder name the joined paths below would become bare file names in the
        // current folder. The name must also end in a separator, as file names are appended to it
        // directly.
        ASSERT_FALSE(CertificateFolder.empty());
        fs::create_directories(CertificateFolder);
        WriteBinary(CertificateFolder + "certificate.p12",
                    ReadBinary(EETTestData("EET_CA1_Playground-CZ1212121218.p12")));
        // The password that opens the certificate is "eet", so reading the file has to drop the
        // line end.
        WriteBinary(CertificateFolder + "password.txt", "eet\r\n");
        SetRestaurant(restaurant);
        // The handler keeps a pointer to this fixture object, so it must be cleared before the
        // object goes away.
        SetChybaHandler([this](const std::string& aMessage) { Errors.push_back(aMessage); });
    }
    void TearDown() override {
        SetChybaHandler(nullptr);
        GetConnection()->Disconnect();
        SetRestaurant(TDataRestaurant());
        Scope.reset();
        unsetenv("QUELMAR_INI");
        unsetenv("QUELMAR_REGISTRY");
    }

    // A paid order of 242 (two items of 121 at 21 %), made while EET was on, not yet registered.
    static int AddOrder(int aNumber, const char* aPayment = PaymentMethod_Cash,
                        const char* aType = OrderType_Normal, const char* aSyncType = SyncType_Online) {
        // The caller gets the database ID back, not aNumber. Most callers read the order again
        // with Stored before they work with it.
        TDataOrder order;
        order.Number = aNumber;
        order.Typ = aType;
        order.PaymentMethod = aPayment;
        order.SyncType = aSyncType;
        order.UUID = "uuid-" + std::to_string(aNumber);
        order.EETEnabled = true;
        order.CreatedAt = EncodeDateTime({2026, 12, 14, 8, 30, 0, 0});
        // CreatedAt becomes the sale time in the message, while DateTimeLocal is what the batch
        // test shifts to put one order behind another.
        order.DateTimeLocal = order.CreatedAt;
        // Save comes first because the item row below needs order.ID. A failure is only recorded,
        // since the ASSERT macros cannot be used in a function that returns a value.
        EXPECT_TRUE(order.Save());
        // One row with count 2 gives 2 x 121 = 242 including VAT. At 21 % that splits into a base
        // of 242 / 1.21 = 200 and a tax of 42, the amounts the first test looks for in the
        // message.
        EXPECT_TRUE(GetConnection()->Execute(
            "INSERT INTO orders_items (id_order, id_product, name, price, vat, vat_type, count) "
            "VALUES (?, 0, 'Svíčková', 121, 21, 'FULL', 2)",
            {order.ID}));
        return order.ID;
    }
    // Reads into a new object, so the checks see what was saved and not what SyncToEET left in the
    // caller's copy.
    static TDataOrder Stored(int aID) {
        TDataOrder order;
        order.GetDataOfID(aID);
        return order;
    }
    // The order upload goes to aCloud, online with a token held for device "dev-eet"; the cloud
    // accepts every order as its order 900.
    static void UseCloud(TCloudStandIn& aCloud) {
        // The api_host setting holds the name of another setting, and that one holds the address,
        // so both have to be written.
        SetLocalSeting("api_host", "API_DEV_URL");
        SetLocalSeting("API_DEV_URL", aCloud.BaseUrl());
        GetTokens().Clear();
        // The device name must equal the one given to TRestAPI in the tests. Times count in days,
        // so the token stays valid until this hour tomorrow.
        GetTokens().AddToken("dev-eet", "tok-held", Now() + 1);
        SetOnline(true);
        // The answer hands back the same token with a far expiry, so repeated SendOrders calls in
        // one test keep a usable one. The order ID arrives as text and is stored as the number
        // 900.
        aCloud.Answer(200, R"({"status":true,"data":{"order":{"quelmar_id":"900"}},)"
                           R"("new_token":{"token":"tok-held","timeout":"2099-01-01 00:00:00"}})");
    }
    // A code of -1 stands for a temporary error, whose text does not reach the order; codes such
    // as 0, 3 and 5 are kept with their text.
    static TEETStandInAnswer Refusal(int aCode, const char* aText) {
        TEETStandInAnswer a;
        a.Kind = TEETStandInAnswer::TKind::Error;
        a.ErrorCode = aCode;
        a.ErrorText = aText;
        return a;
    }

    // Made anew with each test's fixture but not by a repeated SetUp call: within one test its
    // request list keeps growing and the last answer set stays in force. Loops therefore compare
    // request counts before and after.
    TEETStandIn Service;
    // Changes a copy of the current restaurant, so the taxpayer ID, the premises and the
    // certificate folder stay as SetUp left them.
    static void SetEETEnabled(bool aEnabled) {
        TDataRestaurant restaurant = *GetRestaurant();
        restaurant.EET.Enabled = aEnabled;
        SetRestaurant(restaurant);
    }

    // Optional because its name is only built in SetUp, and so that TearDown can end it at a
    // chosen moment.
    std::optional<TRestaurantScope> Scope;
    std::string CertificateFolder;
    std::vector<std::string> Errors;
};

} // namespace

// Follows one order from the database to the service and back, comparing the saved fields with the
// request the service actually received.
TEST_F(EETOrder, ConfirmedOrderKeepsItsFikTimeAndCodes) {
    const int id = AddOrder(17);
    TDataOrder order = Stored(id);
    const TDateTime before = Now();
    // Starts non-empty to show that SyncToEET clears the text on success and does not merely leave
    // it alone.
    std::string message = "left over";
    SyncToEET(order, message);
    EXPECT_EQ(message, "");

    TDataOrder stored = Stored(id);
    EXPECT_EQ(stored.FIK, ServiceFik);
    // The second of margin on either side leaves room for rounding when the time passes through
    // the database.
    EXPECT_GE(stored.EETSynced, before - SecondsSpan(1));
    EXPECT_LE(stored.EETSynced, Now() + SecondsSpan(1));
    EXPECT_EQ(stored.EETMessage, "");

    std::vector<TEETReceived> requests = Service.Received();
    // Fatal on a mismatch, because the next line takes the first element.
    ASSERT_EQ(requests.size(), 1u);
    const std::string& body = requests[0].Body;
    EXPECT_TRUE(requests[0].SignatureValid);
    EXPECT_EQ(stored.PKP, XmlText(body, "pkp"));
    EXPECT_EQ(stored.BKP, XmlText(body, "bkp"));
    // Five groups of eight hexadecimal digits with four hyphens between them: 5 x 8 + 4 = 44.
    EXPECT_EQ(stored.BKP.size(), 44u);
    // The order was saved with SyncType_Online, which makes this its first sending; offline orders
    // carry "false" here.
    EXPECT_EQ(XmlAttr(body, "Hlavicka", "prvni_zaslani"), "true");
    EXPECT_EQ(XmlAttr(body, "Data", "porad_cis"), "17");
    EXPECT_EQ(XmlAttr(body, "Data", "id_provoz"), "11");
    EXPECT_EQ(XmlAttr(body, "Data", "id_pokl"), "2");
    // Nineteen characters cover the date and time up to the seconds and leave out the zone offset,
    // which depends on the machine's time zone.
    EXPECT_EQ(XmlAttr(body, "Data", "dat_trzby").substr(0, 19), "2026-12-14T08:30:00");
    EXPECT_EQ(XmlAttr(body, "Data", "celk_trzba"), "242.00");
    EXPECT_EQ(XmlAttr(body, "Data", "dan1"), "42.00");
    EXPECT_EQ(XmlAttr(body, "Data", "zakl_dan1"), "200.00");

    // Registered once and for all.
    SyncToEET(stored, message);
    // The order passed in already has its FIK, so the second call must end before any request and
    // the count stays at 1.
    EXPECT_EQ(Service.Received().size(), 1u);
    EXPECT_TRUE(Errors.empty());
}

// Separates two kinds of failure. A definite refusal or a bad signature leaves a text for the
// user, while a temporary error or a SOAP fault leaves an empty one. In both kinds the order stays
// unregistered but keeps its codes.
TEST_F(EETOrder, UnconfirmedOrderKeepsTheMessageAndItsCodes) {
    TEETStandInAnswer unsigned_, fault;
    unsigned_.Sign = false;
    fault.Kind = TEETStandInAnswer::TKind::SoapFault;
    struct TCase {
        const char* Name;
        TEETStandInAnswer Answer;
        const char* Message;
    } cases[] = {
        {"EET error", Refusal(5, "Neplatny kodovani XML"), "Chyba: 5 - Neplatny kodovani XML"},
        {"EET error 0", Refusal(0, "Overovaci mod"), "Chyba: 0 - Overovaci mod"},
        {"answer not signed", unsigned_, "Neplatný podpis odpovědi"},
        {"temporary error", Refusal(-1, "Docasna technicka chyba"), ""},
        {"SOAP fault", fault, ""},
    };
    int number = 1;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Service.SetAnswer(c.Answer);
        const int id = AddOrder(number++);
        TDataOrder order = Stored(id);
        // Set on the object before sending: the rows that expect an empty text show that an old
        // message is overwritten and does not survive the new attempt.
        order.EETMessage = "earlier message";
        std::string message = "x";
        SyncToEET(order, message);
        EXPECT_EQ(message, c.Message);
        TDataOrder stored = Stored(id);
        EXPECT_FALSE(stored.IsSyncedInEET());
        EXPECT_EQ(stored.FIK, "");
        EXPECT_EQ(stored.EETMessage, c.Message);
        // Every row here reaches the service, so the last request received belongs to this row's
        // order.
        EXPECT_EQ(stored.PKP, XmlText(Service.Received().back().Body, "pkp"));
        EXPECT_EQ(stored.BKP.size(), 44u);
    }
}

// The codes may already be printed on a receipt, so a later success adds the FIK and the time but
// must not replace the stored PKP and BKP.
TEST_F(EETOrder, LaterConfirmationKeepsTheCodesOfTheFirstAttempt) {
    const int id = AddOrder(30);
    Service.SetAnswer(Refusal(3, "XML zprava nevyhovela kontrole XML schematu"));
    TDataOrder order = Stored(id);
    std::string message;
    SyncToEET(order, message);
    TDataOrder first = Stored(id);
    // Without codes from the first attempt the comparisons at the end would prove nothing.
    ASSERT_FALSE(first.PKP.empty());
    // Not confirmed while being made: the order goes on as an offline sale.
    first.SyncType = SyncType_Offline;
    ASSERT_TRUE(first.Save());

    // The restaurant's certificate was renewed meanwhile: the later message carries other codes.
    WriteBinary(CertificateFolder + "certificate.p12",
                ReadBinary(EETTestData("EET_CA1_Playground-CZ00000019.p12")));
    Service.SetAnswer(TEETStandInAnswer{});
    TDataOrder later = Stored(id);
    SyncToEET(later, message);
    EXPECT_EQ(message, "");

    TDataOrder stored = Stored(id);
    EXPECT_EQ(stored.FIK, ServiceFik);
    EXPECT_TRUE(stored.IsSyncedInEET());
    EXPECT_EQ(stored.EETMessage, "");
    EXPECT_EQ(stored.PKP, first.PKP);
    EXPECT_EQ(stored.BKP, first.BKP);
    std::vector<TEETReceived> requests = Service.Received();
    ASSERT_EQ(requests.size(), 2u);
    // Shows that the new certificate really was used. If both messages had the same code, the
    // unchanged PKP in the order would say nothing about which attempt it came from.
    EXPECT_NE(XmlText(requests[1].Body, "pkp"), first.PKP);
    EXPECT_EQ(XmlAttr(requests[1].Body, "Hlavicka", "prvni_zaslani"), "false");
}

// A skipped order is passed over without an error: the caller's message is cleared, but the saved
// order keeps its EETMessage and gets no codes. The take-away switch counts for take-away orders
// only, as the card row shows: it is off there and the order is still sent.
TEST_F(EETOrder, OrdersThatAreNeverSent) {
    struct TCase {
        const char* Name;
        const char* Payment;
        const char* Type;
        bool TakeAwaySetting;
        bool EETEnabled;
        bool Sent;
    } cases[] = {
        {"on the house", PaymentMethod_EnterpriseAccount, OrderType_Normal, true, true, false},
        {"take-away, not registered", PaymentMethod_Cash, OrderType_TakeAway, false, true, false},
        {"take-away, registered", PaymentMethod_Cash, OrderType_TakeAway, true, true, true},
        {"made while EET was off", PaymentMethod_Cash, OrderType_Normal, true, false, false},
        {"card", PaymentMethod_CreditCard, OrderType_Normal, false, true, true},
    };
    int number = 1;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Written for each row, since the value set by the row before would otherwise still apply.
        SetLocalSeting(SetingSendTakeAwayEET, c.TakeAwaySetting);
        const int id = AddOrder(number++, c.Payment, c.Type);
        TDataOrder order = Stored(id);
        order.EETEnabled = c.EETEnabled;
        order.EETMessage = "unchanged";
        ASSERT_TRUE(order.Save());
        // The service's list covers all rows so far, so only the difference tells whether this
        // order was sent.
        const size_t sentBefore = Service.Received().size();
        std::string message = "x";
        SyncToEET(order, message);
        EXPECT_EQ(message, "");
        TDataOrder stored = Stored(id);
        EXPECT_EQ(Service.Received().size(), sentBefore + (c.Sent ? 1 : 0));
        EXPECT_EQ(stored.IsSyncedInEET(), c.Sent);
        if (!c.Sent) {
            EXPECT_EQ(stored.EETMessage, "unchanged");
            EXPECT_EQ(stored.PKP, "");
            EXPECT_EQ(stored.FIK, "");
        }
    }
}

// The certificate is opened before the codes are made, so without it there is nothing to store.
// Compare the next test, where the certificate opens and the failure comes later.
TEST_F(EETOrder, MissingCertificateRaisesBeforeAnythingIsSaved) {
    const int id = AddOrder(40);
    fs::remove(CertificateFolder + "certificate.p12");
    TDataOrder order = Stored(id);
    std::string message;
    EXPECT_ANY_THROW(SyncToEET(order, message));
    TDataOrder stored = Stored(id);
    EXPECT_EQ(stored.PKP, "");
    EXPECT_EQ(stored.EETMessage, "");
    EXPECT_FALSE(stored.IsSyncedInEET());
    EXPECT_TRUE(Service.Received().empty());
}

// The receipt needs the codes exactly when there is no FIK: an order whose certificate opens keeps
// them whatever becomes of the sending.
TEST_F(EETOrder, CodesAreStoredWhateverHappensToTheAnswer) {
    TEETStandInAnswer notXml, fault;
    notXml.Kind = TEETStandInAnswer::TKind::NotXml;
    fault.Kind = TEETStandInAnswer::TKind::SoapFault;
    struct TCase {
        const char* Name;
        // Runs after SetUp, so each row damages a complete set of files and settings.
        std::function<void()> Break;
        bool Raises; // the reason is reported to the caller
        // Independent of Raises: with the service unreachable nothing is raised, yet no request
        // arrives either.
        bool Sent;
    } cases[] = {
        {"trusted authorities missing", [] { fs::remove_all("certs"); }, true, false},
        {"one trusted authority missing", [] { fs::remove("certs/trusted_CA_prod.der"); }, true, false},
        {"a trusted authority is no certificate", [] { WriteBinary("certs/trusted_CA_prod.der", "garbage"); },
         true, false},
        {"service unreachable",
         [] {
             SetLocalSeting(SetingEETPlaygroundURL,
                            std::string("https://127.0.0.1:9/eet/services/EETServiceSOAP/v3"));
         },
         false, false},
        {"answer not XML", [this, notXml] { Service.SetAnswer(notXml); }, false, true},
        {"SOAP fault", [this, fault] { Service.SetAnswer(fault); }, false, true},
    };
    int number = 60;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Called by hand to restore the files and settings the row before has broken. It does not
        // reset the service's answer, but the two rows that reach the service set their own.
        SetUp();
        c.Break();
        const int id = AddOrder(number);
        TDataOrder order = Stored(id);
        const size_t sentBefore = Service.Received().size();
        std::string message;
        if (c.Raises)
            EXPECT_ANY_THROW(SyncToEET(order, message));
        else
            EXPECT_NO_THROW(SyncToEET(order, message));
        // Missing or unreadable authorities stop the call before the request goes out, so those
        // rows must add nothing to the count.
        EXPECT_EQ(Service.Received().size(), sentBefore + (c.Sent ? 1 : 0));

        // The codes of this sale, computed apart with the restaurant's key.
        TEETSigner signer;
        signer.LoadPFXCertFromFile(CertificateFolder + "certificate.p12", "eet");
        signer.SetActive(true);
        // The codes are made from taxpayer, premises, till, order number, sale time and total,
        // joined by bars; for the first row the middle reads |11|2|60|. The same key and text give
        // the same signature each time, so a separate signer can check the stored values.
        const std::string plain = std::string(DefaultEETTestDIC) + "|11|2|" + std::to_string(number) + "|" +
                                  EETDateTimeToStr(order.CreatedAt) + "|242.00";
        TDataOrder stored = Stored(id);
        EXPECT_EQ(stored.PKP, signer.MakePKP(plain));
        EXPECT_EQ(stored.BKP, signer.MakeBKP(plain));
        EXPECT_EQ(stored.FIK, "");
        EXPECT_FALSE(stored.IsSyncedInEET());
        // AddOrder saved the order as online, so the failed attempt itself has turned it into an
        // offline sale, also in the rows that raise.
        EXPECT_EQ(stored.SyncType, SyncType_Offline);
        ++number;
    }
}

// SendOrders first tries the registration and then uploads. One cloud and one service run through
// the whole test, so the expected counts add up from step to step.
TEST_F(EETOrder, UploadWaitsForTheRegistration) {
    TCloudStandIn cloud;
    UseCloud(cloud);
    // Picks the order uploads out of the cloud's requests and parses the JSON in the first form
    // field. It reads the full list on each call, so the result holds all uploads so far.
    auto orderPosts = [&cloud] {
        std::vector<TJson> posts;
        for (const auto& r : cloud.Requests())
            if (r.Path.find("orders/bar") != std::string::npos)
                posts.push_back(TJson::parse(r.Form.at(0).second));
        return posts;
    };
    TRestAPI api("bar", "key", "dev-eet", "BAR", "2.0");
    api.DisplayError = false;

    // EET is out of reach: the order is tried there and not sent to the cloud.
    const int id = AddOrder(50, PaymentMethod_Cash, OrderType_Normal, SyncType_Offline);
    TEETStandInAnswer down;
    down.Kind = TEETStandInAnswer::TKind::SoapFault;
    Service.SetAnswer(down);
    api.SendOrders();
    EXPECT_EQ(Service.Received().size(), 1u);
    EXPECT_TRUE(orderPosts().empty());
    TDataOrder waiting = Stored(id);
    EXPECT_FALSE(waiting.IsSyncedInQM());
    EXPECT_FALSE(waiting.PKP.empty());
    // The time of the try is noted even though it failed, which lets orders not yet tried go first
    // next time.
    EXPECT_TRUE(IsDateTimeSet(waiting.TakeDate));

    // Confirmed on the next try, then sent with its FIK and the codes of the first try.
    Service.SetAnswer(TEETStandInAnswer{});
    api.SendOrders();
    ASSERT_EQ(Service.Received().size(), 2u);
    // The order was saved as offline, so its message does not claim to be a first sending.
    EXPECT_EQ(XmlAttr(Service.Received()[1].Body, "Hlavicka", "prvni_zaslani"), "false");
    std::vector<TJson> posts = orderPosts();
    ASSERT_EQ(posts.size(), 1u);
    TDataOrder sent = Stored(id);
    EXPECT_EQ(posts[0]["eet"]["fik"], ServiceFik);
    EXPECT_EQ(posts[0]["eet"]["bkp"], waiting.BKP);
    EXPECT_EQ(posts[0]["eet"]["uuid"], "uuid-50");
    // The date uploaded with the FIK is the time of the registration, not that of the sale.
    EXPECT_EQ(posts[0]["eet"]["date"], DateTimeToISOStr(sent.EETSynced));
    EXPECT_EQ(sent.PKP, waiting.PKP);
    EXPECT_EQ(sent.IDInQuelmar, 900);
    EXPECT_TRUE(sent.Synced);

    // Nothing is left for either service.
    api.SendOrders();
    // The order is settled on both sides, so a further run leaves the counts at 2 requests and 1
    // upload.
    EXPECT_EQ(Service.Received().size(), 2u);
    EXPECT_EQ(orderPosts().size(), 1u);

    // With EET off for the restaurant, an unconfirmed order is tried once more but not held back.
    SetEETEnabled(false);
    const int other = AddOrder(51, PaymentMethod_Cash, OrderType_Normal, SyncType_Offline);
    Service.SetAnswer(down);
    api.SendOrders();
    // The order itself still has EETEnabled set, so it is tried and the requests go from 2 to 3.
    // With the restaurant's switch off the failure no longer blocks the upload, and the uploads go
    // from 1 to 2.
    EXPECT_EQ(Service.Received().size(), 3u);
    EXPECT_EQ(orderPosts().size(), 2u);
    EXPECT_TRUE(Stored(other).Synced);
    EXPECT_FALSE(Stored(other).IsSyncedInEET());

    // A missing certificate is reported and leaves the order as it was.
    SetEETEnabled(true);
    const int third = AddOrder(52, PaymentMethod_Cash, OrderType_Normal, SyncType_Offline);
    fs::remove(CertificateFolder + "certificate.p12");
    api.SendOrders();
    // The certificate fails to open before any request, and the order is held back from the cloud
    // too, so both counts stay as they were.
    EXPECT_EQ(Service.Received().size(), 3u);
    EXPECT_EQ(orderPosts().size(), 2u);
    EXPECT_FALSE(Stored(third).IsSyncedInQM());
    EXPECT_EQ(Stored(third).PKP, "");

    unsetenv("QUELMAR_INI");
}

// Two orders wait in one run and the first one raises. The exception must stay with that order, so
// the second is uploaded in the same run and the first gets its turn later.
TEST_F(EETOrder, AnOrderWhoseRegistrationRaisesLeavesTheRestOfItsBatchToGo) {
    TCloudStandIn cloud;
    UseCloud(cloud);
    TRestAPI api("bar", "key", "dev-eet", "BAR", "2.0");
    api.DisplayError = false;

    // First in the queue, an order to register while the certificate cannot be opened (it raises);
    // behind it, one made while EET was off.
    const int raising = AddOrder(70, PaymentMethod_Cash, OrderType_Normal, SyncType_Offline);
    const int plain = AddOrder(71, PaymentMethod_Cash, OrderType_Normal, SyncType_Offline);
    TDataOrder later = Stored(plain);
    later.EETEnabled = false;
    // Times count in days, so 1.0 / 24 is one hour: this order moves from 8:30 to 9:30 and queues
    // behind the raising one.
    later.DateTimeLocal = later.DateTimeLocal + 1.0 / 24;
    ASSERT_TRUE(later.Save());
    // The bytes are kept so that the same certificate can be put back below.
    const std::string certificate = ReadBinary(CertificateFolder + "certificate.p12");
    fs::remove(CertificateFolder + "certificate.p12");

    api.SendOrders();
    EXPECT_TRUE(Stored(plain).IsSyncedInQM());
    EXPECT_FALSE(Stored(raising).IsSyncedInQM());
    EXPECT_FALSE(Stored(raising).IsSyncedInEET());
    EXPECT_TRUE(IsDateTimeSet(Stored(raising).TakeDate)); // tried: it waits behind the untried ones
    EXPECT_TRUE(Service.Received().empty());

    // With its certificate back, the order is registered and sent on the next tick.
    WriteBinary(CertificateFolder + "certificate.p12", certificate);
    api.SendOrders();
    // Only the first order needs registering. The other was made while EET was off and has already
    // been uploaded.
    EXPECT_EQ(Service.Received().size(), 1u);
    EXPECT_TRUE(Stored(raising).IsSyncedInEET());
    EXPECT_TRUE(Stored(raising).IsSyncedInQM());

    unsetenv("QUELMAR_INI");
}
