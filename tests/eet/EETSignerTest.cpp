// The signer against the public EET playground certificates and samples.
#include "support/EETTestKit.h"

#include "eet/EETSigner.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

namespace {

// Fits the playground p12 files used here; tests that need a wrong or empty password pass a
// literal instead.
const char* const Password = "eet";

// Loading only keeps the data and the password; the PKCS#12 is opened by SetActive(true), so a
// wrong password shows up there. Trusted certificates have to be added between the two steps,
// because an active signer refuses them. Tests that need such certificates therefore write the
// steps out instead of calling this helper.
void Activate(TEETSigner& aSigner, const std::string& aP12) {
    aSigner.LoadPFXCertFromFile(EETTestData(aP12), Password);
    aSigner.SetActive(true);
}

// Turns the exception into its message, so several failures can be compared within one test. An
// exception that is not an EEETSignerException passes through and fails the test.
std::string ExpectThrow(const std::function<void()>& aCall) {
    try {
        aCall();
    } catch (const EEETSignerException& e) {
        return e.what();
    }
    // A marker unlike the signer's messages: EXPECT_NE against it checks that something was thrown
    // without fixing the wording.
    return "(nothing thrown)";
}

// The text both codes sign, read from a sample request's data message.
std::string SamplePlainText(const std::string& aXml) {
    // The order of the fields and the bars between them are part of what is signed. The attributes
    // are joined as they are spelled in the sample, so an amount stays "236.00" and a date keeps
    // its "+02:00"; reformatting either would give other codes.
    return XmlAttr(aXml, "Data", "dic_popl") + "|" + XmlAttr(aXml, "Data", "id_provoz") + "|" +
           XmlAttr(aXml, "Data", "id_pokl") + "|" + XmlAttr(aXml, "Data", "porad_cis") + "|" +
           XmlAttr(aXml, "Data", "dat_trzby") + "|" + XmlAttr(aXml, "Data", "celk_trzba");
}

// One key with a sample signed by it. A null PlainText or BKP skips that comparison, and the case
// then rests on the codes inside the sample itself.
struct TCodesCase {
    const char* P12;
    const char* Sample;
    const char* PlainText; // as published with the sample
    const char* BKP;
};

const TCodesCase CodesCases[] = {
    {"EET_CA1_Playground-CZ00000019.p12", "CZ00000019.v3.valid.v3.1.1.xml",
     "CZ00000019|141|1patro-vpravo|141-18543-05|2019-08-11T15:36:14+02:00|236.00",
     "ABA7EB19-7AD8D753-60ED57B3-9AC9957E-C192030B"},
    {"EET_CA1_Playground-CZ1212121218.p12", "CZ1212121218.v3.valid.v3.1.1.xml", nullptr, nullptr},
    {"EET_CA1_Playground-CZ683555118.p12", "CZ683555118.v3.valid.v3.1.1.xml", nullptr, nullptr},
    {"old-2016-2019/EET_CA1_Playground-CZ00000019.p12", "old-2016-2019/CZ00000019.valid.v3.1.xml",
     "CZ00000019|273|/5546/RO24|0/6460/ZQ42|2016-08-05T00:30:12+02:00|34113.00",
     "9356D566-A3E48838-FB403790-D201244E-95DCBD92"},
    {"old-2016-2019/EET_CA1_Playground-CZ1212121218.p12", "old-2016-2019/CZ1212121218.valid.v3.1.xml",
     nullptr, nullptr},
};

} // namespace

