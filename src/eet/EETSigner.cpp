/*
 * Builds the security codes, signs requests and checks signed answers through xmlsec1 and OpenSSL.
 * While inactive, a signer only collects the PKCS#12 bytes, their password and the trusted
 * certificates. Activation moves them into a key manager and wipes the collected inputs, and
 * signing, certificate export and verification then work from that manager and raise when the
 * signer is inactive. The library state and the count of signers are shared by the whole process
 * under one mutex. A signature that does not verify is answered with false, while an answer that
 * is not XML raises.
 */
#include "eet/EETSigner.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <xmlsec/base64.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/keyinfo.h>
#include <xmlsec/keys.h>
#include <xmlsec/keysmngr.h>
#include <xmlsec/templates.h>
#include <xmlsec/transforms.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

// Activation gives the loaded key this name and FindSigningKey asks for the same one, so the name
// stored in the PKCS#12 file does not matter.
const char* const PFXCERT_KEYNAME = "p";

namespace {

// Nodes are searched by namespace URI, so a message may use prefixes of its own choice.
const xmlChar* const SoapNs = BAD_CAST "http://schemas.xmlsoap.org/soap/envelope/";
const xmlChar* const EetNs = BAD_CAST "http://fs.mfcr.cz/eet/schema/v3";
const xmlChar* const WsseNs =
    BAD_CAST "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";

const char* const MsgNoPassword = "Není zadáno heslo k certifikátu";
const char* const MsgBadPfx = "Neplatný soukromý certifikát nebo heslo.";
const char* const MsgInactive = "EETSigner neni aktivován";
// The three texts ending in a colon are prefixes: the name of the library function that failed is
// appended.
const char* const MsgSignStep = "Chyba při podepisování, funkce: ";
const char* const MsgCertStep = "Chyba při získávání dat certikátu, funkce : ";
const char* const MsgVerifyStep = "Chyba při ověřování XML, funkce: ";

// Guards both variables below.
std::mutex LibraryMutex;
int SignerCount = 0;
bool LibraryInitialized = false;

// Runs at process exit and undoes the initialisation in reverse order, the OpenSSL back-end before
// the xmlsec1 core.
void ShutdownLibrary() {
    std::lock_guard lock(LibraryMutex);
    if (!LibraryInitialized) return;
    xmlSecOpenSSLShutdown();
    xmlSecOpenSSLAppShutdown();
    xmlSecShutdown();
    LibraryInitialized = false;
}

// These deleters let unique_ptr free the C objects on every way out, including the many throws
// below.
struct DocFree {
    void operator()(xmlDoc* p) const { xmlFreeDoc(p); }
};
struct KeyFree {
    void operator()(xmlSecKey* p) const { xmlSecKeyDestroy(p); }
};
struct KeyInfoCtxFree {
    void operator()(xmlSecKeyInfoCtx* p) const { xmlSecKeyInfoCtxDestroy(p); }
};
struct TransformCtxFree {
    void operator()(xmlSecTransformCtx* p) const { xmlSecTransformCtxDestroy(p); }
};
struct DSigCtxFree {
    void operator()(xmlSecDSigCtx* p) const { xmlSecDSigCtxDestroy(p); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;
using KeyPtr = std::unique_ptr<xmlSecKey, KeyFree>;

// Gives a null pointer when the text is not well-formed, so the callers test it before asking for
// the root.
DocPtr ParseXml(const std::string& aText) {
    // No network, no entity substitution, no external DTD: the answer comes from the network.
    return DocPtr(xmlReadMemory(aText.data(), static_cast<int>(aText.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

// Makes attribute aName (in any namespace) of aNode an XML ID, so that "#value" resolves to it.
void RegisterId(xmlDoc* aDoc, xmlNode* aNode, const std::string& aName) {
    // A missing node or attribute is accepted silently, so callers can pass the result of a search
    // that found nothing.
    if (aNode == nullptr) return;
    xmlAttr* attr = xmlHasProp(aNode, BAD_CAST aName.c_str());
    if (attr == nullptr) return;
    xmlChar* value = xmlNodeListGetString(aDoc, attr->children, 1);
    if (value == nullptr) return;
    // libxml2 refuses to add an ID value that is already registered, hence the lookup first. The
    // value is a copy and is freed either way.
    if (xmlGetID(aDoc, value) == nullptr) xmlAddID(nullptr, aDoc, value, attr);
    xmlFree(value);
}

// Every started group of 3 bytes takes 4 characters: 256 bytes give 4 * (258 / 3) = 344.
// EVP_EncodeBlock also writes a closing zero, which falls on the string's own terminator.
std::string Base64(const unsigned char* aData, size_t aSize) {
    std::string out(4 * ((aSize + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), aData, static_cast<int>(aSize));
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

std::string TrimBlanks(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// ASN.1 times are in UTC, so timegm is used, not mktime, and only then is the value turned into
// local time.
TDateTime AsnTimeToLocal(const ASN1_TIME* aTime) {
    struct tm utc = {};
    if (aTime == nullptr || ASN1_TIME_to_tm(aTime, &utc) != 1)
        throw EEETSignerException("Invalid ASN1 date format.");
    return EncodeDateTime(LocalDateTimeParts(timegm(&utc)));
}

// Takes the first CN of the subject; a subject without one, or with one that does not convert to
// UTF-8, gives an empty string.
std::string CommonName(X509* aCert) {
    X509_NAME* name = X509_get_subject_name(aCert);
    int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (index < 0) return "";
    unsigned char* utf8 = nullptr;
    int len = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
    if (len < 0) return "";
    std::string cn(reinterpret_cast<char*>(utf8), static_cast<size_t>(len));
    OPENSSL_free(utf8);
    return TrimBlanks(cn);
}

// Two lower-case digits per byte, the high half first: the bytes 01 F4 give "01:f4".
std::string SerialText(X509* aCert) {
    const ASN1_INTEGER* serial = X509_get0_serialNumber(aCert);
    const unsigned char* bytes = ASN1_STRING_get0_data(serial);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < ASN1_STRING_length(serial); ++i) {
        if (i > 0) out += ':';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// The private key "p" of the key manager (a copy, owned by the caller).
KeyPtr FindSigningKey(xmlSecKeysMngr* aMngr, const char* aFailure) {
    // aFailure is the message prefix of the caller's operation, so the exception tells which one
    // needed the key.
    std::unique_ptr<xmlSecKeyInfoCtx, KeyInfoCtxFree> keyInfoCtx(xmlSecKeyInfoCtxCreate(aMngr));
    if (!keyInfoCtx) throw EEETSignerException(std::string(aFailure) + "xmlSecKeyInfoCtxCreate");
    KeyPtr key(xmlSecKeysMngrFindKey(aMngr, BAD_CAST PFXCERT_KEYNAME, keyInfoCtx.get()));
    if (!key) throw EEETSignerException(std::string(aFailure) + "xmlSecKeysMngrFindKey");
    return key;
}

// The certificate still belongs to the key: don't free it, and don't use it after the key is gone.
// Null when the key carries no certificate.
X509* KeyCertificate(xmlSecKey* aKey) {
    xmlSecKeyDataPtr data = xmlSecKeyGetData(aKey, xmlSecOpenSSLKeyDataX509Id);
    if (data == nullptr) return nullptr;
    return xmlSecOpenSSLKeyDataX509GetKeyCert(data);
}

} // namespace

// Binary mode keeps the bytes of DER and PKCS#12 files unchanged.
std::string ReadEETFile(const std::string& aFileName) {
    std::ifstream in(aFileName, std::ios::binary);
    if (!in) throw EEETSignerException("Soubor certifikátu nelze otevřít: " + aFileName);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int EETSignerCount() {
    std::lock_guard lock(LibraryMutex);
    return SignerCount;
}

// The lock is held through the whole set-up, so two first signers on different threads cannot both
// run it. Each failed step undoes the ones before it and leaves the flag false, so a later call
// starts again from the beginning.
void EnsureXmlSecInitialized() {
    std::lock_guard lock(LibraryMutex);
    if (LibraryInitialized) return;
    xmlInitParser();
    xmlIndentTreeOutput = 0;
    // Size 0 turns line breaks off in the Base64 text that xmlsec1 writes.
    xmlSecBase64SetDefaultLineSize(0);
    // The reason of a failure is in our exception; xmlsec1 would print its own to stderr.
    xmlSecErrorsDefaultCallbackEnableOutput(0);
    if (xmlSecInit() < 0) throw EEETSignerException("Neúšpěšná inicializace xmlsec");
    if (xmlSecCheckVersionExt(1, 2, 18, xmlSecCheckVersionABICompatible) != 1) {
        xmlSecShutdown();
        throw EEETSignerException("Neplatná verze knihovny xmlsec.dll.");
    }
    // The OpenSSL back-end is linked in; there is no crypto library to load at run time.
    if (xmlSecOpenSSLAppInit(nullptr) < 0) {
        xmlSecShutdown();
        throw EEETSignerException("Neúšpěšná inicializace xmlsec");
    }
    if (xmlSecOpenSSLInit() < 0) {
        xmlSecOpenSSLAppShutdown();
        xmlSecShutdown();
        throw EEETSignerException("Neúšpěšná inicializace xmlsec");
    }
    LibraryInitialized = true;
    // Registered only after every step succeeded, so the exit handler never shuts down a
    // half-initialised library.
    std::atexit(ShutdownLibrary);
}

int TCERTrustedList::AddCert(const std::string* aStream) {
    if (aStream == nullptr) return -1;
    FItems.push_back(*aStream);
    return Count() - 1;
}

// An index out of range is ignored. Later certificates move down, so indices answered earlier may
// no longer hold: after Delete(0) the former 1 is 0.
void TCERTrustedList::Delete(int aIndex) {
    if (aIndex < 0 || aIndex >= Count()) return;
    FItems.erase(FItems.begin() + aIndex);
}

// The initialisation comes before the lock because it takes the same mutex, which is not
// recursive. If it throws, the signer is not counted.
TEETSigner::TEETSigner() {
    EnsureXmlSecInitialized();
    std::lock_guard lock(LibraryMutex);
    ++SignerCount;
}

TEETSigner::~TEETSigner() {
    if (FActive) Deactivate();
    std::lock_guard lock(LibraryMutex);
    --SignerCount;
}

// The characters are overwritten first because clear() alone leaves them in the string's buffer.
void TEETSigner::ClearPassword() {
    std::fill(FCertPassword.begin(), FCertPassword.end(), '\0');
    FCertPassword.clear();
}

void TEETSigner::RequireActive() const {
    if (!FActive) throw EEETSignerException(MsgInactive);
}

// Loaded data reaches the key manager only during activation, so a change made while active would
// have no effect; it is refused instead.
void TEETSigner::RequireInactive() const {
    if (FActive) throw EEETSignerException("EETSigner je aktivní, certifikáty nelze měnit");
}

// The password is checked before the file is read, so an empty one is reported even when the file
// is missing.
void TEETSigner::LoadPFXCertFromFile(const std::string& aPFXFileName, const std::string& aCertPassword) {
    RequireInactive();
    if (aCertPassword.empty()) throw EEETSignerException(MsgNoPassword);
    LoadPFXCertFromStream(ReadEETFile(aPFXFileName), aCertPassword);
}

// The bytes are only stored here; a wrong password or damaged data shows up at activation.
void TEETSigner::LoadPFXCertFromStream(const std::string& aPFXStream, const std::string& aCertPassword) {
    RequireInactive();
    if (aCertPassword.empty()) throw EEETSignerException(MsgNoPassword);
    FPFXStream = aPFXStream;
    ClearPassword();
    FCertPassword = aCertPassword;
}

int TEETSigner::AddTrustedCertFromFileName(const std::string& aCerFileName) {
    RequireInactive();
    std::string bytes = ReadEETFile(aCerFileName);
    return FCERTrustedList.AddCert(&bytes);
}

int TEETSigner::AddTrustedCertFromStream(const std::string& aCerStream) {
    RequireInactive();
    return FCERTrustedList.AddCert(&aCerStream);
}

// Touches only the certificates waiting for the next activation. Those already in the key manager
// stay trusted until the signer is deactivated.
void TEETSigner::ClearVerifyCert() {
    FCERTrustedList.Clear();
}

void TEETSigner::SetActive(bool aActive) {
    if (aActive == FActive) return;
    if (aActive)
        Activate();
    else
        Deactivate();
}

// Uses up its inputs: whether it succeeds or throws, the password, the PKCS#12 data and the
// trusted list are empty afterwards. Activating again therefore needs everything loaded anew.
void TEETSigner::Activate() {
    struct AtEnd {
        TEETSigner& s;
        ~AtEnd() {
            s.ClearPassword();
            s.FCERTrustedList.Clear();
            s.FPFXStream.clear();
            ERR_clear_error();
        }
    } atEnd{*this};

    if (FCertPassword.empty()) throw EEETSignerException(MsgNoPassword);
    if (FPFXStream.empty()) throw EEETSignerException(MsgBadPfx);
    FPrivKeyInfo.Name.clear();
    FPrivKeyInfo.SerialNumber.clear();
    FPrivKeyInfo.notValidBefore = 0;
    FPrivKeyInfo.notValidAfter = 0;
    FVerifyCertIncluded = false;

    // The manager stays in a local variable until the key and certificates are in, so a failure
    // has one place to destroy it.
    xmlSecKeysMngrPtr mngr = xmlSecKeysMngrCreate();
    if (mngr == nullptr || xmlSecOpenSSLAppDefaultKeysMngrInit(mngr) < 0) {
        if (mngr != nullptr) xmlSecKeysMngrDestroy(mngr);
        throw EEETSignerException("Nepodařilo se vytvořit uložiště klíčů, funkce: xmlSecKeysMngrCreate()");
    }
    try {
        KeyPtr key(xmlSecOpenSSLAppPkcs12LoadMemory(reinterpret_cast<const xmlSecByte*>(FPFXStream.data()),
                                                    static_cast<xmlSecSize>(FPFXStream.size()),
                                                    FCertPassword.c_str(), nullptr, nullptr));
        if (!key) throw EEETSignerException(MsgBadPfx);
        // The name and the usage are set before the manager takes the key, for later lookups
        // depend on them.
        if (xmlSecKeySetName(key.get(), BAD_CAST PFXCERT_KEYNAME) < 0) throw EEETSignerException(MsgBadPfx);
        key->usage = xmlSecKeyUsageSign;
        if (xmlSecOpenSSLAppDefaultKeysMngrAdoptKey(mngr, key.get()) < 0)
            throw EEETSignerException(MsgBadPfx);
        // Must follow the successful adoption: before it KeyPtr still has to free the key on
        // failure, and without it the key would be freed twice.
        key.release(); // the key manager owns it now

        for (int i = 0; i < FCERTrustedList.Count(); ++i) {
            const std::string& cert = FCERTrustedList.GetStream(i);
            // PEM is recognised by its text marker; anything else is read as DER.
            xmlSecKeyDataFormat format = cert.find("-BEGIN CERTIFICATE-") != std::string::npos
                                             ? xmlSecKeyDataFormatPem
                                             : xmlSecKeyDataFormatDer;
            // The trusted type makes these certificates the anchors to which VerifyXML builds the
            // chain of an answer's certificate.
            if (xmlSecOpenSSLAppKeysMngrCertLoadMemory(mngr, reinterpret_cast<const xmlSecByte*>(cert.data()),
                                                       static_cast<xmlSecSize>(cert.size()), format,
                                                       xmlSecKeyDataTypeTrusted) < 0)
                throw EEETSignerException("Certifikát ověření není platný");
        }
        // Recorded now because the list is emptied when this method ends.
        FVerifyCertIncluded = FCERTrustedList.Count() > 0;
        // Set before ReadPrivKeyInfo, which finds the key through FMngr.
        FMngr = mngr;
        FActive = true;
        ReadPrivKeyInfo();
    } catch (...) {
        // ReadPrivKeyInfo can throw after the members were set, for example on an unreadable date.
        // Without this reset FMngr would point to a destroyed manager and the destructor would
        // destroy it again.
        FActive = false;
        FVerifyCertIncluded = false;
        FMngr = nullptr;
        xmlSecKeysMngrDestroy(mngr);
        throw;
    }
}

// Works in any state. FPrivKeyInfo is left as it is, so the certificate's facts can still be read
// afterwards.
void TEETSigner::Deactivate() {
    ClearPassword();
    if (FMngr != nullptr) xmlSecKeysMngrDestroy(static_cast<xmlSecKeysMngrPtr>(FMngr));
    FMngr = nullptr;
    FPFXStream.clear();
    FCERTrustedList.Clear();
    FActive = false;
}

// A key without a certificate raises nothing: the dates stay 0 and the serial number empty, as
// Activate set them.
void TEETSigner::ReadPrivKeyInfo() {
    KeyPtr key = FindSigningKey(static_cast<xmlSecKeysMngrPtr>(FMngr), MsgSignStep);
    if (X509* cert = KeyCertificate(key.get())) {
        FPrivKeyInfo.notValidBefore = AsnTimeToLocal(X509_get0_notBefore(cert));
        FPrivKeyInfo.notValidAfter = AsnTimeToLocal(X509_get0_notAfter(cert));
        FPrivKeyInfo.SerialNumber = SerialText(cert);
        FPrivKeyInfo.Subject = CommonName(cert);
    }
    const xmlChar* name = xmlSecKeyGetName(key.get());
    FPrivKeyInfo.Name = name != nullptr ? reinterpret_cast<const char*>(name) : "";
}

// Runs a chain of a single RSA-SHA256 transform. The transform does the hashing itself, so the
// plain text is pushed, not its digest.
std::string TEETSigner::SignString(const std::string& s) {
    RequireActive();
    // Internal text is UTF-8 already.
    KeyPtr key = FindSigningKey(static_cast<xmlSecKeysMngrPtr>(FMngr), MsgSignStep);
    std::unique_ptr<xmlSecTransformCtx, TransformCtxFree> ctx(xmlSecTransformCtxCreate());
    if (!ctx) throw EEETSignerException("Nepodařilo se inicializovat transformaci kontextu");
    xmlSecTransformPtr transform = xmlSecTransformCtxCreateAndAppend(ctx.get(), xmlSecTransformRsaSha256Id);
    if (transform == nullptr) throw EEETSignerException("Nepodařilo se inicializovat transformaci kontextu");
    transform->operation = xmlSecTransformOperationSign;
    if (xmlSecTransformSetKey(transform, key.get()) < 0)
        throw EEETSignerException(std::string(MsgSignStep) + "xmlSecTransformSetKey");
    // Prepare ends the chain with a memory buffer, the one read below as ctx->result.
    if (xmlSecTransformCtxPrepare(ctx.get(), xmlSecTransformDataTypeBin) < 0)
        throw EEETSignerException(std::string(MsgSignStep) + "xmlSecTransformCtxPrepare");
    // The argument 1 marks the last piece of data; the signature is produced only when the
    // transform learns that the input has ended.
    if (xmlSecTransformPushBin(transform, reinterpret_cast<const xmlSecByte*>(s.data()),
                               static_cast<xmlSecSize>(s.size()), 1, ctx.get()) < 0)
        throw EEETSignerException(std::string(MsgSignStep) + "xmlSecTransformDefaultPushBin");
    xmlSecBufferPtr result = ctx->result;
    size_t size = result != nullptr ? xmlSecBufferGetSize(result) : 0;
    // The signature is as long as the RSA modulus: a 2048-bit key gives 2048 / 8 = 256 bytes. A
    // 4096-bit key would give 512 and is refused here.
    if (size != 256)
        throw EEETSignerException("Chyba přihlášení - neočekáváná velikost podpisu od " +
                                  std::to_string(size) + " B");
    return std::string(reinterpret_cast<const char*>(xmlSecBufferGetData(result)), size);
}

std::string TEETSigner::MakePKP(const std::string& aData) {
    std::string signature = SignString(aData);
    if (signature.empty()) return "";
    return Base64(reinterpret_cast<const unsigned char*>(signature.data()), signature.size());
}

// Hashes the raw signature bytes, not their Base64 text. PKCS #1 v1.5 signing is deterministic, so
// signing the same data again yields the signature that MakePKP encoded, and the two codes belong
// together.
std::string TEETSigner::MakeBKP(const std::string& aData) {
    std::string signature = SignString(aData);
    if (signature.empty()) return "";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(signature.data()), signature.size(), digest);
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < SHA_DIGEST_LENGTH; ++i) {
        // A dash precedes bytes 4, 8, 12 and 16, so 20 bytes become 40 digits and 4 dashes, 44
        // characters.
        if (i > 0 && i % 4 == 0) out += '-';
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 15];
    }
    return out;
}

std::string TEETSigner::GetRawCertDataAsBase64String() {
    RequireActive();
    KeyPtr key = FindSigningKey(static_cast<xmlSecKeysMngrPtr>(FMngr), MsgSignStep);
    X509* cert = KeyCertificate(key.get());
    if (cert == nullptr) throw EEETSignerException(std::string(MsgCertStep) + "xmlSecKeyGetData");
    unsigned char* der = nullptr;
    // With a null pointer passed in, i2d_X509 allocates the buffer itself, so it is freed with
    // OPENSSL_free after encoding.
    int len = i2d_X509(cert, &der);
    if (len <= 0) throw EEETSignerException(std::string(MsgCertStep) + "i2d_X509");
    std::string out = Base64(der, static_cast<size_t>(len));
    OPENSSL_free(der);
    return out;
}

// The caller's text is replaced only after signing and writing out succeeded; when this raises, it
// is unchanged.
bool TEETSigner::SignXML(std::string& aXMLStream) {
    RequireActive();
    if (aXMLStream.empty()) throw EEETSignerException("XML data jsou prázdná");
    DocPtr doc = ParseXml(aXMLStream);
    xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (root == nullptr) throw EEETSignerException(std::string(MsgSignStep) + "xmlReadMemory");
    xmlNode* signature = xmlSecFindNode(root, xmlSecNodeSignature, xmlSecDSigNs);
    if (signature == nullptr) throw EEETSignerException(std::string(MsgSignStep) + "Signature");
    xmlNode* body = xmlSecFindNode(root, BAD_CAST "Body", SoapNs);
    if (body == nullptr) throw EEETSignerException(std::string(MsgSignStep) + "Body");
    // Without a DTD libxml2 does not know that "Id" is an identifier, and a reference such as "#x"
    // in the signature would find nothing.
    RegisterId(doc.get(), body, "Id");

    std::unique_ptr<xmlSecDSigCtx, DSigCtxFree> ctx(
        xmlSecDSigCtxCreate(static_cast<xmlSecKeysMngrPtr>(FMngr)));
    if (!ctx) throw EEETSignerException(std::string(MsgSignStep) + "xmlSecDSigCtxCreate");
    // Fills the digest and the signature value into the template, with the key taken from the
    // manager.
    if (xmlSecDSigCtxSign(ctx.get(), signature) < 0) {
        ERR_clear_error();
        throw EEETSignerException(std::string(MsgSignStep) + "xmlSecDSigCtxSign");
    }
    xmlChar* buffer = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(doc.get(), &buffer, &size, "UTF-8");
    if (buffer == nullptr) throw EEETSignerException(std::string(MsgSignStep) + "xmlDocDumpMemory");
    aXMLStream.assign(reinterpret_cast<const char*>(buffer), static_cast<size_t>(size));
    xmlFree(buffer);
    return true;
}

// Answers false for a missing signature, one that does not match, or a certificate without a
// trusted chain; raises when the text is not XML or a preparing step fails.
bool TEETSigner::VerifyXML(const std::string& aXMLStream, const std::string& aSignedNodeName,
                           const std::string& aIdProp) {
    RequireActive();
    DocPtr doc = ParseXml(aXMLStream);
    xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (root == nullptr) {
        ERR_clear_error();
        throw EEETXMLException("Přijmutá odpověď není XML");
    }
    // The node may belong to the EET schema or to the SOAP envelope, so both namespaces are tried.
    // If neither has it, no ID is registered for it.
    xmlNode* signedNode = xmlSecFindNode(root, BAD_CAST aSignedNodeName.c_str(), EetNs);
    if (signedNode == nullptr) signedNode = xmlSecFindNode(root, BAD_CAST aSignedNodeName.c_str(), SoapNs);
    RegisterId(doc.get(), signedNode, aIdProp);

    xmlNode* token = xmlSecFindNode(root, BAD_CAST "BinarySecurityToken", WsseNs);
    xmlNode* signature = xmlSecFindNode(root, xmlSecNodeSignature, xmlSecDSigNs);
    if (signature == nullptr) return false;

    std::unique_ptr<xmlSecDSigCtx, DSigCtxFree> ctx(
        xmlSecDSigCtxCreate(static_cast<xmlSecKeysMngrPtr>(FMngr)));
    if (!ctx) throw EEETSignerException(std::string(MsgVerifyStep) + "xmlSecDSigCtxCreate");
    // WS-Security carries the certificate in a BinarySecurityToken, while xmlsec1 is to read it
    // from KeyInfo. KeyInfo is therefore rebuilt around a copy of the token's content; it lies
    // outside SignedInfo, so the signed value is not affected.
    if (token != nullptr) {
        // The signature may also refer to the token itself, so its ID must resolve too.
        RegisterId(doc.get(), token, aIdProp);
        if (xmlNode* old = xmlSecFindChild(signature, xmlSecNodeKeyInfo, xmlSecDSigNs)) {
            xmlUnlinkNode(old);
            xmlFreeNode(old);
        }
        xmlNode* keyInfo = xmlSecTmplSignatureEnsureKeyInfo(signature, nullptr);
        if (keyInfo == nullptr) throw EEETSignerException(std::string(MsgVerifyStep) + "KeyInfoNode");
        xmlNode* x509Data = xmlSecTmplKeyInfoAddX509Data(keyInfo);
        if (x509Data == nullptr) throw EEETSignerException(std::string(MsgVerifyStep) + "X509Data");
        xmlNode* certificate = xmlSecTmplX509DataAddCertificate(x509Data);
        if (certificate == nullptr) throw EEETSignerException(std::string(MsgVerifyStep) + "X509Certificate");
        xmlChar* content = xmlNodeGetContent(token);
        xmlNodeSetContent(certificate, content);
        xmlFree(content);
    }
    if (FVerificationTime != 0) ctx->keyInfoReadCtx.certsVerificationTime = FVerificationTime;
    // A result of 0 only says that the processing ran; whether the signature matched is in the
    // status, so both are tested.
    bool valid = xmlSecDSigCtxVerify(ctx.get(), signature) == 0 && ctx->status == xmlSecDSigStatusSucceeded;
    // OpenSSL's error queue belongs to the thread, and leftovers could be taken for errors of a
    // later call.
    ERR_clear_error();
    return valid;
}
