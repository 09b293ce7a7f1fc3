/*
 * Writes the signed-layout SOAP request as a libxml2 tree and reads the service's answer back into
 * plain structures. EETDateTimeToStr and EETAmountToStr give the text of times and amounts both to
 * PKPPlainText and to the message attributes, so the signed text and the sent data agree. The
 * request leaves here with empty digest and signature values, joined to its body and certificate
 * by Id attributes that the signing step relies on. In the other direction ParseOdpoved finds
 * elements by namespace and raises when there is no answer element.
 */
#include "eet/EETMessage.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <stdexcept>

namespace {

// These URIs are identifiers compared character by character, not addresses to load; one changed
// character names another namespace or algorithm.
const xmlChar* const SoapEnvelopeNs = BAD_CAST "http://schemas.xmlsoap.org/soap/envelope/";
const xmlChar* const WsuNs =
    BAD_CAST "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
const xmlChar* const WsseSecextNs =
    BAD_CAST "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
const xmlChar* const DsNs = BAD_CAST "http://www.w3.org/2000/09/xmldsig#";
const xmlChar* const ExcC14n = BAD_CAST "http://www.w3.org/2001/10/xml-exc-c14n#";
const xmlChar* const RsaSha256 = BAD_CAST "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
const xmlChar* const Sha256 = BAD_CAST "http://www.w3.org/2001/04/xmlenc#sha256";
const xmlChar* const Base64Binary =
    BAD_CAST "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary";
const xmlChar* const X509v3 =
    BAD_CAST "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509v3";

// Freeing the document frees every node attached to it, so the raw xmlNode pointers below are
// borrowed and must not be freed or outlive it.
struct XmlDocFree {
    void operator()(xmlDoc* p) const { xmlFreeDoc(p); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

// Takes raw text; markup characters are escaped when the document is written out. xmlNewProp does
// not look for an existing attribute, so set each name once per node.
void SetProp(xmlNode* aNode, const char* aName, const std::string& aValue) {
    xmlNewProp(aNode, BAD_CAST aName, BAD_CAST aValue.c_str());
}

const char* BoolText(bool a) {
    return a ? "true" : "false";
}

// An ec:InclusiveNamespaces child with the given prefix list.
void AddInclusiveNamespaces(xmlNode* aParent, const char* aPrefixList) {
    // The node comes first because xmlNewNs declares the prefix on an existing node. Until
    // xmlSetNs runs, the child carries its parent's namespace.
    xmlNode* node = xmlNewChild(aParent, nullptr, BAD_CAST "InclusiveNamespaces", nullptr);
    xmlSetNs(node, xmlNewNs(node, ExcC14n, BAD_CAST "ec"));
    SetProp(node, "PrefixList", aPrefixList);
}

// Compares the namespace URI and not the prefix, so an answer may use any prefix or a default
// namespace. An element without a namespace does not match.
bool IsElement(const xmlNode* aNode, const char* aName, const xmlChar* aNs) {
    return aNode->type == XML_ELEMENT_NODE && xmlStrEqual(aNode->name, BAD_CAST aName) &&
           aNode->ns != nullptr && xmlStrEqual(aNode->ns->href, aNs);
}

// Searches aNode, its later siblings and all their descendants depth first, and returns the first
// match in document order, or null.
xmlNode* FindElement(xmlNode* aNode, const char* aName, const xmlChar* aNs) {
    for (xmlNode* n = aNode; n != nullptr; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (IsElement(n, aName, aNs)) return n;
        if (xmlNode* found = FindElement(n->children, aName, aNs)) return found;
    }
    return nullptr;
}

// A missing attribute and an empty one both give "". libxml2 hands out a copy that must go back
// through xmlFree.
std::string Attr(xmlNode* aNode, const char* aName) {
    xmlChar* value = xmlGetProp(aNode, BAD_CAST aName);
    if (value == nullptr) return "";
    std::string out(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return out;
}

// Joins the text of the element and all its descendants, with white space kept as received.
std::string Content(xmlNode* aNode) {
    xmlChar* value = xmlNodeGetContent(aNode);
    if (value == nullptr) return "";
    std::string out(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return out;
}

// Missing or non-numeric text gives 0 and "12x" gives 12. A "-1" stays -1, the code for which
// SendSale sets no error text.
int IntAttr(xmlNode* aNode, const char* aName) {
    std::string text = Attr(aNode, aName);
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

} // namespace

std::string EETDateTimeToStr(TDateTime aValue) {
    TDateTimeParts p = DecodeDateTime(aValue);
    long offset = 0;
    LocalMoment(p, &offset);  // the offset in force at that local time
    // The sign is taken out first, otherwise the division would put a minus into both fields. An
    // offset of -12600 seconds becomes '-', 12600 / 3600 = 3 and 1800 / 60 = 30, giving "-03:30".
    char sign = offset < 0 ? '-' : '+';
    offset = std::labs(offset);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", p.Year, p.Month, p.Day,
                  p.Hour, p.Minute, p.Second, sign, offset / 3600, offset % 3600 / 60);
    return buf;
}

// Works on the absolute value in hundredths: -172.385 scales to 17238.5, the half adds one to
// 17238, and 17239 prints as "-172.39". A double holding 1.005 is slightly less than that, yet the
// tolerance still brings it to "1.01".
std::string EETAmountToStr(long double aValue) {
    bool negative = aValue < 0;
    long double scaled = std::fabs(aValue) * 100.0L;
    long double whole = std::floor(scaled);
    // Halves go away from zero; the tolerance absorbs the binary error of decimal amounts.
    long long cents = static_cast<long long>(whole) + (scaled - whole >= 0.5L - 1e-9L ? 1 : 0);
    char buf[64];
    // The minus is left out when the amount rounds to nothing, so -0.001 gives "0.00". The padded
    // remainder makes 5 cents "0.05".
    std::snprintf(buf, sizeof buf, "%s%lld.%02lld", negative && cents != 0 ? "-" : "", cents / 100,
                  cents % 100);
    return buf;
}

// Field order, separators and number forms are all part of what is signed. Any change here must
// match the attributes written by BuildSignedRequestTemplate; a total of 172 ends the text with
// "|172.00" and appears there as celk_trzba="172.00".
std::string PKPPlainText(const TEETData& aData) {
    return aData.dic_popl + "|" + std::to_string(aData.id_provoz) + "|" + aData.id_pokl + "|" +
           aData.porad_cis + "|" + EETDateTimeToStr(aData.dat_trzby) + "|" + EETAmountToStr(aData.celk_trzba);
}

// Nodes are appended in document order, so the order of the calls is the order of the elements.
// The codes must already be in aTrzba, because they lie inside the body whose digest the signature
// will cover.
std::string BuildSignedRequestTemplate(const Trzba& aTrzba, const std::string& aCertificateBase64) {
    XmlDocPtr doc(xmlNewDoc(BAD_CAST "1.0"));
    xmlNode* envelope = xmlNewNode(nullptr, BAD_CAST "Envelope");
    xmlNs* soap = xmlNewNs(envelope, SoapEnvelopeNs, BAD_CAST "soap");
    xmlSetNs(envelope, soap);
    // Declared on the envelope because both the certificate token in the header and the body carry
    // a wsu:Id.
    xmlNs* wsu = xmlNewNs(envelope, WsuNs, BAD_CAST "wsu");
    xmlDocSetRootElement(doc.get(), envelope);

    // The header as the SOAP client writes it, holding the security header.
    xmlNode* header = xmlNewChild(envelope, nullptr, BAD_CAST "Header", nullptr);
    // A second prefix for the same URI as "soap": the header stays in the envelope's namespace,
    // and mustUnderstand below uses this prefix.
    xmlNs* soapEnv = xmlNewNs(header, SoapEnvelopeNs, BAD_CAST "SOAP-ENV");
    xmlSetNs(header, soapEnv);
    xmlNode* security = xmlNewChild(header, nullptr, BAD_CAST "Security", nullptr);
    xmlNs* wsse = xmlNewNs(security, WsseSecextNs, BAD_CAST "wsse");
    xmlSetNs(security, wsse);
    xmlNewNsProp(security, soapEnv, BAD_CAST "mustUnderstand", BAD_CAST "1");

    // xmlNewTextChild escapes its content, whereas xmlNewChild would read an ampersand in it as
    // the start of an entity.
    xmlNode* token =
        xmlNewTextChild(security, wsse, BAD_CAST "BinarySecurityToken", BAD_CAST aCertificateBase64.c_str());
    xmlNewProp(token, BAD_CAST "EncodingType", Base64Binary);
    xmlNewProp(token, BAD_CAST "ValueType", X509v3);
    // The reference in KeyInfo points to this Id as "#id-TheCert"; change both together.
    xmlNewNsProp(token, wsu, BAD_CAST "Id", BAD_CAST "id-TheCert");

    xmlNode* signature = xmlNewChild(security, nullptr, BAD_CAST "Signature", nullptr);
    xmlNs* ds = xmlNewNs(signature, DsNs, BAD_CAST "ds");
    xmlSetNs(signature, ds);
    SetProp(signature, "Id", "id-TheSignature");
    // The signature value is computed over this element alone; the body is protected through its
    // digest held in here.
    xmlNode* signedInfo = xmlNewChild(signature, ds, BAD_CAST "SignedInfo", nullptr);
    xmlNode* c14n = xmlNewChild(signedInfo, ds, BAD_CAST "CanonicalizationMethod", nullptr);
    xmlNewProp(c14n, BAD_CAST "Algorithm", ExcC14n);
    // Exclusive canonicalization leaves out prefixes an element does not visibly use. Listing
    // "soap" keeps its declaration in the canonical SignedInfo, so removing it changes the signed
    // bytes.
    AddInclusiveNamespaces(c14n, "soap");
    xmlNode* method = xmlNewChild(signedInfo, ds, BAD_CAST "SignatureMethod", nullptr);
    xmlNewProp(method, BAD_CAST "Algorithm", RsaSha256);
    xmlNode* reference = xmlNewChild(signedInfo, ds, BAD_CAST "Reference", nullptr);
    // Must equal the wsu:Id given to the body below, or the digest has no element to cover.
    SetProp(reference, "URI", "#id-TheBody");
    xmlNode* transforms = xmlNewChild(reference, ds, BAD_CAST "Transforms", nullptr);
    xmlNode* transform = xmlNewChild(transforms, ds, BAD_CAST "Transform", nullptr);
    xmlNewProp(transform, BAD_CAST "Algorithm", ExcC14n);
    AddInclusiveNamespaces(transform, "");
    xmlNode* digestMethod = xmlNewChild(reference, ds, BAD_CAST "DigestMethod", nullptr);
    xmlNewProp(digestMethod, BAD_CAST "Algorithm", Sha256);
    // Left empty, like SignatureValue. The digest has to be filled in first, since the signature
    // covers SignedInfo with the digest inside it.
    xmlNewChild(reference, ds, BAD_CAST "DigestValue", nullptr);
    xmlNewChild(signature, ds, BAD_CAST "SignatureValue", nullptr);
    xmlNode* keyInfo = xmlNewChild(signature, ds, BAD_CAST "KeyInfo", nullptr);
    SetProp(keyInfo, "Id", "TheKeyInfo");
    xmlNode* tokenReference = xmlNewChild(keyInfo, wsse, BAD_CAST "SecurityTokenReference", nullptr);
    xmlNewNsProp(tokenReference, wsu, BAD_CAST "Id", BAD_CAST "id-TheSecurityTokenReference");
    xmlNode* tokenRef = xmlNewChild(tokenReference, wsse, BAD_CAST "Reference", nullptr);
    SetProp(tokenRef, "URI", "#id-TheCert");
    xmlNewProp(tokenRef, BAD_CAST "ValueType", X509v3);

    xmlNode* body = xmlNewChild(envelope, soap, BAD_CAST "Body", nullptr);
    xmlNewNsProp(body, wsu, BAD_CAST "Id", BAD_CAST "id-TheBody");
    xmlNode* trzba = xmlNewChild(body, nullptr, BAD_CAST "Trzba", nullptr);
    // A null prefix makes this the default namespace, so the message elements are written without
    // a prefix. The children still get it passed explicitly.
    xmlNs* eet = xmlNewNs(trzba, BAD_CAST EETSchemaNs, nullptr);
    xmlSetNs(trzba, eet);

    const TEETHlavicka& h = aTrzba.Hlavicka;
    xmlNode* hlavicka = xmlNewChild(trzba, eet, BAD_CAST "Hlavicka", nullptr);
    SetProp(hlavicka, "uuid_zpravy", h.uuid_zpravy);
    SetProp(hlavicka, "dat_odesl", EETDateTimeToStr(h.dat_odesl));
    SetProp(hlavicka, "prvni_zaslani", BoolText(h.prvni_zaslani));
    SetProp(hlavicka, "overeni", BoolText(h.overeni));

    const TEETData& d = aTrzba.Data;
    xmlNode* data = xmlNewChild(trzba, eet, BAD_CAST "Data", nullptr);
    // Six of these attributes repeat the fields of PKPPlainText and must keep the same text forms.
    SetProp(data, "dic_popl", d.dic_popl);
    SetProp(data, "id_provoz", std::to_string(d.id_provoz));
    SetProp(data, "id_pokl", d.id_pokl);
    SetProp(data, "porad_cis", d.porad_cis);
    SetProp(data, "dat_trzby", EETDateTimeToStr(d.dat_trzby));
    SetProp(data, "celk_trzba", EETAmountToStr(d.celk_trzba));
    SetProp(data, "zakl_nepodl_dph", EETAmountToStr(d.zakl_nepodl_dph));
    SetProp(data, "zakl_dan1", EETAmountToStr(d.zakl_dan1));
    SetProp(data, "dan1", EETAmountToStr(d.dan1));
    SetProp(data, "zakl_dan2", EETAmountToStr(d.zakl_dan2));
    SetProp(data, "dan2", EETAmountToStr(d.dan2));
    SetProp(data, "zakl_dan3", EETAmountToStr(d.zakl_dan3));
    SetProp(data, "dan3", EETAmountToStr(d.dan3));
    SetProp(data, "cest_sluz", EETAmountToStr(d.cest_sluz));
    SetProp(data, "pouzit_zboz1", EETAmountToStr(d.pouzit_zboz1));
    SetProp(data, "pouzit_zboz2", EETAmountToStr(d.pouzit_zboz2));
    SetProp(data, "pouzit_zboz3", EETAmountToStr(d.pouzit_zboz3));
    SetProp(data, "urceno_cerp_zuct", EETAmountToStr(d.urceno_cerp_zuct));
    SetProp(data, "cerp_zuct", EETAmountToStr(d.cerp_zuct));
    SetProp(data, "rezim", std::to_string(d.rezim));

    xmlNode* codes = xmlNewChild(trzba, eet, BAD_CAST "KontrolniKody", nullptr);
    xmlNode* pkp = xmlNewTextChild(codes, eet, BAD_CAST "pkp", BAD_CAST aTrzba.KontrolniKody.pkp.c_str());
    // These attributes state how the codes were made; they are fixed text and must change together
    // with the computation of the codes.
    SetProp(pkp, "digest", "SHA256");
    SetProp(pkp, "cipher", "RSA2048");
    SetProp(pkp, "encoding", "base64");
    xmlNode* bkp = xmlNewTextChild(codes, eet, BAD_CAST "bkp", BAD_CAST aTrzba.KontrolniKody.bkp.c_str());
    SetProp(bkp, "digest", "SHA1");
    SetProp(bkp, "encoding", "base16");

    xmlChar* buffer = nullptr;
    int size = 0;
    // Written without indentation. White space added later inside the body or SignedInfo would
    // change the digest or the signed bytes.
    xmlDocDumpMemoryEnc(doc.get(), &buffer, &size, "UTF-8");
    std::string out(reinterpret_cast<const char*>(buffer), static_cast<size_t>(size));
    xmlFree(buffer);
    return out;
}

// Searches from the root, so the answer is found inside its SOAP envelope. It only reads: the
// signature is not checked here, and SendSale asks ValidResponse for that.
Odpoved ParseOdpoved(const std::string& aXml) {
    // Parser messages are silenced because failure shows as a null document; empty or malformed
    // text ends in the exception below. NONET keeps the parser from loading anything over the
    // network.
    XmlDocPtr doc(xmlReadMemory(aXml.data(), static_cast<int>(aXml.size()), nullptr, nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (root == nullptr) throw std::runtime_error("Odpověď EET není XML");
    const xmlChar* eetNs = BAD_CAST EETSchemaNs;
    xmlNode* odpoved = FindElement(root, "Odpoved", eetNs);
    if (odpoved == nullptr) {
        if (xmlNode* fault = FindElement(root, "Fault", SoapEnvelopeNs)) {
            // The faultstring of SOAP 1.1 has no namespace, so only its name is compared. Its text
            // becomes the exception's message, and a fault without one gives "SOAP Fault".
            for (xmlNode* n = fault->children; n != nullptr; n = n->next)
                if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST "faultstring"))
                    throw std::runtime_error(Content(n));
            throw std::runtime_error("SOAP Fault");
        }
        throw std::runtime_error("Odpověď EET neobsahuje Odpoved");
    }
    Odpoved answer;
    // Looks at direct children only, in any order, and skips unknown ones. A repeated Potvrzeni or
    // Chyba replaces the earlier one, while warnings add up.
    for (xmlNode* n = odpoved->children; n != nullptr; n = n->next) {
        if (IsElement(n, "Hlavicka", eetNs)) {
            answer.Hlavicka.uuid_zpravy = Attr(n, "uuid_zpravy");
            answer.Hlavicka.bkp = Attr(n, "bkp");
            answer.Hlavicka.dat_prij = Attr(n, "dat_prij");
            answer.Hlavicka.dat_odmit = Attr(n, "dat_odmit");
        } else if (IsElement(n, "Potvrzeni", eetNs)) {
            // The optional is set by the element's mere presence, even with an empty fik, so
            // callers must check the fik as well. Only the exact text "true" marks a test; "1" or
            // a missing attribute reads as false.
            answer.Potvrzeni = TEETPotvrzeni{Attr(n, "fik"), Attr(n, "test") == "true"};
        } else if (IsElement(n, "Chyba", eetNs)) {
            answer.Chyba = TEETChyba{IntAttr(n, "kod"), Attr(n, "test") == "true", Content(n)};
        } else if (IsElement(n, "Varovani", eetNs)) {
            answer.Varovani.push_back(TEETVarovani{IntAttr(n, "kod_varov"), Content(n)});
        }
    }
    return answer;
}