TEST(EETSigner, SecurityCodesMatchThePublishedSamplesByteForByte) {
    for (const TCodesCase& c : CodesCases) {
        SCOPED_TRACE(c.Sample);
        std::string sample = ReadBinary(EETTestData(c.Sample));
        std::string plain = SamplePlainText(sample);
        if (c.PlainText != nullptr) {
            // Fatal, since codes made from a wrongly joined text would differ from the sample for
            // a reason that has nothing to do with the signer.
            ASSERT_EQ(plain, c.PlainText);
        }
        // A new signer for each case, because a signer that is already active does not accept
        // another p12.
        TEETSigner signer;
        Activate(signer, c.P12);
        std::string pkp = signer.MakePKP(plain);
        std::string bkp = signer.MakeBKP(plain);
        // Comparing with a stored signature works only because the same key and text give the same
        // bytes each time, which the end of the loop checks.
        EXPECT_EQ(pkp, XmlText(sample, "pkp"));
        EXPECT_EQ(bkp, XmlText(sample, "bkp"));
        if (c.BKP != nullptr) {
            EXPECT_EQ(bkp, c.BKP);
        }
        // The Base64 length of a 256-byte signature: 85 groups of three bytes give 340 characters,
        // and the one byte left over gives four more, padded with '='. The total of 344 leaves no
        // room for line breaks.
        EXPECT_EQ(pkp.size(), 344u);
        EXPECT_EQ(pkp.back(), '=');
        // Five groups of eight upper-case hex digits make 40 digits, that is 20 bytes, the size of
        // a SHA-1 digest. regex_match has to cover the whole string, so extra characters at either
        // end fail too.
        EXPECT_TRUE(std::regex_match(bkp, std::regex("([0-9A-F]{8}-){4}[0-9A-F]{8}"))) << bkp;
        // Same text and key, same codes.
        EXPECT_EQ(signer.MakePKP(plain), pkp);
        EXPECT_EQ(signer.MakeBKP(plain), bkp);
    }
}

TEST(EETSigner, SignStringGivesTheRawSignatureOfTheUtf8Text) {
    TEETSigner signer;
    Activate(signer, "EET_CA1_Playground-CZ00000019.p12");
    // The "č" takes two bytes in UTF-8, so the text is not plain ASCII and its length in bytes
    // differs from its length in characters.
    std::string text = "CZ00000019|1|Pokladna č. 1|42|2024-01-01T12:00:00+01:00|10.00";
    std::string signature = signer.SignString(text);
    // 256 bytes are 2048 bits, the size of the playground key.
    ASSERT_EQ(signature.size(), 256u);
    // MakePKP is SignString's result in Base64, so decoding it must give back the same bytes.
    EXPECT_EQ(Base64Decode(signer.MakePKP(text)), signature);
    // One added space changes the signature: the text is signed as given, without trimming.
    EXPECT_NE(signer.SignString(text + " "), signature);
}

TEST(EETSigner, KeyOf1024BitsFailsWithTheSizeMessage) {
    // An RSA signature is as long as the key's modulus, so 1024 bits give 128 bytes, the number in
    // the expected message, where the signer wants 256.
    TTestIdentity small = MakeSelfSigned("CZ1212121218", 1024);
    TEETSigner signer;
    signer.LoadPFXCertFromStream(small.Pkcs12("tajne"), "tajne");
    // Activation accepts the short key; its size comes to light only when a code is made.
    signer.SetActive(true);
    EXPECT_EQ(ExpectThrow([&] { signer.MakePKP("a|b"); }),
              "Chyba přihlášení - neočekáváná velikost podpisu od 128 B");
    // The BKP fails with the PKP's message, so it is subject to the same check of the signature's
    // size.
    EXPECT_EQ(ExpectThrow([&] { signer.MakeBKP("a|b"); }),
              "Chyba přihlášení - neočekáváná velikost podpisu od 128 B");
}

