// The sender against the in-test EET service over real TLS.
#include "support/EETTestKit.h"

#include "eet/EETTrzba.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sys/wait.h>

namespace {

// A sender for the playground key CZ1212121218 that trusts the stand-in's CA.
void Prepare(TEETTrzba& aEET, const TEETStandIn& aService) {
    aEET.URL = aService.URL();
    aEET.TLSCAFile = aService.CAFile();
    aEET.PFXStream() = ReadBinary(EETTestData("EET_CA1_Playground-CZ1212121218.p12"));
    aEET.SetPFXPassword("eet");
    aEET.AddTrustedCertFromStream(aService.CA().CertDer());
}

// The seller's number matches the playground key loaded by Prepare. The tax base of 206.61 and the
// tax of 43.39 add up to the total of 250. The message header stays as NewTrzba made it.
Trzba Sale(TEETTrzba& aEET) {
    Trzba t = aEET.NewTrzba();
    t.Data.dic_popl = "CZ1212121218";
    t.Data.id_provoz = 11;
    t.Data.id_pokl = "2";
    t.Data.porad_cis = "1042";
    t.Data.celk_trzba = 250;
    t.Data.zakl_dan1 = 206.61L;
    t.Data.dan1 = 43.39L;
    return t;
}

// std::system returns a wait status, not the exit code, so the code has to be taken out of it. A
// command that was killed or could not be started gives -1, which cannot be mistaken for success.
int RunShell(const std::string& aCommand) {
    int status = std::system(aCommand.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(EETTrzba, InitializeWithoutURLRaises) {
    TEETTrzba eet;
    try {
        eet.Initialize();
        // Reached only if Initialize returns normally. The failure is not fatal, so the state
        // below is still checked.
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "SOAP URL není vyplněna !!!");
    }
    EXPECT_FALSE(eet.IsInitialized());
}

TEST(EETTrzba, NewTrzbaIsAFreshFirstSendingOfNow) {
    TDateTime fixed = EncodeDateTime({2024, 5, 6, 7, 8, 9, 0});
    // With the clock fixed, the sending time can be compared exactly.
    SetClockForTesting([fixed] { return fixed; });
    TEETTrzba eet;
    Trzba a = eet.NewTrzba();
    Trzba b = eet.NewTrzba();
    // Passing an empty function drops the fixed clock before the first check, so it does not reach
    // other tests.
    SetClockForTesting({});
    EXPECT_TRUE(std::regex_match(a.Hlavicka.uuid_zpravy,
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")))
        << a.Hlavicka.uuid_zpravy;
    // Both sales were made at the same fixed instant, so the identifier cannot come from the time
    // alone.
    EXPECT_NE(a.Hlavicka.uuid_zpravy, b.Hlavicka.uuid_zpravy);
    EXPECT_EQ(a.Hlavicka.dat_odesl, fixed);
    EXPECT_TRUE(a.Hlavicka.prvni_zaslani);
    EXPECT_FALSE(a.Hlavicka.overeni);
    EXPECT_EQ(a.Data.celk_trzba, 0);
    EXPECT_TRUE(a.KontrolniKody.pkp.empty());
    EXPECT_TRUE(a.KontrolniKody.bkp.empty());
}

TEST(EETTrzba, SignTrzbaComputesTheCodesOfTheMessage) {
    TEETStandIn service;
    TEETTrzba eet;
    Prepare(eet, service);
    Trzba t = Sale(eet);
    EXPECT_FALSE(eet.SignTrzba(t)); // not initialised
    // A refused signing leaves the codes empty instead of half filled.
    EXPECT_TRUE(t.KontrolniKody.pkp.empty());
    eet.Initialize();
    ASSERT_TRUE(eet.SignTrzba(t));
    // The text is rebuilt from the sale and signed by the sender's own signer, so matching codes
    // show that SignTrzba signs exactly this text.
    std::string plain = PKPPlainText(t.Data);
    EXPECT_EQ(t.KontrolniKody.pkp, eet.Signer().MakePKP(plain));
    EXPECT_EQ(t.KontrolniKody.bkp, eet.Signer().MakeBKP(plain));
    // The fixed part takes 23 characters, bars included, and the four digits of the year make 27.
    EXPECT_EQ(plain.substr(0, 27),
              "CZ1212121218|11|2|1042|" + EETDateTimeToStr(t.Data.dat_trzby).substr(0, 4));
}

TEST(EETTrzba, ConfirmedSaleOverTls) {
    TEETStandIn service;
    TEETTrzba eet;
    Prepare(eet, service);
    std::string before, after;
    // The hook sees the request after signing: the copy kept here already holds the pkp and is
    // compared below with what the service received.
    eet.FOnBeforeSendRequest = [&](const std::string& aMethod, std::string& aStream) {
        EXPECT_EQ(aMethod, "OdeslaniTrzby");
        before = aStream;
    };
    eet.FOnAfterSendRequest = [&](const std::string&, std::string& aStream) { after = aStream; };
    eet.Initialize();
    Trzba t = Sale(eet);
    // OdeslaniTrzby signs the sale itself. SignTrzba is not called here, yet the codes in t are
    // filled in afterwards.
    std::optional<Odpoved> answer = eet.OdeslaniTrzby(t, false);

    // Fatal, because the checks below dereference the answer.
    ASSERT_TRUE(answer.has_value()) << eet.ErrorMessage();
    EXPECT_EQ(eet.ErrorCode(), 0);
    EXPECT_TRUE(eet.ValidResponse());
    ASSERT_TRUE(answer->Potvrzeni.has_value());
    EXPECT_EQ(answer->Potvrzeni->fik, "b3a09b52-7c87-4014-a496-4c7a53cf9125-ff");
    // The service returns the identifier and the BKP of the request, which ties the answer to this
    // very sale.
    EXPECT_EQ(answer->Hlavicka.uuid_zpravy, t.Hlavicka.uuid_zpravy);
    EXPECT_EQ(answer->Hlavicka.bkp, t.KontrolniKody.bkp);
    EXPECT_FALSE(TEETTrzba::HasVarovani(*answer));

    std::vector<TEETReceived> received = service.Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0].SignatureValid);
    // The quotation marks belong to the value of the header.
    EXPECT_EQ(received[0].SoapAction, "\"http://fs.mfcr.cz/eet/OdeslaniTrzby\"");
    // What the hook saw is what arrived, byte for byte.
    EXPECT_EQ(received[0].Body, before);
    EXPECT_EQ(XmlText(before, "pkp"), t.KontrolniKody.pkp);
    // The sale holds a plain 250; the message writes amounts with two decimals.
    EXPECT_EQ(XmlAttr(before, "Data", "celk_trzba"), "250.00");
    EXPECT_NE(after.find("Potvrzeni"), std::string::npos);
}

TEST(EETTrzba, SignedRequestPassesTheXmlsecCommandLineVerifier) {
    TEETStandIn service;
    TEETTrzba eet;
    Prepare(eet, service);
    std::string request;
    eet.FOnBeforeSendRequest = [&](const std::string&, std::string& aStream) { request = aStream; };
    eet.Initialize();
    Trzba t = Sale(eet);
    ASSERT_TRUE(eet.OdeslaniTrzby(t, false).has_value()) << eet.ErrorMessage();

    // The tool verifies with the certificate the request carries. The files go into the current
    // folder, where the relative names in the command find them.
    WriteBinary("token.der", Base64Decode(XmlText(request, "BinarySecurityToken")));
    WriteBinary("request.xml", request);
    std::string tampered = request;
    // The old and the new text are both 19 characters long. The added space stands between
    // attributes, where canonical XML ignores it, so only the changed amount can break the digest.
    tampered.replace(tampered.find("celk_trzba=\"250.00\""), 19, "celk_trzba=\"25.00\" ");
    WriteBinary("tampered.xml", tampered);
    // Without --id-attr the tool does not know that the Body's Id is an identifier and could not
    // resolve the signature's reference to it.
    const std::string verify = "xmlsec1 --verify --pubkey-cert-der token.der "
                               "--id-attr:Id http://schemas.xmlsoap.org/soap/envelope/:Body ";
    EXPECT_EQ(RunShell(verify + "request.xml >xmlsec.out 2>&1"), 0) << ReadBinary("xmlsec.out");
    EXPECT_NE(RunShell(verify + "tampered.xml >xmlsec.out 2>&1"), 0);
}

TEST(EETTrzba, AnswersThatFailTheSignatureCheck) {
    struct TCase {
        const char* Name;
        TEETStandInAnswer Answer;
    };
    // Each answer departs from the good one in a single point, so each failure has one cause.
    TEETStandInAnswer unsigned_, untrusted, tampered;
    unsigned_.Sign = false;
    untrusted.SignUntrusted = true;
    tampered.TamperAfterSigning = true;
    const TCase cases[] = {{"unsigned", unsigned_}, {"untrusted signer", untrusted}, {"tampered", tampered}};
    TEETStandIn service;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        service.SetAnswer(c.Answer);
        // A new sender for each case, so ValidResponse cannot be left over from the previous one.
        TEETTrzba eet;
        Prepare(eet, service);
        eet.Initialize();
        Trzba t = Sale(eet);
        std::optional<Odpoved> answer = eet.OdeslaniTrzby(t, false);
        ASSERT_TRUE(answer.has_value()) << eet.ErrorMessage();
        // A bad signature is not a failed call: the answer comes back with its confirmation and an
        // error code of 0. Only ValidResponse tells, so a caller has to ask it before relying on
        // the answer.
        EXPECT_EQ(eet.ErrorCode(), 0);
        EXPECT_TRUE(answer->Potvrzeni.has_value());
        EXPECT_FALSE(eet.ValidResponse());
    }
}

TEST(EETTrzba, FailedCallsGiveNoAnswer) {
    struct TCase {
        const char* Name;
        TEETStandInAnswer Answer;
        bool TrustService = true;
        const char* Message; // part of ErrorMessage
    };
    TEETStandInAnswer notXml, fault, slow;
    notXml.Kind = TEETStandInAnswer::TKind::NotXml;
    fault.Kind = TEETStandInAnswer::TKind::SoapFault;
    // Ten times the 300 ms that the sender is given below.
    slow.DelayMs = 3000;
    const TCase cases[] = {
        {"not XML", notXml, true, "Přijmutá odpověď není XML"},
        {"SOAP fault", fault, true, "Neplatny podpis SOAP zpravy (4)"},
        {"receive time-out", slow, true, "časový limit"},
        {"service certificate not trusted", TEETStandInAnswer{}, false, ""},
    };
    TEETStandIn service;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        service.SetAnswer(c.Answer);
        TEETTrzba eet;
        Prepare(eet, service);
        eet.FReceiveTimeout = 300;
        // Replaces only the authority for the connection; the one for the answer's signature
        // stays, so the call fails in TLS.
        if (!c.TrustService) eet.TLSCAFile = EETTestData("cacert-playground.crt");
        eet.Initialize();
        Trzba t = Sale(eet);
        EXPECT_FALSE(eet.OdeslaniTrzby(t, false).has_value());
        EXPECT_EQ(eet.ErrorCode(), -1);
        // An empty Message is found in any text, so for the untrusted service the check that
        // follows is the one that counts.
        EXPECT_NE(eet.ErrorMessage().find(c.Message), std::string::npos) << eet.ErrorMessage();
        EXPECT_FALSE(eet.ErrorMessage().empty());
        // The codes were computed all the same.
        EXPECT_EQ(t.KontrolniKody.pkp.size(), 344u);
    }
}

