#include "support/EETTestKit.h"

#include "eet/EETSigner.h"

#include <httplib.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <xmlsec/crypto.h>
#include <xmlsec/keys.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmltree.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>

namespace {

const char* const SoapNs = "http://schemas.xmlsoap.org/soap/envelope/";
const char* const WsseNs =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";

// Takes ownership of aBio and frees it. The data pointer leads into the BIO's own buffer, so the
// text is copied out first.
std::string BioText(BIO* aBio) {
    char* data = nullptr;
    long len = BIO_get_mem_data(aBio, &data);
    std::string out(data, static_cast<size_t>(len));
    BIO_free(aBio);
    return out;
}

// The context names both certificates because some values are derived from them: "hash" from the
// subject's public key, "keyid" from the issuer's key identifier. For a self-signed certificate
// both are the same object.
void AddExt(X509* aCert, X509* aIssuer, int aNid, const char* aValue) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, aIssuer, aCert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, aNid, aValue);
    if (ext == nullptr) throw std::runtime_error("extension");
    X509_add_ext(aCert, ext, -1);
    // X509_add_ext stores a copy, so the local extension is still ours to free.
    X509_EXTENSION_free(ext);
}

// Without aIssuer the certificate names itself as issuer and is signed with its own key. The order
// of steps matters: the subject name and public key must be set before the issuer name and the
// extensions that are derived from them, and the signature comes last because it covers all of
// them.
TTestIdentity MakeIdentity(const std::string& aCommonName, int aBits, const TTestIdentity* aIssuer, bool aCA,
                           const std::string& aIpSan) {
    TTestIdentity id;
    // Bits 0: an EC P-256 key, quick to make, for certificates that need no RSA.
    id.Key.reset(aBits == 0 ? EVP_EC_gen("P-256") : EVP_RSA_gen(static_cast<unsigned>(aBits)), EVP_PKEY_free);
    id.Cert.reset(X509_new(), X509_free);
    X509* x = id.Cert.get();
    // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(x, 2);
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit lets the serial fit eight bytes as a positive DER integer without a
    // leading zero byte: a first byte of 0xC5 becomes 0x45.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x));
    BN_free(bn);
    // Both times are offsets in seconds from now. Starting an hour back keeps the certificate
    // valid for a checker whose clock is a little behind.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 365L * 24 * 3600);
    X509_set_pubkey(x, id.Key.get());
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(aCommonName.c_str()), -1, -1, 0);
    X509* issuerCert = aIssuer != nullptr ? aIssuer->Cert.get() : x;
    X509_set_issuer_name(x, X509_get_subject_name(issuerCert));
    AddExt(x, issuerCert, NID_subject_key_identifier, "hash");
    if (aCA) {
        AddExt(x, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        AddExt(x, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExt(x, issuerCert, NID_basic_constraints, "CA:FALSE");
        // "keyid" copies the issuer's subject key identifier, which every identity made here has
        // from the "hash" extension above.
        if (aIssuer != nullptr) AddExt(x, issuerCert, NID_authority_key_identifier, "keyid");
    }
    if (!aIpSan.empty()) AddExt(x, issuerCert, NID_subject_alt_name, ("IP:" + aIpSan).c_str());
    EVP_PKEY* signingKey = aIssuer != nullptr ? aIssuer->Key.get() : id.Key.get();
    // X509_sign returns the size of the signature, so zero or less means failure. Nothing in the
    // certificate may change after this.
    if (X509_sign(x, signingKey, EVP_sha256()) <= 0) throw std::runtime_error("X509_sign");
    return id;
}

struct DocFree {
    void operator()(xmlDoc* p) const { xmlFreeDoc(p); }
};

// The xmlsec key data takes over one reference to aKey; the extra reference taken first leaves the
// caller's own intact. The returned key belongs to the caller, and both callers hand it to a
// signature context that frees it.
xmlSecKeyPtr KeyFromPkey(EVP_PKEY* aKey) {
    EVP_PKEY_up_ref(aKey);
    xmlSecKeyDataPtr data = xmlSecOpenSSLEvpKeyAdopt(aKey);
    xmlSecKeyPtr key = xmlSecKeyCreate();
    xmlSecKeySetValue(key, data);
    return key;
}

// A node without content gives an empty string; the libxml2 buffer is freed here.
std::string NodeText(xmlNode* aNode) {
    xmlChar* c = xmlNodeGetContent(aNode);
    std::string out = c != nullptr ? reinterpret_cast<const char*>(c) : "";
    xmlFree(c);
    return out;
}

// With no DTD, libxml2 does not know that the Id attribute identifies its element, and a reference
// such as "#Body-1" would find nothing. This enters the value in the document's ID table and also
// hands it out if aValue is given. When the node has no Id, aValue is left as it was.
void RegisterIdAttr(xmlDoc* aDoc, xmlNode* aNode, std::string* aValue) {
    xmlAttr* attr = xmlHasProp(aNode, BAD_CAST "Id");
    if (attr == nullptr) return;
    xmlChar* value = xmlNodeListGetString(aDoc, attr->children, 1);
    if (aValue != nullptr) *aValue = reinterpret_cast<const char*>(value);
    xmlAddID(nullptr, aDoc, value, attr);
    xmlFree(value);
}

} // namespace

