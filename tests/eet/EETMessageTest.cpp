// The data message: its text forms, the signed-request layout and the reading of answers.
#include "support/EETTestKit.h"

#include "eet/EETMessage.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <memory>
#include <stdexcept>

namespace {

// Evaluates XPath expressions over one document with the prefixes of the EET request.
class TXPath {
  public:
    // Throws when the text can't be parsed, which makes well-formed XML a condition of every test
    // that uses the class. The destructor doesn't run then, but there is nothing to free, as the
    // document is null and the context not yet made.
    explicit TXPath(const std::string& aXml)
        : FDoc(xmlReadMemory(aXml.data(), static_cast<int>(aXml.size()), nullptr, nullptr, 0)) {
        if (FDoc == nullptr) throw std::runtime_error("not XML");
        FCtx = xmlXPathNewContext(FDoc);
        // XPath compares namespace addresses, not prefixes. These prefixes belong to the
        // expressions of the tests, and the message may use others for the same addresses.
        const char* ns[][2] = {
            {"soap", "http://schemas.xmlsoap.org/soap/envelope/"},
            {"wsu", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd"},
            {"wsse", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd"},
            {"ds", "http://www.w3.org/2000/09/xmldsig#"},
            {"ec", "http://www.w3.org/2001/10/xml-exc-c14n#"},
            {"eet", "http://fs.mfcr.cz/eet/schema/v3"},
        };
        for (auto& p : ns)
            xmlXPathRegisterNs(FCtx, BAD_CAST p[0], BAD_CAST p[1]);
    }
    // The context refers to the document, so it is freed first.
    ~TXPath() {
        xmlXPathFreeContext(FCtx);
        xmlFreeDoc(FDoc);
    }
    // Gives the text of the first match in document order. A missing node gives an empty text just
    // like an empty one, so where absence matters the tests use Count.
    std::string Str(const std::string& aExpr) {
        // BAD_CAST is a plain cast that applies to the result of c_str(); the temporary string
        // lives until the call has returned.
        xmlXPathObjectPtr o = xmlXPathEvalExpression(BAD_CAST("string(" + aExpr + ")").c_str(), FCtx);
        std::string out = o && o->stringval ? reinterpret_cast<const char*>(o->stringval) : "";
        xmlXPathFreeObject(o);
        return out;
    }
    int Count(const std::string& aExpr) {
        xmlXPathObjectPtr o = xmlXPathEvalExpression(BAD_CAST("count(" + aExpr + ")").c_str(), FCtx);
        // An expression that can't be evaluated gives -1, so it isn't mistaken for a count of
        // zero.
        int n = o ? static_cast<int>(o->floatval) : -1;
        xmlXPathFreeObject(o);
        return n;
    }

  private:
    xmlDocPtr FDoc;
    xmlXPathContextPtr FCtx;
};

// Fields left out here keep their defaults, and the layout test relies on that for its zero
// amounts. The dates are encoded without a zone; their offset appears only when they are written
// out, so tests set a TTimeZone first. The codes are fixed texts, not computed from the data.
Trzba SampleTrzba() {
    Trzba t;
    t.Hlavicka.uuid_zpravy = "2da635a5-d712-459d-9674-c12f335c39f7";
    t.Hlavicka.dat_odesl = EncodeDateTime({2016, 8, 19, 19, 6, 37, 0});
    t.Hlavicka.prvni_zaslani = false;
    t.Data.dic_popl = "CZ00000019";
    t.Data.id_provoz = 273;
    t.Data.id_pokl = "/5546/RO24";
    t.Data.porad_cis = "0/6460/ZQ42";
    t.Data.dat_trzby = EncodeDateTime({2016, 8, 5, 0, 30, 12, 0});
    t.Data.celk_trzba = 34113;
    t.Data.dan1 = -172.39L;
    t.Data.zakl_dan1 = -820.92L;
    t.KontrolniKody.pkp = "UEtQ";
    t.KontrolniKody.bkp = "9356D566-A3E48838-FB403790-D201244E-95DCBD92";
    return t;
}

} // namespace

// The same conversion is run under several zones. Prague gives +02:00 in August and +01:00 in
// January, so the offset must follow the date converted and not the day the test runs; Kolkata
// covers an offset with half an hour.
TEST(EETMessage, DateTimesCarryTheLocalOffsetOfThatMoment) {
    struct TCase {
        const char* Zone;
        TDateTimeParts When;
        const char* Text;
    } cases[] = {
        {"Europe/Prague", {2016, 8, 5, 0, 30, 12, 0}, "2016-08-05T00:30:12+02:00"}, // summer time
        {"Europe/Prague", {2019, 1, 10, 8, 0, 0, 0}, "2019-01-10T08:00:00+01:00"},
        {"UTC", {2024, 3, 1, 10, 0, 5, 0}, "2024-03-01T10:00:05+00:00"}, // never without an offset
        {"America/New_York", {2024, 1, 15, 23, 59, 59, 0}, "2024-01-15T23:59:59-05:00"},
        {"Asia/Kolkata", {2024, 6, 1, 12, 0, 0, 0}, "2024-06-01T12:00:00+05:30"},
    };
    for (const TCase& c : cases) {
        // The conversion gets no zone as an argument, so this object has to live until the text
        // has been made.
        TTimeZone zone(c.Zone);
        EXPECT_EQ(EETDateTimeToStr(EncodeDateTime(c.When)), c.Text) << c.Zone;
    }
}

// Halves go away from zero: 0.125 gives 0.13 and -0.005 gives -0.01. The double 1.005 is stored
// slightly below its decimal value and must still give 1.01, so simply rounding the stored value
// isn't enough. An amount that rounds to zero loses its minus sign, as -0.004 shows.
TEST(EETMessage, AmountsHaveTwoDecimalsAndAPoint) {
    struct TCase {
        long double Value;
        const char* Text;
    } cases[] = {
        {0, "0.00"},           {124, "124.00"},      {123.5L, "123.50"},
        {-172.39L, "-172.39"}, {9756.46, "9756.46"}, {0.125L, "0.13"},
        {1.005, "1.01"},       {-0.004L, "0.00"},    {21.0 / 121 * 100, "17.36"},
        {34113, "34113.00"},   {-0.005L, "-0.01"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(EETAmountToStr(c.Value), c.Text) << static_cast<double>(c.Value);
}

// Six fields are joined by "|" in a fixed order; VAT amounts and the sending time aren't among
// them. The Prague zone is needed because the date goes in with its offset: under UTC the text
// would end in +00:00 and the codes made from it would differ.
TEST(EETMessage, PlainTextOfTheCodesIsThePublishedOne) {
    TTimeZone zone("Europe/Prague");
    EXPECT_EQ(PKPPlainText(SampleTrzba().Data),
              "CZ00000019|273|/5546/RO24|0/6460/ZQ42|2016-08-05T00:30:12+02:00|34113.00");
}

TEST(EETMessage, RequestTemplateHasTheSignedLayout) {
    TTimeZone zone("UTC");
    TXPath x(BuildSignedRequestTemplate(SampleTrzba(), "Q0VSVA=="));
    EXPECT_EQ(x.Count("/soap:Envelope"), 1);
    EXPECT_EQ(x.Count("/soap:Envelope/*"), 2);
    // The namespace axis looks at the prefix itself, so here wsu must really be the name declared
    // for the Envelope, unlike in the other expressions.
    EXPECT_EQ(x.Count("/soap:Envelope/namespace::wsu"), 1);
    // Position and name are checked together: if the first child isn't the Header, the path finds
    // nothing and the checks built on it fail.
    const std::string sec = "/soap:Envelope/*[1][self::soap:Header]/wsse:Security";
    EXPECT_EQ(x.Str(sec + "/@soap:mustUnderstand"), "1");
    EXPECT_EQ(x.Count(sec + "/*"), 2);
    // The certificate text given to the builder must come out unchanged.
    EXPECT_EQ(x.Str(sec + "/*[1][self::wsse:BinarySecurityToken]"), "Q0VSVA==");
    EXPECT_EQ(x.Str(sec + "/wsse:BinarySecurityToken/@wsu:Id"), "id-TheCert");
    EXPECT_EQ(
        x.Str(sec + "/wsse:BinarySecurityToken/@EncodingType"),
        "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary");
    EXPECT_EQ(x.Str(sec + "/wsse:BinarySecurityToken/@ValueType"),
              "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509v3");
    const std::string sig = sec + "/*[2][self::ds:Signature]";
    EXPECT_EQ(x.Str(sig + "/@Id"), "id-TheSignature");
    const std::string si = sig + "/ds:SignedInfo";
    EXPECT_EQ(x.Str(si + "/ds:CanonicalizationMethod/@Algorithm"), "http://www.w3.org/2001/10/xml-exc-c14n#");
    EXPECT_EQ(x.Str(si + "/ds:CanonicalizationMethod/ec:InclusiveNamespaces/@PrefixList"), "soap");
    EXPECT_EQ(x.Str(si + "/ds:SignatureMethod/@Algorithm"),
              "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256");
    EXPECT_EQ(x.Count(si + "/ds:Reference"), 1);
    // The references must meet the ids: this one names the Body's wsu:Id checked below, and the
    // Reference in KeyInfo names the Id of the certificate token above.
    EXPECT_EQ(x.Str(si + "/ds:Reference/@URI"), "#id-TheBody");
    EXPECT_EQ(x.Count(si + "/ds:Reference/ds:Transforms/ds:Transform"), 1);
    EXPECT_EQ(x.Str(si + "/ds:Reference/ds:Transforms/ds:Transform/@Algorithm"),
              "http://www.w3.org/2001/10/xml-exc-c14n#");
    // Counted with a predicate because Str would give an empty text for a missing element too. The
    // list must be present and empty here, while the one for SignedInfo holds soap.
    EXPECT_EQ(x.Count(si + "/ds:Reference/ds:Transforms/ds:Transform/ec:InclusiveNamespaces[@PrefixList='']"),
              1);
    EXPECT_EQ(x.Str(si + "/ds:Reference/ds:DigestMethod/@Algorithm"),
              "http://www.w3.org/2001/04/xmlenc#sha256");
    // Only the presence of the digest and the signature value is checked, not what they contain.
    EXPECT_EQ(x.Count(si + "/ds:Reference/ds:DigestValue"), 1);
    EXPECT_EQ(x.Count(sig + "/ds:SignatureValue"), 1);
    EXPECT_EQ(x.Str(sig + "/ds:KeyInfo/@Id"), "TheKeyInfo");
    EXPECT_EQ(x.Str(sig + "/ds:KeyInfo/wsse:SecurityTokenReference/@wsu:Id"), "id-TheSecurityTokenReference");
    EXPECT_EQ(x.Str(sig + "/ds:KeyInfo/wsse:SecurityTokenReference/wsse:Reference/@URI"), "#id-TheCert");

    const std::string body = "/soap:Envelope/*[2][self::soap:Body]";
    EXPECT_EQ(x.Str(body + "/@wsu:Id"), "id-TheBody");
    EXPECT_EQ(x.Count(body + "/*"), 1);
    const std::string h = body + "/eet:Trzba/eet:Hlavicka";
    EXPECT_EQ(x.Str(h + "/@uuid_zpravy"), "2da635a5-d712-459d-9674-c12f335c39f7");
    EXPECT_EQ(x.Str(h + "/@dat_odesl"), "2016-08-19T19:06:37+00:00");
    EXPECT_EQ(x.Str(h + "/@prvni_zaslani"), "false");
    // The sample doesn't set overeni, so this shows that the default is written out and not left
    // away.
    EXPECT_EQ(x.Str(h + "/@overeni"), "false");
    const std::string d = body + "/eet:Trzba/eet:Data";
    EXPECT_EQ(x.Str(d + "/@dic_popl"), "CZ00000019");
    EXPECT_EQ(x.Str(d + "/@id_provoz"), "273");
    EXPECT_EQ(x.Str(d + "/@id_pokl"), "/5546/RO24");
    EXPECT_EQ(x.Str(d + "/@porad_cis"), "0/6460/ZQ42");
    EXPECT_EQ(x.Str(d + "/@dat_trzby"), "2016-08-05T00:30:12+00:00");
    EXPECT_EQ(x.Str(d + "/@celk_trzba"), "34113.00");
    EXPECT_EQ(x.Str(d + "/@dan1"), "-172.39");
    EXPECT_EQ(x.Str(d + "/@zakl_dan1"), "-820.92");
    // Amounts the sample leaves at zero are still written, as 0.00.
    for (const char* zero : {"zakl_nepodl_dph", "zakl_dan2", "dan2", "zakl_dan3", "dan3", "cest_sluz",
                             "pouzit_zboz1", "pouzit_zboz2", "pouzit_zboz3", "urceno_cerp_zuct", "cerp_zuct"})
        EXPECT_EQ(x.Str(d + "/@" + zero), "0.00") << zero;
    EXPECT_EQ(x.Str(d + "/@rezim"), "0");
    // An unset dic_poverujiciho is the opposite case: the attribute is left out entirely instead
    // of being written empty.
    EXPECT_EQ(x.Count(d + "/@dic_poverujiciho"), 0);
    // Guards against unexpected attributes: 8 filled ones, 11 zero amounts and rezim make 20.
    EXPECT_EQ(x.Count(d + "/@*"), 20);
    const std::string k = body + "/eet:Trzba/eet:KontrolniKody";
    EXPECT_EQ(x.Str(k + "/eet:pkp"), "UEtQ");
    EXPECT_EQ(x.Str(k + "/eet:pkp/@digest"), "SHA256");
    EXPECT_EQ(x.Str(k + "/eet:pkp/@cipher"), "RSA2048");
    EXPECT_EQ(x.Str(k + "/eet:pkp/@encoding"), "base64");
    EXPECT_EQ(x.Str(k + "/eet:bkp"), "9356D566-A3E48838-FB403790-D201244E-95DCBD92");
    EXPECT_EQ(x.Str(k + "/eet:bkp/@digest"), "SHA1");
    EXPECT_EQ(x.Str(k + "/eet:bkp/@encoding"), "base16");
}

// Parsing undoes the escaping, so the original text must come back. An unescaped & or < would
// already fail in the TXPath constructor, and a bare quote would end the attribute early. The
// empty certificate text doesn't matter here.
TEST(EETMessage, TextsAreEscapedInTheRequest) {
    Trzba t = SampleTrzba();
    t.Data.id_pokl = "A&B<\"C\">";
    TXPath x(BuildSignedRequestTemplate(t, ""));
    EXPECT_EQ(x.Str("//eet:Data/@id_pokl"), "A&B<\"C\">");
}

// Two recorded answers, one accepted and one refused. Exactly one of Potvrzeni and Chyba is filled
// in each, and the header carries dat_prij or dat_odmit to match, kept as text with its offset.
TEST(EETMessage, AnswersOfTheRealPlayground) {
    Odpoved ok = ParseOdpoved(ReadBinary(EETTestData("response_1.xml")));
    EXPECT_EQ(ok.Hlavicka.uuid_zpravy, "e0e80d09-1a19-45da-91d0-56121088ed49");
    EXPECT_EQ(ok.Hlavicka.bkp, "36FA2953-0E365CE7-5829441B-8CAFFB11-A89C7372");
    EXPECT_EQ(ok.Hlavicka.dat_prij, "2021-09-27T10:39:03+02:00");
    ASSERT_TRUE(ok.Potvrzeni.has_value());
    EXPECT_EQ(ok.Potvrzeni->fik, "19468188-f3a0-47a3-932a-46bcf8ef4041-fa");
    EXPECT_TRUE(ok.Potvrzeni->test);
    EXPECT_FALSE(ok.Chyba.has_value());
    EXPECT_TRUE(ok.Varovani.empty());

    Odpoved refused = ParseOdpoved(ReadBinary(EETTestData("response_2.xml")));
    EXPECT_FALSE(refused.Potvrzeni.has_value());
    ASSERT_TRUE(refused.Chyba.has_value());
    EXPECT_EQ(refused.Chyba->kod, -1);
    // The escaped bytes are the UTF-8 form of an en dash, so the text must arrive as UTF-8.
    EXPECT_EQ(refused.Chyba->Text,
              "Docasna technicka chyba zpracovani \xE2\x80\x93 odeslete prosim datovou zpravu pozdeji");
    EXPECT_EQ(refused.Hlavicka.dat_odmit, "2021-09-27T10:39:57+02:00");
}

// The answer here uses other prefixes than the request, with the EET namespace as the default one,
// so reading can't depend on prefixes. Warnings come in addition to a confirmation and keep their
// order.
TEST(EETMessage, WarningsAndFaultsInAnswers) {
    std::string warned =
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
        "<Odpoved xmlns=\"http://fs.mfcr.cz/eet/schema/v3\"><Hlavicka uuid_zpravy=\"u\" bkp=\"b\"/>"
        "<Potvrzeni fik=\"f\"/><Varovani kod_varov=\"1\">DIC neodpovida</Varovani>"
        "<Varovani kod_varov=\"5\">Datum trzby</Varovani></Odpoved></s:Body></s:Envelope>";
    Odpoved o = ParseOdpoved(warned);
    // ASSERT, because the next lines index into the vector.
    ASSERT_EQ(o.Varovani.size(), 2u);
    EXPECT_EQ(o.Varovani[0].kod_varov, 1);
    EXPECT_EQ(o.Varovani[1].Text, "Datum trzby");
    // The Potvrzeni element has no test attribute, and that reads as false.
    EXPECT_FALSE(o.Potvrzeni->test);

    std::string fault = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>"
                        "<faultcode>s:Client</faultcode><faultstring>Neplatny podpis</faultstring></s:Fault>"
                        "</s:Body></s:Envelope>";
    // A SOAP fault has no Odpoved to return, so it is thrown with the faultstring as its message.
    // try is used instead of EXPECT_THROW to compare that message.
    try {
        ParseOdpoved(fault);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Neplatny podpis");
    }
    // Well-formed XML without an answer in it, and below it text that isn't XML at all: both end
    // in the same exception type, not in an empty Odpoved.
    EXPECT_THROW(ParseOdpoved("<a/>"), std::runtime_error);
    EXPECT_THROW(ParseOdpoved("nonsense"), std::runtime_error);
}