TEST(EETTrzba, UnreachableServiceGivesNoAnswer) {
    TEETStandIn service;
    std::string url = service.URL();
    TEETTrzba eet;
    Prepare(eet, service);
    {
        // The port closes with the end of this block, before anything is sent, so the URL kept in
        // the sender leads nowhere.
        TEETStandIn other; // a port that was free a moment ago and is closed again
        eet.URL = other.URL();
    }
    eet.Initialize();
    Trzba t = Sale(eet);
    EXPECT_FALSE(eet.OdeslaniTrzby(t, false).has_value());
    EXPECT_EQ(eet.ErrorCode(), -1);
    EXPECT_FALSE(eet.ErrorMessage().empty());
}

TEST(EETTrzba, ErrorAnswersAndWarnings) {
    TEETStandIn service;
    TEETStandInAnswer error;
    error.Kind = TEETStandInAnswer::TKind::Error;
    error.ErrorCode = 4;
    error.ErrorText = "Neplatny podpis SOAP zpravy";
    error.Warnings = {{1, "DIC poplatnika v datove zprave se neshoduje s DIC v certifikatu"}};
    service.SetAnswer(error);
    TEETTrzba eet;
    Prepare(eet, service);
    eet.Initialize();
    Trzba t = Sale(eet);
    std::optional<Odpoved> answer = eet.OdeslaniTrzby(t, false);
    // A refusal by EET is still an answer, properly signed and valid. It is told from a
    // confirmation by Chyba, not by ErrorCode, which stays for calls that failed.
    ASSERT_TRUE(answer.has_value()) << eet.ErrorMessage();
    EXPECT_TRUE(eet.ValidResponse());
    ASSERT_TRUE(answer->Chyba.has_value());
    EXPECT_EQ(answer->Chyba->kod, 4);
    EXPECT_EQ(answer->Chyba->Text, "Neplatny podpis SOAP zpravy");
    EXPECT_TRUE(TEETTrzba::HasVarovani(*answer));
    EXPECT_EQ(answer->Varovani[0].kod_varov, 1);
}
