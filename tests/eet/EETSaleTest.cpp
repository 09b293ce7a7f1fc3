// One sale registration against the in-test EET service, as the order code runs it.
#include "support/EETTestKit.h"

#include "base/Masking.h"
#include "base/Paths.h"
#include "base/ServerLog.h"
#include "base/Settings.h"
#include "eet/EETClasses.h"
#include "eet/EETSigner.h"
#include "store/RestaurantClasses.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Calls TDataEET::SendSale directly with a filled TEETSale, without orders or a database. The
// return value tells whether the service confirmed the sale, the message carries a text for
// definite refusals and bad signatures, and the object holds the FIK and the codes. Unusable
// certificate files or passwords raise instead. Sale gives the tests a common starting point, and
// LastRequest shows what the service received.
class EETSale : public ::testing::Test {
  protected:
    void SetUp() override {
        // The tests change addresses and the test taxpayer ID in this file, and those must not
        // reach the next test.
        fs::remove("Quelmar.ini");
        setenv("QUELMAR_INI", JoinPath(CurrentFolder(), "Quelmar.ini").c_str(), 1);
        SetLocalSeting(SetingEETPlaygroundURL, Service.URL());
        // Nothing confirms a sale at this address, so a success in most tests also shows that the
        // playground address was chosen.
        SetLocalSeting(SetingEETURL, std::string("https://127.0.0.1:9/eet/services/EETServiceSOAP/v3"));
        SetLocalSeting(SetingEETTLSCAFile, JoinPath(CurrentFolder(), Service.CAFile()));
        fs::create_directories("certs");
        WriteBinary("certs/trusted_CA_pg.der", Service.CA().CertDer());
        WriteBinary("certs/trusted_CA_prod.der", ReadBinary(EETTestData("trusted_CA_prod.der")));
        WriteBinary("certs/trusted_CA_prod_ROOT.der", ReadBinary(EETTestData("trusted_CA_prod_ROOT.der")));
        fs::create_directories("restaurant-cert");
        WriteBinary("restaurant-cert/certificate.p12",
                    ReadBinary(EETTestData("EET_CA1_Playground-CZ1212121218.p12")));
    }
    void TearDown() override { unsetenv("QUELMAR_INI"); }

    // A VAT payer's sale of 250 on the test taxpayer ID (the playground).
    static TEETSale Sale() {
        TEETSale s;
        s.DIC = DefaultEETTestDIC;
        s.IsPayer = true;
        s.IDProvoz = 11;
        s.IDPokl = 2;
        // Ends in a slash like the folder a restaurant supplies, to which the file name is
        // appended directly.
        s.CertificateFolder = "restaurant-cert/";
        s.CertificatePassword = "eet";
        s.Number = 1042;
        s.CreatedAt = EncodeDateTime({2024, 5, 6, 12, 30, 0, 0});
        // Makes the message a first sending; RepeatedSendingCarriesTheSameCodes turns it off to
        // get "false" in the same attribute.
        s.IsOnline = true;
        s.Total = 250;
        // The amounts add up to the total: 206.61 x 0.21 gives 43.39 after rounding, and 206.61 +
        // 43.39 = 250.
        s.Vats.Vat1 = 43.39L;
        s.Vats.ZaklDan1 = 206.61L;
        return s;
    }

    // Gives an empty request when nothing has arrived, so a check then fails on its value; calling
    // back() on an empty list would be undefined behaviour.
    TEETReceived LastRequest() const {
        std::vector<TEETReceived> all = Service.Received();
        return all.empty() ? TEETReceived{} : all.back();
    }

    // Belongs to one test, so each starts with no requests received. Calling SetUp again inside a
    // test does not empty it.
    TEETStandIn Service;
};

} // namespace