std::string EETTestData(const std::string& aRelative) {
    return std::string(QUELMAR_EET_TESTDATA) + "/" + aRelative;
}

std::string ReadBinary(const std::string& aPath) {
    std::ifstream in(aPath, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + aPath);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBinary(const std::string& aPath, const std::string& aBytes) {
    std::ofstream out(aPath, std::ios::binary | std::ios::trunc);
    out << aBytes;
}

// Whitespace goes first, since EVP_DecodeBlock refuses it inside the text. That function also
// counts padding as decoded zero bytes, so they are cut off by the number of trailing "=" signs:
// "TQ==" decodes to 3 bytes, pad is 2, and the single byte "M" remains. Text that cannot be
// decoded gives an empty string.
std::string Base64Decode(const std::string& aText) {
    std::string clean;
    for (char c : aText)
        if (!std::isspace(static_cast<unsigned char>(c))) clean += c;
    std::string out(clean.size(), '\0');
    int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
    if (n < 0) return "";
    size_t pad = 0;
    if (!clean.empty() && clean.back() == '=')
        pad = clean.size() > 1 && clean[clean.size() - 2] == '=' ? 2 : 1;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

std::string FirstMatch(const std::string& aText, const std::string& aPattern) {
    std::smatch m;
    if (std::regex_search(aText, m, std::regex(aPattern))) return m[1];
    return "";
}

// Works on the text with a regular expression, not an XML parser: the prefix is optional, \b stops
// a longer name from matching, and [^>]* keeps the search inside the one tag. The value must stand
// in double quotes, and entities in it are returned undecoded.
std::string XmlAttr(const std::string& aXml, const std::string& aElement, const std::string& aAttr) {
    return FirstMatch(aXml, "<(?:\\w+:)?" + aElement + "\\b[^>]*\\s" + aAttr + "=\"([^\"]*)\"");
}

// Reads only up to the next "<", so an element with children gives just the text before the first
// child.
std::string XmlText(const std::string& aXml, const std::string& aElement) {
    return FirstMatch(aXml, "<(?:\\w+:)?" + aElement + "\\b[^>]*>([^<]*)<");
}

// TZ belongs to the whole process, so two of these must end in the reverse order of their making.
// The old value is copied because setenv may replace the memory getenv points to; tzset makes the
// C library read the new zone.
TTimeZone::TTimeZone(const char* aZone) {
    if (const char* old = std::getenv("TZ")) {
        FOld = old;
        FHadOld = true;
    }
    setenv("TZ", aZone, 1);
    tzset();
}

// FHadOld tells a variable that was unset from one that was set but empty, so each goes back to
// its former state.
TTimeZone::~TTimeZone() {
    if (FHadOld)
        setenv("TZ", FOld.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// With a null pointer passed in, i2d_X509 allocates the buffer itself, and it must be freed with
// OPENSSL_free.
std::string TTestIdentity::CertDer() const {
    unsigned char* der = nullptr;
    int len = i2d_X509(Cert.get(), &der);
    std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(len));
    OPENSSL_free(der);
    return out;
}

std::string TTestIdentity::CertPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, Cert.get());
    return BioText(bio);
}

// No cipher and no password are passed, so the key is written unencrypted.
std::string TTestIdentity::KeyPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, Key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    return BioText(bio);
}