TEST(EETSigner, ActivationFailuresLeaveTheSignerInactiveAndEmpty) {
    {
        TEETSigner signer;
        // The wrong password goes unnoticed here, because loading does not open the file.
        signer.LoadPFXCertFromFile(EETTestData("EET_CA1_Playground-CZ00000019.p12"), "spatne");
        EXPECT_EQ(ExpectThrow([&] { signer.SetActive(true); }), "Neplatný soukromý certifikát nebo heslo.");
        EXPECT_FALSE(signer.Active());
        EXPECT_FALSE(signer.VerifyCertIncluded());
        // The data and the password are gone: a second activation has nothing to work with.
        EXPECT_EQ(ExpectThrow([&] { signer.SetActive(true); }), "Není zadáno heslo k certifikátu");
        // After the failed activation the signer answers like one that was never activated.
        EXPECT_EQ(ExpectThrow([&] { signer.MakePKP("x"); }), "EETSigner neni aktivován");
    }
    {
        TEETSigner signer;
        // An empty password is refused on loading already, unlike a wrong one.
        EXPECT_EQ(ExpectThrow([&] {
                      signer.LoadPFXCertFromFile(EETTestData("EET_CA1_Playground-CZ00000019.p12"), "");
                  }),
                  "Není zadáno heslo k certifikátu");
        // The refused load leaves the signer usable. Data that is no PKCS#12 at all is accepted
        // here and gives the wrong password's message on activation, so the message does not tell
        // the two apart.
        signer.LoadPFXCertFromStream("not a PKCS#12 file", "eet");
        EXPECT_EQ(ExpectThrow([&] { signer.SetActive(true); }), "Neplatný soukromý certifikát nebo heslo.");
    }
    {
        TEETSigner signer;
        signer.LoadPFXCertFromFile(EETTestData("EET_CA1_Playground-CZ00000019.p12"), "eet");
        // Trusted certificates are parsed on activation too. The p12 and its password are good in
        // this case, so it shows that one bad trusted certificate undoes the whole activation.
        signer.AddTrustedCertFromStream("garbage, not a certificate");
        EXPECT_EQ(ExpectThrow([&] { signer.SetActive(true); }), "Certifikát ověření není platný");
        EXPECT_FALSE(signer.Active());
        EXPECT_FALSE(signer.VerifyCertIncluded());
    }
}

TEST(EETSigner, OperationsNeedTheRightState) {
    TEETSigner signer;
    const std::string inactive = "EETSigner neni aktivován";
    // A named string, because SignXML writes its result into its argument.
    std::string xml = "<a/>";
    EXPECT_EQ(ExpectThrow([&] { signer.SignString("x"); }), inactive);
    EXPECT_EQ(ExpectThrow([&] { signer.MakeBKP("x"); }), inactive);
    EXPECT_EQ(ExpectThrow([&] { signer.GetRawCertDataAsBase64String(); }), inactive);
    EXPECT_EQ(ExpectThrow([&] { signer.SignXML(xml); }), inactive);
    EXPECT_EQ(ExpectThrow([&] { signer.VerifyXML(xml, "Body", "Id"); }), inactive);
    Activate(signer, "EET_CA1_Playground-CZ00000019.p12");
    // The certificates are fixed while the signer is active. Only the fact of a failure is checked
    // for these two calls, not its wording.
    EXPECT_NE(ExpectThrow([&] { signer.AddTrustedCertFromStream("x"); }), "(nothing thrown)");
    EXPECT_NE(ExpectThrow([&] { signer.LoadPFXCertFromStream("x", "eet"); }), "(nothing thrown)");
    // Deactivation brings back the refusal of a signer that was never active.
    signer.SetActive(false);
    EXPECT_EQ(ExpectThrow([&] { signer.SignString("x"); }), inactive);
}

TEST(EETSigner, KeyInfoAndCertificateOfTheCurrentPlaygroundKey) {
    // PrivKeyInfo gives its dates in local time, so the zone is set for the expected strings to
    // hold on a machine in any zone.
    TTimeZone zone("UTC");
    TEETSigner signer;
    Activate(signer, "EET_CA1_Playground-CZ00000019.p12");
    const TEETSignerKeyInfo& info = signer.PrivKeyInfo();
    EXPECT_EQ(info.Name, "p");
    EXPECT_EQ(info.Subject, "CZ00000019");
    EXPECT_EQ(info.SerialNumber, "a0:a7:ba:fd");
    EXPECT_EQ(DateTimeToISOStr(info.notValidBefore), "2019-08-08 19:23:42");
    EXPECT_EQ(DateTimeToISOStr(info.notValidAfter), "2022-08-08 19:23:42");
    // The very certificate the official sample carries for this key.
    std::string sample = ReadBinary(EETTestData("CZ00000019.v3.valid.v3.1.1.xml"));
    EXPECT_EQ(signer.GetRawCertDataAsBase64String(), XmlText(sample, "BinarySecurityToken"));
}