TEST_F(EETSale, ConfirmedSaleGetsTheFikAndItsCodes) {
    TServerLog& log = GetFormServerLog();
    // The log is shared, so lines left by earlier work are dropped first; a match below can then
    // only come from this sending.
    log.ClearPending();
    log.SetVisible(true);
    TDataEET eet;
    std::string message = "left over";
    EXPECT_TRUE(eet.SendSale(Sale(), message));
    log.SetVisible(false);
    EXPECT_EQ(message, "");
    EXPECT_EQ(eet.FIK, "b3a09b52-7c87-4014-a496-4c7a53cf9125-ff");
    // A signature made with a 2048-bit key has 256 bytes, and Base64 turns each started group of 3
    // into 4 characters: 86 x 4 = 344.
    EXPECT_EQ(eet.PKP.size(), 344u);
    EXPECT_EQ(eet.BKP.size(), 44u);

    TEETReceived request = LastRequest();
    EXPECT_TRUE(request.SignatureValid);
    EXPECT_EQ(XmlText(request.Body, "pkp"), eet.PKP);
    EXPECT_EQ(XmlText(request.Body, "bkp"), eet.BKP);
    EXPECT_EQ(XmlAttr(request.Body, "Hlavicka", "prvni_zaslani"), "true");
    EXPECT_EQ(XmlAttr(request.Body, "Data", "dic_popl"), "CZ1212121218");
    EXPECT_EQ(XmlAttr(request.Body, "Data", "id_provoz"), "11");
    EXPECT_EQ(XmlAttr(request.Body, "Data", "id_pokl"), "2");
    EXPECT_EQ(XmlAttr(request.Body, "Data", "porad_cis"), "1042");
    // Twenty characters take in the sign after the seconds, so the offset must be positive,
    // whatever its size.
    EXPECT_EQ(XmlAttr(request.Body, "Data", "dat_trzby").substr(0, 20), "2024-05-06T12:30:00+");
    EXPECT_EQ(XmlAttr(request.Body, "Data", "celk_trzba"), "250.00");

    // Looks for the text anywhere within a line, so anything the log puts before or after it does
    // not matter. The amounts must appear with two decimals, as in the message.
    bool logged = false;
    for (const std::string& line : log.PendingLines()) {
        if (line.find(
                "Odesílám do EET (objedn. č. 1042) : dic_popl = CZ1212121218, id_provoz = 11, "
                "id_pokl = 2, porad_cis = 1042, celk_trzba = 250.00, cerp_zuct = 0.00, cest_sluz = 0.00, "
                "dan1 = 43.39, dan2 = 0.00, dan3 = 0.00, pouzit_zboz1 = 0.00, pouzit_zboz2 = 0.00, "
                "pouzit_zboz3 = 0.00, urceno_cerp_zuct = 0.00, zakl_dan1 = 206.61, zakl_dan2 = 0.00, "
                "zakl_dan3 = 0.00, zakl_nepodl_dph = 0.00") != std::string::npos)
            logged = true;
    }
    log.ClearPending();
    EXPECT_TRUE(logged);
}

