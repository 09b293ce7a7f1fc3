// Test material for the EET tests: the public test data, a test certificate authority, PKCS#12
// files made on the fly, a time-zone switch and an in-test EET service over real TLS.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class SSLServer;
}

// Path of a file of the public EET test material.
std::string EETTestData(const std::string& aRelative);
std::string ReadBinary(const std::string& aPath);
void WriteBinary(const std::string& aPath, const std::string& aBytes);
std::string Base64Decode(const std::string& aText);
// The first match of group 1 of aPattern in aText, or "".
std::string FirstMatch(const std::string& aText, const std::string& aPattern);
// Value of attribute aAttr of the first element named aElement (any prefix).
std::string XmlAttr(const std::string& aXml, const std::string& aElement, const std::string& aAttr);
// Text content of the first element named aElement (any prefix).
std::string XmlText(const std::string& aXml, const std::string& aElement);

// Sets TZ for its lifetime.
class TTimeZone {
  public:
    explicit TTimeZone(const char* aZone);
    ~TTimeZone();

  private:
    std::string FOld;
    bool FHadOld = false;
};

// A key with its certificate.
struct TTestIdentity {
    std::shared_ptr<EVP_PKEY> Key;
    std::shared_ptr<X509> Cert;
    std::string CertDer() const;
    std::string CertPem() const;
    std::string KeyPem() const;
    // PKCS#12 with the key, the certificate and aChain.
    std::string Pkcs12(const std::string& aPassword, const std::vector<X509*>& aChain = {}) const;
};

// A self-signed CA valid from an hour ago for a year. Bits 0 make an EC P-256 key.
TTestIdentity MakeTestCA(const std::string& aCommonName, int aBits = 2048);
// A certificate issued by aIssuer; aIpSan adds an IP subject alternative name (TLS servers).
TTestIdentity IssueCert(const TTestIdentity& aIssuer, const std::string& aCommonName, int aBits = 2048,
                        const std::string& aIpSan = "");
// A self-signed certificate with a key of aBits (not a CA).
TTestIdentity MakeSelfSigned(const std::string& aCommonName, int aBits);

// What the stand-in answers.
struct TEETStandInAnswer {
    enum class TKind { Confirm, Error, NotXml, SoapFault };
    TKind Kind = TKind::Confirm;
    std::string Fik = "b3a09b52-7c87-4014-a496-4c7a53cf9125-ff";
    int ErrorCode = 0;
    std::string ErrorText;
    std::vector<std::pair<int, std::string>> Warnings;
    bool Sign = true;           // sign the answer
    bool SignUntrusted = false; // sign with a key outside the trusted CA
    bool TamperAfterSigning = false;
    bool WrongUuid = false;
    int DelayMs = 0; // wait before answering
    bool Held = false; // wait before answering until Release()
};

// One request as received.
struct TEETReceived {
    std::string Body;
    std::string SoapAction;
    bool SignatureValid = false; // verified with the certificate of its BinarySecurityToken
};

// The EET service over TLS on 127.0.0.1 and a free port; its TLS certificate and its answers are
// issued under CA(), which the test makes trusted.
class TEETStandIn {
  public:
    TEETStandIn();
    ~TEETStandIn();

    std::string URL() const;
    const TTestIdentity& CA() const { return FCA; }
    // The CA as PEM in a file (for the TLS check of the client).
    std::string CAFile() const { return FCAFile; }

    void SetAnswer(const TEETStandInAnswer& aAnswer);
    // Lets the requests that wait for it (TEETStandInAnswer::Held) be answered, and the later ones
    // go unheld.
    void Release();
    std::vector<TEETReceived> Received() const;
    // Waits (bounded) until aCount requests have arrived; false on time-out.
    bool WaitReceived(size_t aCount) const;

  private:
    std::string Handle(const std::string& aBody, const std::string& aSoapAction, int& aStatus);
    std::string SignAnswer(const std::string& aXml, const TTestIdentity& aSigner) const;

    TTestIdentity FCA, FServer, FAnswerSigner;
    std::string FCAFile;
    std::unique_ptr<httplib::SSLServer> FServerImpl;
    std::thread FThread;
    int FPort = 0;
    mutable std::mutex FMutex;
    std::condition_variable FStopping;
    bool FStopped = false;
    bool FReleased = false;
    TEETStandInAnswer FAnswer;
    std::vector<TEETReceived> FReceived;
};

// Verifies an EET request's signature with the certificate of its BinarySecurityToken, using
// xmlsec1 directly (not the signer under test); the Reference must point at the SOAP Body.
bool VerifyRequestWithTokenCert(const std::string& aXml);