TEST(EETSigner, CertificateDatesAreShownInLocalTime) {
    // Prague is two hours ahead of UTC in August, so the 19:23:42 of the previous test becomes
    // 21:23:42.
    TTimeZone zone("Europe/Prague");
    TEETSigner signer;
    Activate(signer, "EET_CA1_Playground-CZ00000019.p12");
    EXPECT_EQ(DateTimeToISOStr(signer.PrivKeyInfo().notValidBefore), "2019-08-08 21:23:42");
}

TEST(EETSigner, SignXMLReproducesTheOfficialSignedSamples) {
    struct TCase {
        const char* P12;
        const char* Sample;
    } cases[] = {
        {"old-2016-2019/EET_CA1_Playground-CZ00000019.p12", "old-2016-2019/CZ00000019.valid.v3.1.xml"},
        {"old-2016-2019/EET_CA1_Playground-CZ1212121218.p12", "old-2016-2019/CZ1212121218.valid.v3.1.xml"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Sample);
        std::string sample = ReadBinary(EETTestData(c.Sample));
        std::string digest = XmlText(sample, "DigestValue");
        std::string value = XmlText(sample, "SignatureValue");
        // An empty digest would be found at position 0 and replaced by nothing, leaving the sample
        // as it was.
        ASSERT_FALSE(digest.empty());
        // Only the two texts are cut out; their elements stay, since SignXML fills in an existing
        // signature skeleton.
        std::string blank = sample;
        blank.replace(blank.find(digest), digest.size(), "");
        blank.replace(blank.find(value), value.size(), "");
        // Makes sure the digest is really gone, so that a match below comes from SignXML and not
        // from the sample.
        ASSERT_EQ(XmlText(blank, "DigestValue"), "");

        TEETSigner signer;
        Activate(signer, c.P12);
        ASSERT_TRUE(signer.SignXML(blank));
        // The digest is compared before the signature value, which depends on it: if both differ,
        // the cause lies in how the referenced element was digested.
        EXPECT_EQ(XmlText(blank, "DigestValue"), digest);
        EXPECT_EQ(XmlText(blank, "SignatureValue"), value);
    }
}

TEST(EETSigner, SignXMLOfAnEmptyOrUnfitStreamFails) {
    TEETSigner signer;
    Activate(signer, "EET_CA1_Playground-CZ00000019.p12");
    std::string empty;
    EXPECT_EQ(ExpectThrow([&] { signer.SignXML(empty); }), "XML data jsou prázdná");
    // Well-formed, but without a signature element to fill in.
    std::string noSignature = "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                              "<soap:Body/></soap:Envelope>";
    EXPECT_NE(ExpectThrow([&] { signer.SignXML(noSignature); }), "(nothing thrown)");
    // Cut off inside its first tag, so it fails as XML before any signature is looked for.
    std::string broken = "<soap:Envelope";
    EXPECT_NE(ExpectThrow([&] { signer.SignXML(broken); }), "(nothing thrown)");
}

TEST(EETSigner, VerifyXMLOfTheRealPlaygroundAnswers) {
    struct TCase {
        const char* File;
        bool Valid;
    } cases[] = {
        {"response_1.xml", true},  // genuine
        {"response_2.xml", false}, // no signature
        {"response_3.xml", false}, // reference to another element
        {"response_4.xml", false}, // digest changed
        {"response_5.xml", false}, // signature value changed
    };
    struct tm when = {};
    // tm_year counts from 1900 and tm_mon from 0, so this is noon on 27 September 2021. timegm
    // reads it as UTC, whatever the machine's zone.
    when.tm_year = 2021 - 1900;
    when.tm_mon = 8;
    when.tm_mday = 27;
    when.tm_hour = 12;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        TEETSigner signer;
        signer.LoadPFXCertFromFile(EETTestData("EET_CA1_Playground-CZ00000019.p12"), "eet");
        // Both the issuing authority and its root are added, and before activation, after which
        // the list is closed.
        signer.AddTrustedCertFromFileName(EETTestData("trusted_CA_prod.der"));
        signer.AddTrustedCertFromFileName(EETTestData("trusted_CA_prod_ROOT.der"));
        signer.SetActive(true);
        EXPECT_TRUE(signer.VerifyCertIncluded());
        // Without a set time the chain is judged at the current time, at which even the genuine
        // answer fails, as the next test shows.
        signer.SetVerificationTime(timegm(&when));
        // The signature has to refer to the Body by its Id. A missing, misdirected or broken
        // signature gives false here, while a text that is not XML raises an exception.
        EXPECT_EQ(signer.VerifyXML(ReadBinary(EETTestData(c.File)), "Body", "Id"), c.Valid);
    }
}