// In each row the sale stays unconfirmed and without a FIK, but its codes are complete. What
// differs is the message: EET errors and signature failures are named, while a temporary error, a
// wrong UUID, a SOAP fault or an unreadable answer leave it empty.
TEST_F(EETSale, EvaluationOfTheAnswers) {
    struct TCase {
        const char* Name;
        TEETStandInAnswer Answer;
        const char* Message;
    };
    auto error = [](int aCode, const char* aText) {
        TEETStandInAnswer a;
        a.Kind = TEETStandInAnswer::TKind::Error;
        a.ErrorCode = aCode;
        a.ErrorText = aText;
        return a;
    };
    TEETStandInAnswer unsigned_, tampered, untrusted, wrongUuid, fault, notXml, warned;
    unsigned_.Sign = false;
    // Two ways to fail the same check: here the content is changed after signing, while in the
    // next case the signature comes from a signer outside the trusted authorities. Both give the
    // same message as no signature at all.
    tampered.TamperAfterSigning = true;
    untrusted.SignUntrusted = true;
    wrongUuid.WrongUuid = true;
    fault.Kind = TEETStandInAnswer::TKind::SoapFault;
    notXml.Kind = TEETStandInAnswer::TKind::NotXml;
    // Uses the same number 5 as one of the errors above, but as a warning it must not stop the
    // confirmation.
    warned.Warnings = {{5, "Datum a cas prijeti trzby je vyrazne v minulosti"}};
    const TCase cases[] = {
        {"error 0", error(0, "Datovou zpravu evidovat v overovacim modu"),
         "Chyba: 0 - Datovou zpravu evidovat v overovacim modu"},
        {"error 5", error(5, "Neplatny kodovani XML"), "Chyba: 5 - Neplatny kodovani XML"},
        {"temporary error -1", error(-1, "Docasna technicka chyba zpracovani"), ""},
        {"unsigned confirmation", unsigned_, "Neplatný podpis odpovědi"},
        {"tampered confirmation", tampered, "Neplatný podpis odpovědi"},
        {"untrusted signer", untrusted, "Neplatný podpis odpovědi"},
        {"other message's UUID", wrongUuid, ""},
        {"SOAP fault", fault, ""},
        {"not XML", notXml, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Service.SetAnswer(c.Answer);
        // A new object for each row, so the empty FIK cannot come from an earlier sending.
        TDataEET eet;
        std::string message;
        EXPECT_FALSE(eet.SendSale(Sale(), message));
        EXPECT_EQ(message, c.Message);
        EXPECT_EQ(eet.FIK, "");
        EXPECT_EQ(eet.PKP.size(), 344u);
        EXPECT_EQ(eet.BKP.size(), 44u);
    }
    // Warnings do not change a confirmation.
    Service.SetAnswer(warned);
    TDataEET eet;
    std::string message;
    EXPECT_TRUE(eet.SendSale(Sale(), message));
    EXPECT_EQ(message, "");
    EXPECT_FALSE(eet.FIK.empty());
}

// A time-out counts as a passing failure: it returns false, clears the message and raises nothing.
TEST_F(EETSale, TimeOutLeavesTheSaleUnconfirmedWithoutMessage) {
    TEETStandInAnswer slow;
    slow.DelayMs = 8000; // beyond the receive time-out of 3 s
    Service.SetAnswer(slow);
    TDataEET eet;
    std::string message = "x";
    EXPECT_FALSE(eet.SendSale(Sale(), message));
    EXPECT_EQ(message, "");
    EXPECT_EQ(eet.FIK, "");
    // The codes are made before the wait for the answer, so giving up on it does not lose them.
    EXPECT_EQ(eet.PKP.size(), 344u);
}

// The codes depend on the sale and the key, and neither changes between the two attempts. What
// changes is the message around them: a new UUID each time, and the first-sending mark once the
// sale is offline.
TEST_F(EETSale, RepeatedSendingCarriesTheSameCodes) {
    TEETStandInAnswer down;
    down.Kind = TEETStandInAnswer::TKind::SoapFault;
    Service.SetAnswer(down);
    // The one object serves both attempts, which keeps the number, time and total equal.
    TEETSale sale = Sale();
    TDataEET first;
    std::string message;
    EXPECT_FALSE(first.SendSale(sale, message));

    Service.SetAnswer(TEETStandInAnswer{});
    sale.IsOnline = false;
    TDataEET later;
    EXPECT_TRUE(later.SendSale(sale, message));
    EXPECT_EQ(later.PKP, first.PKP);
    EXPECT_EQ(later.BKP, first.BKP);
    std::vector<TEETReceived> requests = Service.Received();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(XmlAttr(requests[1].Body, "Hlavicka", "prvni_zaslani"), "false");
    // The UUID names the message, not the sale. An answer carrying another message's UUID is not
    // accepted, so a repeat needs its own.
    EXPECT_NE(XmlAttr(requests[0].Body, "Hlavicka", "uuid_zpravy"),
              XmlAttr(requests[1].Body, "Hlavicka", "uuid_zpravy"));
}

// Halves go to the even neighbour: 123.5 becomes 124 but 122.5 becomes 122, and -10.5 becomes -10.
// Plain rounding away from zero would give 123 and -11 for the last two. Other values go to the
// nearest number, so 99.4 becomes 99.
TEST_F(EETSale, TotalIsSentAsAWholeNumberHalvesToEven) {
    struct TCase {
        long double Total;
        const char* Sent;
    } cases[] = {
        {123.5L, "124.00"}, {122.5L, "122.00"}, {124, "124.00"}, {99.4L, "99.00"}, {-10.5L, "-10.00"}};
    for (const TCase& c : cases) {
        TEETSale sale = Sale();
        sale.Total = c.Total;
        TDataEET eet;
        std::string message;
        EXPECT_TRUE(eet.SendSale(sale, message));
        EXPECT_EQ(XmlAttr(LastRequest().Body, "Data", "celk_trzba"), c.Sent) << static_cast<double>(c.Total);
    }
}

// A payer's amounts are sent as given, with two decimals. For anyone else all VAT fields go out as
// zero while the total of 500 stays, so a wrong payer state would change the tax figures but not
// the total.
TEST_F(EETSale, VatAmountsFollowThePayerState) {
    TEETSale sale = Sale();
    sale.Total = 500;
    sale.Vats.Vat1 = 21;
    sale.Vats.ZaklDan1 = 100;
    sale.Vats.Vat2 = 1.5L;
    sale.Vats.ZaklDan2 = 10;
    sale.Vats.Vat3 = 0.96L;
    sale.Vats.ZaklDan3 = 9.6L;
    sale.Vats.Vat4 = 7.77L; // the "REDUCED3" class has no element
    sale.Vats.ZaklDan4 = 77.7L;
    sale.Vats.ZaklNepodlDPH = 50;
    sale.Vats.UrcenoCerpZuct = 12.34L;
    sale.Vats.PouzitZboz1 = 3; // never sent

    struct TCase {
        bool IsPayer;
        std::vector<std::pair<const char*, const char*>> Expected;
    } cases[] = {
        {true,
         {{"zakl_dan1", "100.00"},
          {"dan1", "21.00"},
          {"zakl_dan2", "10.00"},
          {"dan2", "1.50"},
          {"zakl_dan3", "9.60"},
          {"dan3", "0.96"},
          {"zakl_nepodl_dph", "50.00"},
          {"urceno_cerp_zuct", "12.34"},
          {"pouzit_zboz1", "0.00"},
          {"cest_sluz", "0.00"},
          {"cerp_zuct", "0.00"},
          {"celk_trzba", "500.00"}}},
        {false,
         {{"zakl_dan1", "0.00"},
          {"dan1", "0.00"},
          {"zakl_dan2", "0.00"},
          {"dan2", "0.00"},
          {"zakl_dan3", "0.00"},
          {"dan3", "0.00"},
          {"zakl_nepodl_dph", "0.00"},
          {"urceno_cerp_zuct", "0.00"},
          {"pouzit_zboz1", "0.00"},
          {"celk_trzba", "500.00"}}},
    };
    // Both rows use the same sale with its VAT amounts filled in, so the zeros in the second row
    // come from the payer state alone.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.IsPayer ? "payer" : "not a payer");
        sale.IsPayer = c.IsPayer;
        TDataEET eet;
        std::string message;
        EXPECT_TRUE(eet.SendSale(sale, message));
        std::string body = LastRequest().Body;
        for (const auto& [attr, value] : c.Expected)
            EXPECT_EQ(XmlAttr(body, "Data", attr), value) << attr;
        // The class without an element has no attribute name to look up, so the whole message is
        // searched. The quotes tie the match to a complete attribute value, so a longer number
        // that contains 7.77 does not count.
        EXPECT_EQ(body.find("\"7.77\""), std::string::npos);
        EXPECT_EQ(body.find("\"77.70\""), std::string::npos);
    }
}