std::string TTestIdentity::Pkcs12(const std::string& aPassword, const std::vector<X509*>& aChain) const {
    STACK_OF(X509)* chain = sk_X509_new_null();
    for (X509* c : aChain)
        sk_X509_push(chain, c);
    PKCS12* p12 = PKCS12_create(aPassword.c_str(), "test", Key.get(), Cert.get(), chain, 0, 0, 0, 0, 0);
    // Frees the stack but not the certificates in it, which still belong to the caller of aChain.
    sk_X509_free(chain);
    if (p12 == nullptr) throw std::runtime_error("PKCS12_create");
    BIO* bio = BIO_new(BIO_s_mem());
    i2d_PKCS12_bio(bio, p12);
    PKCS12_free(p12);
    return BioText(bio);
}

TTestIdentity MakeTestCA(const std::string& aCommonName, int aBits) {
    return MakeIdentity(aCommonName, aBits, nullptr, true, "");
}

TTestIdentity IssueCert(const TTestIdentity& aIssuer, const std::string& aCommonName, int aBits,
                        const std::string& aIpSan) {
    return MakeIdentity(aCommonName, aBits, &aIssuer, false, aIpSan);
}

TTestIdentity MakeSelfSigned(const std::string& aCommonName, int aBits) {
    return MakeIdentity(aCommonName, aBits, nullptr, false, "");
}

// Finds the Body, Signature and token, checks that the Reference names the Body, and then verifies
// with the public key of the token's certificate. XML that cannot be parsed, a missing part or an
// undecodable certificate gives false and no exception. The certificate's issuer and validity are
// not looked at: the result speaks only of the signature.
bool VerifyRequestWithTokenCert(const std::string& aXml) {
    EnsureXmlSecInitialized();
    std::unique_ptr<xmlDoc, DocFree> doc(
        xmlReadMemory(aXml.data(), static_cast<int>(aXml.size()), nullptr, nullptr, XML_PARSE_NONET));
    xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (root == nullptr) return false;
    xmlNode* body = xmlSecFindNode(root, BAD_CAST "Body", BAD_CAST SoapNs);
    xmlNode* signature = xmlSecFindNode(root, xmlSecNodeSignature, xmlSecDSigNs);
    xmlNode* token = xmlSecFindNode(root, BAD_CAST "BinarySecurityToken", BAD_CAST WsseNs);
    if (body == nullptr || signature == nullptr || token == nullptr) return false;
    std::string bodyId;
    // Must come before the verification, which looks the Reference up in the document's ID table.
    RegisterIdAttr(doc.get(), body, &bodyId);
    xmlNode* reference = xmlSecFindNode(signature, xmlSecNodeReference, xmlSecDSigNs);
    if (reference == nullptr || bodyId.empty()) return false;
    xmlChar* uri = xmlGetProp(reference, BAD_CAST "URI");
    // For a Body with the Id "Body-1" the URI has to be exactly "#Body-1". Otherwise a signature
    // over some other element would count as one over the Body.
    bool pointsAtBody = uri != nullptr && std::string(reinterpret_cast<const char*>(uri)) == "#" + bodyId;
    xmlFree(uri);
    if (!pointsAtBody) return false;

    std::string der = Base64Decode(NodeText(token));
    // d2i_X509 moves the pointer it is given past what it has read, hence a separate variable.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())),
                                                     X509_free);
    if (!cert) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(X509_get_pubkey(cert.get()), EVP_PKEY_free);
    xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(nullptr);
    // A key set beforehand makes xmlsec use it and not search KeyInfo for one. The context owns it
    // from here and frees it when destroyed.
    ctx->signKey = KeyFromPkey(pkey.get());
    // A return of 0 says only that the check could be carried out; the status says whether the
    // signature matched. Both are needed.
    bool ok = xmlSecDSigCtxVerify(ctx, signature) == 0 && ctx->status == xmlSecDSigStatusSucceeded;
    xmlSecDSigCtxDestroy(ctx);
    return ok;
}