TEST(EETSigner, VerifyXMLNeedsATrustedUnexpiredChain) {
    std::string answer = ReadBinary(EETTestData("response_1.xml"));
    {
        // Today the answer's certificate has expired.
        TEETSigner signer;
        // The same answer and authorities as in the accepted case above; only the verification
        // time is left unset.
        signer.LoadPFXCertFromFile(EETTestData("EET_CA1_Playground-CZ00000019.p12"), "eet");
        signer.AddTrustedCertFromFileName(EETTestData("trusted_CA_prod.der"));
        signer.AddTrustedCertFromFileName(EETTestData("trusted_CA_prod_ROOT.der"));
        signer.SetActive(true);
        EXPECT_FALSE(signer.VerifyXML(answer, "Body", "Id"));
    }
    {
        // At its own time, but without the authority that issued it.
        TEETSigner signer;
        signer.LoadPFXCertFromFile(EETTestData("EET_CA1_Playground-CZ00000019.p12"), "eet");
        // A real authority, but not the one behind this answer, so the chain cannot be completed
        // although the time is right.
        signer.AddTrustedCertFromFileName(EETTestData("cacert-playground.crt"));
        signer.SetActive(true);
        struct tm when = {};
        when.tm_year = 121;
        when.tm_mon = 8;
        when.tm_mday = 27;
        signer.SetVerificationTime(timegm(&when));
        EXPECT_FALSE(signer.VerifyXML(answer, "Body", "Id"));
    }
}

TEST(EETSigner, VerifyXMLOfATextThatIsNotXmlRaises) {
    TEETSigner signer;
    Activate(signer, "EET_CA1_Playground-CZ00000019.p12");
    for (const std::string& text :
         {ReadBinary(EETTestData("response_6.xml")), std::string("Service Unavailable")}) {
        // Written out instead of using ExpectThrow, so that the type of the exception is checked
        // along with its message.
        try {
            signer.VerifyXML(text, "Body", "Id");
            ADD_FAILURE() << "no exception";
        } catch (const EEETXMLException& e) {
            EXPECT_STREQ(e.what(), "Přijmutá odpověď není XML");
        }
    }
}

TEST(EETSigner, SignersCountAndShareTheLibrary) {
    // Counts are compared with this starting value, so the test does not depend on signers that
    // live elsewhere.
    int before = EETSignerCount();
    {
        TEETSigner a;
        TEETSigner b;
        EXPECT_EQ(EETSignerCount(), before + 2);
    }
    EXPECT_EQ(EETSignerCount(), before);
    // The library stays usable for the next signer.
    TEETSigner c;
    // With the count back at its start, a new signer must still open a key: the end of the earlier
    // ones must not leave the library unusable.
    Activate(c, "EET_CA1_Playground-CZ1212121218.p12");
    EXPECT_EQ(c.PrivKeyInfo().Subject, "CZ1212121218");
}

TEST(EETSigner, TrustedListKeepsCopies) {
    TCERTrustedList list;
    // Null is refused with -1 and takes no place, so the first real entry below still gets index
    // 0.
    EXPECT_EQ(list.AddCert(nullptr), -1);
    std::string a = "first", b = "second";
    EXPECT_EQ(list.AddCert(&a), 0);
    EXPECT_EQ(list.AddCert(&b), 1);
    a = "changed";
    EXPECT_EQ(list.GetStream(0), "first");
    // Later entries move down: "second" goes from index 1 to 0, so an index kept from AddCert does
    // not survive the deletion of an earlier entry.
    list.Delete(0);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetStream(0), "second");
}