TEST_F(EETSale, EndpointFollowsTheTaxpayerID) {
    // SetUp has already written its own addresses, so the file is removed here to bring out the
    // built-in ones.
    unsetenv("QUELMAR_INI");
    fs::remove("Quelmar.ini");
    setenv("QUELMAR_INI", JoinPath(CurrentFolder(), "Quelmar.ini").c_str(), 1);
    EXPECT_EQ(EETServiceURLFor("CZ1212121218"), "https://pg.eet.cz:443/eet/services/EETServiceSOAP/v3");
    EXPECT_EQ(EETServiceURLFor("CZ00000019"), "https://prod.eet.cz:443/eet/services/EETServiceSOAP/v3");
    // The comparison is case-sensitive: the test ID in lower case counts as a real taxpayer and
    // gets the production address.
    EXPECT_EQ(EETServiceURLFor("cz1212121218"), "https://prod.eet.cz:443/eet/services/EETServiceSOAP/v3");

    // Makes another ID the test one, which turns CZ1212121218 into an ordinary taxpayer.
    SetLocalSeting(SetingEETTestDIC, std::string("CZ00000019"));
    // The addresses now stand the other way round from SetUp: production leads to the service and
    // the playground to a closed port. A confirmed sale therefore shows that the production
    // address was used.
    SetLocalSeting(SetingEETURL, Service.URL());
    SetLocalSeting(SetingEETPlaygroundURL, std::string("https://127.0.0.1:9/x"));
    SetLocalSeting(SetingEETTLSCAFile, JoinPath(CurrentFolder(), Service.CAFile()));
    EXPECT_EQ(EETServiceURLFor("CZ00000019"), "https://127.0.0.1:9/x");
    // A real taxpayer goes to the production address.
    TEETSale sale = Sale();
    sale.DIC = "CZ1212121218";
    TDataEET eet;
    std::string message;
    EXPECT_TRUE(eet.SendSale(sale, message));
    EXPECT_EQ(Service.Received().size(), 1u);
}