// ---------------------------------------------------------------------------------------------

namespace {

// Identities are costly to make; one set serves every stand-in of the process.
struct TStandInIdentities {
    TTestIdentity CA, Server, AnswerSigner;
};

// The static is filled once, even when several threads come first together. The CA and the TLS
// server use quick EC keys, while the answer signer keeps the default 2048-bit RSA key, because
// the template in Handle names rsa-sha256.
const TStandInIdentities& Identities() {
    static const TStandInIdentities ids = [] {
        TStandInIdentities i;
        i.CA = MakeTestCA("Quelmar Test EET CA", 0);
        i.Server = IssueCert(i.CA, "127.0.0.1", 0, "127.0.0.1");
        i.AnswerSigner = IssueCert(i.CA, "Elektronicka evidence trzeb - test");
        return i;
    }();
    return ids;
}

// Bears the same common name as the regular answer signer but is self-signed, so a client can tell
// the two apart by the chain to the CA and not by the name.
const TTestIdentity& Untrusted() {
    static const TTestIdentity id = MakeSelfSigned("Elektronicka evidence trzeb - test", 2048);
    return id;
}

std::string NowText() {
    std::time_t t = std::time(nullptr);
    struct tm tm = {};
    localtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S%z", &tm);
    std::string s = buf;
    // strftime writes the offset as "+0100", while the XML date format wants "+01:00"; the colon
    // goes in two characters before the end.
    s.insert(s.size() - 2, ":");
    return s;
}

// Goes through the input once, character by character, so the "&" of an entity it has just written
// is not escaped again.
std::string Escape(const std::string& aText) {
    std::string out;
    for (char c : aText) {
        if (c == '<')
            out += "&lt;";
        else if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

} // namespace

// Returns only when the server is accepting connections, so a test can use URL() at once.
TEETStandIn::TEETStandIn() {
    const TStandInIdentities& ids = Identities();
    FCA = ids.CA;
    FServer = ids.Server;
    FAnswerSigner = ids.AnswerSigner;
    FCAFile = "eet-standin-ca-" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".pem";
    WriteBinary(FCAFile, FCA.CertPem());

    FServerImpl = std::make_unique<httplib::SSLServer>(FServer.Cert.get(), FServer.Key.get());
    // The handler runs on the server's own threads, so several calls of Handle can overlap.
    FServerImpl->Post("/eet/services/EETServiceSOAP/v3",
                      [this](const httplib::Request& req, httplib::Response& res) {
                          int status = 200;
                          std::string answer = Handle(req.body, req.get_header_value("SOAPAction"), status);
                          res.status = status;
                          res.set_content(answer, "text/xml; charset=utf-8");
                      });
    // Binding happens here and not in the thread, so the port is known, and a failure can be
    // thrown, before the thread exists.
    FPort = FServerImpl->bind_to_any_port("127.0.0.1");
    if (FPort <= 0) throw std::runtime_error("stand-in cannot bind");
    FThread = std::thread([this] { FServerImpl->listen_after_bind(); });
    while (!FServerImpl->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Handlers waiting in Handle are woken before the server is stopped; otherwise a held request
// would keep the listening thread from ending and the join would hang. The flag is set under the
// mutex so that a handler about to wait cannot miss it.
TEETStandIn::~TEETStandIn() {
    {
        std::lock_guard lock(FMutex);
        FStopped = true;
    }
    FStopping.notify_all();
    FServerImpl->stop();
    if (FThread.joinable()) FThread.join();
    std::remove(FCAFile.c_str());
}

// The path repeats the one registered in the constructor; the two must change together.
std::string TEETStandIn::URL() const {
    return "https://127.0.0.1:" + std::to_string(FPort) + "/eet/services/EETServiceSOAP/v3";
}

void TEETStandIn::SetAnswer(const TEETStandInAnswer& aAnswer) {
    // The untrusted signer's RSA key takes seconds to make under the sanitizers: it is made here,
    // not while a client waits for the answer within its receive time-out.
    if (aAnswer.SignUntrusted) Untrusted();
    std::lock_guard lock(FMutex);
    FAnswer = aAnswer;
    // Makes Held work again after an earlier Release.
    FReleased = false;
}

// FReleased stays set until the next SetAnswer. All waiting handlers are notified, as more than
// one request may be held.
void TEETStandIn::Release() {
    {
        std::lock_guard lock(FMutex);
        FReleased = true;
    }
    FStopping.notify_all();
}

bool TEETStandIn::WaitReceived(size_t aCount) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Received().size() < aCount) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Returns a copy made under the lock, so the caller can read it while handlers go on adding.
std::vector<TEETReceived> TEETStandIn::Received() const {
    std::lock_guard lock(FMutex);
    return FReceived;
}

// Runs once for each request. The caller presets aStatus to 200, and only the SOAP fault changes
// it.
std::string TEETStandIn::Handle(const std::string& aBody, const std::string& aSoapAction, int& aStatus) {
    TEETReceived received{aBody, aSoapAction, VerifyRequestWithTokenCert(aBody)};
    TEETStandInAnswer answer;
    {
        std::unique_lock lock(FMutex);
        // Recorded before any wait, so that a test can see a held request with WaitReceived and
        // then call Release.
        FReceived.push_back(received);
        answer = FAnswer;
        if (answer.DelayMs > 0)
            FStopping.wait_for(lock, std::chrono::milliseconds(answer.DelayMs), [this] { return FStopped; });
        if (answer.Held) FStopping.wait(lock, [this] { return FStopped || FReleased; });
    }
    if (answer.Kind == TEETStandInAnswer::TKind::NotXml) return "Service Unavailable";
    // A request whose signature does not verify gets the fault whatever answer was set, except
    // NotXml, which is decided above.
    if (!received.SignatureValid || answer.Kind == TEETStandInAnswer::TKind::SoapFault) {
        aStatus = 500;
        return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope xmlns:soapenv=\"") +
               SoapNs +
               "\"><soapenv:Body><soapenv:Fault><faultcode>soapenv:Client</faultcode>"
               "<faultstring>Neplatny podpis SOAP zpravy (4)</faultstring></soapenv:Fault></soapenv:Body>"
               "</soapenv:Envelope>";
    }
    // The message id and the bkp come back from the request so that the client can match the
    // answer to it; WrongUuid breaks that match on purpose.
    std::string uuid = XmlAttr(aBody, "Hlavicka", "uuid_zpravy");
    if (answer.WrongUuid) uuid = "00000000-0000-4000-8000-000000000000";
    std::string bkp = XmlText(aBody, "bkp");
    // The Hlavicka tag is left open here: the branches below add the time of acceptance or of
    // refusal and close it.
    std::string content = "<eet:Odpoved><eet:Hlavicka uuid_zpravy=\"" + uuid + "\" bkp=\"" + bkp + "\" ";
    if (answer.Kind == TEETStandInAnswer::TKind::Confirm) {
        content +=
            "dat_prij=\"" + NowText() + "\"/><eet:Potvrzeni fik=\"" + answer.Fik + "\" test=\"true\"/>";
    } else {
        content += "dat_odmit=\"" + NowText() + "\"/><eet:Chyba kod=\"" + std::to_string(answer.ErrorCode) +
                   "\" test=\"true\">" + Escape(answer.ErrorText) + "</eet:Chyba>";
    }
    for (const auto& [code, text] : answer.Warnings)
        content +=
            "<eet:Varovani kod_varov=\"" + std::to_string(code) + "\">" + Escape(text) + "</eet:Varovani>";
    content += "</eet:Odpoved>";

    std::string envelope = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") +
                           "<soapenv:Envelope xmlns:eet=\"http://fs.mfcr.cz/eet/schema/v3\" "
                           "xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/"
                           "oasis-200401-wss-wssecurity-utility-1.0.xsd\" xmlns:wsse=\"" +
                           WsseNs + "\" xmlns:soapenv=\"" + SoapNs + "\">";
    if (!answer.Sign) {
        return envelope + "<soapenv:Header/><soapenv:Body>" + content + "</soapenv:Body></soapenv:Envelope>";
    }
    const TTestIdentity& signer = answer.SignUntrusted ? Untrusted() : FAnswerSigner;
    std::string certB64;
    {
        std::string der = signer.CertDer();
        // Base64 takes 4 characters for every 3 bytes begun: 1000 bytes need 4 * 334 = 1336.
        // EVP_EncodeBlock also writes a closing zero, which falls on the string's own terminator.
        std::string b64(4 * ((der.size() + 2) / 3), '\0');
        int n =
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                            reinterpret_cast<const unsigned char*>(der.data()), static_cast<int>(der.size()));
        b64.resize(static_cast<size_t>(n));
        certB64 = b64;
    }
    std::string x509v3 =
        "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509v3";
    std::string exc = "http://www.w3.org/2001/10/xml-exc-c14n#";
    // DigestValue and SignatureValue are empty because signing fills them in. The Ids must agree
    // with their references: "Body-1" for the signed Body, "SecurityToken-1" for the certificate.
    std::string tmpl =
        envelope + "<soapenv:Header><wsse:Security soapenv:mustUnderstand=\"1\">" +
        "<wsse:BinarySecurityToken wsu:Id=\"SecurityToken-1\" "
        "EncodingType=\"http://docs.oasis-open.org/wss/2004/01/"
        "oasis-200401-wss-soap-message-security-1.0#Base64Binary\" ValueType=\"" +
        x509v3 + "\">" + certB64 + "</wsse:BinarySecurityToken>" +
        "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo><CanonicalizationMethod "
        "Algorithm=\"" +
        exc + "\"/><SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>" +
        "<Reference URI=\"#Body-1\"><Transforms><Transform Algorithm=\"" + exc + "\"/></Transforms>" +
        "<DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><DigestValue/></Reference>" +
        "</SignedInfo><SignatureValue/><KeyInfo><wsse:SecurityTokenReference><wsse:Reference "
        "URI=\"#SecurityToken-1\" ValueType=\"" +
        x509v3 + "\"/></wsse:SecurityTokenReference></KeyInfo></Signature></wsse:Security></soapenv:Header>" +
        "<soapenv:Body wsu:Id=\"Body-1\">" + content + "</soapenv:Body></soapenv:Envelope>";
    std::string signedAnswer = SignAnswer(tmpl, signer);
    if (answer.TamperAfterSigning) {
        size_t at = signedAnswer.find(answer.Fik);
        // Always changes the character: the default Fik begins with "b", so "b3a0" becomes "a3a0"
        // and the Body's digest no longer fits. An error answer does not contain the Fik and stays
        // as signed.
        if (at != std::string::npos) signedAnswer[at] = signedAnswer[at] == 'a' ? 'b' : 'a';
    }
    return signedAnswer;
}

// Parses the template, signs it in place and writes the document out again. Body must carry its Id
// and is registered first, or the Reference could not be resolved.
std::string TEETStandIn::SignAnswer(const std::string& aXml, const TTestIdentity& aSigner) const {
    EnsureXmlSecInitialized();
    std::unique_ptr<xmlDoc, DocFree> doc(
        xmlReadMemory(aXml.data(), static_cast<int>(aXml.size()), nullptr, nullptr, XML_PARSE_NONET));
    xmlNode* root = xmlDocGetRootElement(doc.get());
    RegisterIdAttr(doc.get(), xmlSecFindNode(root, BAD_CAST "Body", BAD_CAST SoapNs), nullptr);
    xmlNode* signature = xmlSecFindNode(root, xmlSecNodeSignature, xmlSecDSigNs);
    xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(nullptr);
    ctx->signKey = KeyFromPkey(aSigner.Key.get());
    int rc = xmlSecDSigCtxSign(ctx, signature);
    // Destroyed before the result is looked at, so the throw below leaks nothing.
    xmlSecDSigCtxDestroy(ctx);
    if (rc < 0) throw std::runtime_error("stand-in cannot sign its answer");
    xmlChar* buffer = nullptr;
    int size = 0;
    // Writes without indentation; whitespace added inside the Body now would break its digest.
    xmlDocDumpMemoryEnc(doc.get(), &buffer, &size, "UTF-8");
    std::string out(reinterpret_cast<char*>(buffer), static_cast<size_t>(size));
    xmlFree(buffer);
    return out;
}