// Each of these problems must surface as an exception before any request leaves, in contrast to
// service failures, which only return false.
TEST_F(EETSale, MissingFilesAndWrongPasswordRaiseBeforeSending) {
    struct TCase {
        const char* Name;
        // Takes the sale by reference, so a row can spoil either a field of it or a file on disk.
        std::function<void(TEETSale&)> Break;
        const char* Message; // empty: any
    } cases[] = {
        {"wrong password", [](TEETSale& s) { s.CertificatePassword = "spatne"; },
         "Neplatný soukromý certifikát nebo heslo."},
        {"no password", [](TEETSale& s) { s.CertificatePassword = ""; }, "Není zadáno heslo k certifikátu"},
        {"no certificate", [](TEETSale& s) { s.CertificateFolder = "elsewhere/"; }, ""},
        {"no trusted certificate", [](TEETSale&) { fs::remove("certs/trusted_CA_prod_ROOT.der"); }, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Writes all certificate files again, so that what a row does to them cannot carry over to
        // another.
        SetUp();
        TEETSale sale = Sale();
        c.Break(sale);
        TDataEET eet;
        std::string message;
        try {
            eet.SendSale(sale, message);
            ADD_FAILURE() << "no exception";
        } catch (const std::exception& e) {
            // An empty text accepts any exception. Only the two password problems have a fixed
            // wording to compare.
            if (*c.Message != '\0') {
                EXPECT_STREQ(e.what(), c.Message);
            }
        }
        EXPECT_EQ(eet.FIK, "");
    }
    // One service covers all rows, so a single check at the end shows that none of them sent
    // anything.
    EXPECT_TRUE(Service.Received().empty());
}

TEST_F(EETSale, CertificatePasswordIsMaskedInLogs) {
    // Signed by itself and made on the spot, which allows a password other than the one of the
    // stored test certificate.
    TTestIdentity taxpayer = MakeSelfSigned("CZ1212121218", 2048);
    const std::string password = "Heslo-k-certifikatu-93";
    WriteBinary("restaurant-cert/certificate.p12", taxpayer.Pkcs12(password));
    TEETSale sale = Sale();
    sale.CertificatePassword = password;
    TDataEET eet;
    std::string message;
    EXPECT_TRUE(eet.SendSale(sale, message));
    // Runs after the sending, once the password has been used to open the certificate. Only a
    // complete copy of it in the masked text would fail the check.
    EXPECT_EQ(MaskSecrets("heslo: " + password).find(password), std::string::npos);
}

// ApplyEETSending merges the result of one attempt into the order's fields. Message, FIK and time
// follow the latest attempt, but the codes stay those of the first one even after a renewed
// certificate produces others.
TEST_F(EETSale, CodesOfTheFirstAttemptStayWithTheOrder) {
    TEETOrderFields order;
    TEETSale sale = Sale();

    // First attempt: an EET error; the receipt already shows these codes.
    TEETStandInAnswer refused;
    refused.Kind = TEETStandInAnswer::TKind::Error;
    refused.ErrorCode = 3;
    refused.ErrorText = "XML zprava nevyhovela kontrole XML schematu";
    Service.SetAnswer(refused);
    TDataEET first;
    std::string message;
    bool confirmed = first.SendSale(sale, message);
    // The time is passed in for an unconfirmed attempt too, yet EETSynced must stay unset, because
    // only a confirmation fills it.
    ApplyEETSending(order, first, confirmed, message, EncodeDateTime({2024, 5, 6, 12, 31, 0, 0}));
    EXPECT_FALSE(IsDateTimeSet(order.EETSynced));
    EXPECT_EQ(order.FIK, "");
    EXPECT_EQ(order.EETMessage, "Chyba: 3 - XML zprava nevyhovela kontrole XML schematu");
    // Fatal, since the end of the test compares against these values and means nothing if the
    // order did not take them over.
    ASSERT_EQ(order.PKP, first.PKP);
    ASSERT_EQ(order.BKP, first.BKP);

    // A later attempt, signed with the restaurant's renewed certificate: other codes, confirmed.
    WriteBinary("restaurant-cert/certificate.p12",
                ReadBinary(EETTestData("EET_CA1_Playground-CZ00000019.p12")));
    Service.SetAnswer(TEETStandInAnswer{});
    sale.IsOnline = false;
    TDataEET later;
    confirmed = later.SendSale(sale, message);
    TDateTime now = EncodeDateTime({2024, 5, 6, 12, 40, 0, 0});
    ApplyEETSending(order, later, confirmed, message, now);
    // Makes sure the renewed certificate gave other codes; otherwise keeping and replacing them
    // would look the same.
    ASSERT_NE(later.PKP, first.PKP);
    EXPECT_EQ(order.FIK, "b3a09b52-7c87-4014-a496-4c7a53cf9125-ff");
    // An exact comparison works because the time is handed in and not read from the clock.
    EXPECT_EQ(order.EETSynced, now);
    EXPECT_EQ(order.EETMessage, "");
    EXPECT_EQ(order.PKP, first.PKP);
    EXPECT_EQ(order.BKP, first.BKP);
}

TEST_F(EETSale, SendingsOnTwoThreadsAtOnce) {
    // The order command and the synchronisation may send at the same time, each with its own objects.
    bool confirmed[2] = {false, false};
    std::string fik[2];
    // Each thread writes only its own element of the two arrays, so they need no lock. The sale
    // and the TDataEET are local to the call, and just the service and the settings are shared.
    auto send = [&](int i) {
        TEETSale sale = Sale();
        // Gives the threads order numbers 500 and 501, so their messages differ.
        sale.Number = 500 + i;
        for (int round = 0; round < 3; ++round) {
            TDataEET eet;
            std::string message;
            confirmed[i] = eet.SendSale(sale, message);
            fik[i] = eet.FIK;
            // Stops at the first failure; a later successful round would otherwise overwrite the
            // false and hide it.
            if (!confirmed[i]) return;
        }
    };
    std::thread a(send, 0), b(send, 1);
    // Both joins must come before the checks, as the arrays may be read only once the threads have
    // finished writing.
    a.join();
    b.join();
    EXPECT_TRUE(confirmed[0]);
    EXPECT_TRUE(confirmed[1]);
    EXPECT_FALSE(fik[0].empty());
    // Two threads with three rounds each make 2 x 3 = 6 requests, and none may be lost or left
    // unsigned.
    EXPECT_EQ(Service.Received().size(), 6u);
    for (const TEETReceived& r : Service.Received())
        EXPECT_TRUE(r.SignatureValid);
}

TEST_F(EETSale, RestaurantSuppliesTaxpayerPremisesTillAndCertificate) {
    // SetUp in this fixture leaves AppDir alone, so it is set here before the restaurant is asked
    // for its certificate folder.
    SetLocalSeting("AppDir", JoinPath(CurrentFolder(), "data"));
    TDataRestaurant restaurant;
    restaurant.Invoices.DIC = "CZ1212121218";
    restaurant.Invoices.IsPayer = false;
    restaurant.EET.Enabled = true;
    restaurant.EET.Hash = "eet-hash-7";
    restaurant.EET.IDProvoz = 273;
    restaurant.EET.IDPokl = 9;
    const std::string folder = restaurant.GetCertificateFolder();
    ASSERT_FALSE(folder.empty());
    fs::create_directories(folder);
    WriteBinary(folder + "certificate.p12", ReadBinary(EETTestData("EET_CA1_Playground-CZ1212121218.p12")));
    WriteBinary(folder + "password.txt", "eet\r\n");
    // Both the certificate and its password file are in place by now, and the restaurant must
    // recognise them before it is used to fill the sale.
    ASSERT_TRUE(restaurant.IsCertificateDownloded());

    TEETSale sale = Sale();
    // Replaces the values Sale() put in: premises 11 become 273, till 2 becomes 9 and the payer
    // turns into a non-payer. As these differ from the defaults, the checks cannot pass on
    // leftovers.
    FillEETSaleFromRestaurant(sale, restaurant);
    EXPECT_EQ(sale.DIC, "CZ1212121218");
    EXPECT_FALSE(sale.IsPayer);
    EXPECT_EQ(sale.IDProvoz, 273);
    EXPECT_EQ(sale.IDPokl, 9);
    EXPECT_EQ(sale.CertificateFolder, folder);
    // The file holds "eet" followed by a line end, which must be gone here or the certificate
    // would not open.
    EXPECT_EQ(sale.CertificatePassword, "eet");

    TDataEET eet;
    std::string message;
    EXPECT_TRUE(eet.SendSale(sale, message)) << message;
    // The message is checked as well as the sale, to show that the restaurant's values get all the
    // way to the service. Sale() still supplies a VAT amount of 43.39, but for this non-payer it
    // goes out as 0.00.
    std::string body = LastRequest().Body;
    EXPECT_EQ(XmlAttr(body, "Data", "id_provoz"), "273");
    EXPECT_EQ(XmlAttr(body, "Data", "id_pokl"), "9");
    EXPECT_EQ(XmlAttr(body, "Data", "dan1"), "0.00"); // not a VAT payer
}
