// The EET signer: the taxpayer's key from a PKCS#12 file, the two security codes of a sale (PKP,
// BKP), the WS-Security signature of a request and the verification of a signed answer.
#pragma once

#include "base/DateTime.h"

#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

// Every failure of the signer.
class EEETSignerException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// An answer that is not XML.
class EEETXMLException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Facts about the signing certificate; dates in local time.
struct TEETSignerKeyInfo {
    std::string Name;
    std::string Subject; // the CN of the certificate's subject
    std::string IssuerName;
    std::string SerialNumber; // "0a:1b:..."
    TDateTime notValidBefore = 0;
    TDateTime notValidAfter = 0;
};

// Certificates (DER or PEM bytes) trusted for verifying answers.
class TCERTrustedList {
  public:
    // Appends a copy and answers its index; -1 when given none.
    int AddCert(const std::string* aStream);
    const std::string& GetStream(int aIndex) const { return FItems.at(static_cast<size_t>(aIndex)); }
    void Delete(int aIndex);
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }

  private:
    std::vector<std::string> FItems;
};

// Name of the private key in the key manager.
extern const char* const PFXCERT_KEYNAME;
// Number of signers in existence.
int EETSignerCount();

// The bytes of a certificate or key file; raises EEETSignerException when it cannot be read.
std::string ReadEETFile(const std::string& aFileName);

// libxml2 and xmlsec1 with the OpenSSL back-end are initialised once per process, by the first
// signer (or by this call), and shut down at process exit.
void EnsureXmlSecInitialized();

class TEETSigner {
  public:
    TEETSigner();
    ~TEETSigner();
    TEETSigner(const TEETSigner&) = delete;
    TEETSigner& operator=(const TEETSigner&) = delete;

    // Only while inactive; an empty password raises. Replace the PKCS#12 data and the password.
    void LoadPFXCertFromFile(const std::string& aPFXFileName, const std::string& aCertPassword);
    void LoadPFXCertFromStream(const std::string& aPFXStream, const std::string& aCertPassword);
    // Only while inactive; appends a copy of the certificate and answers its index.
    int AddTrustedCertFromFileName(const std::string& aCerFileName);
    int AddTrustedCertFromStream(const std::string& aCerStream);
    void ClearVerifyCert();

    bool Active() const { return FActive; }
    void SetActive(bool aActive);
    bool VerifyCertIncluded() const { return FVerifyCertIncluded; }
    const TEETSignerKeyInfo& PrivKeyInfo() const { return FPrivKeyInfo; }

    // RSA-SHA256 (PKCS #1 v1.5) signature of the UTF-8 text: 256 bytes.
    std::string SignString(const std::string& s);
    // Base64 of the signature (344 characters).
    std::string MakePKP(const std::string& aData);
    // SHA-1 of the signature in upper-case hex, five groups of eight joined by "-".
    std::string MakeBKP(const std::string& aData);
    // The signing certificate, DER in Base64 without line breaks.
    std::string GetRawCertDataAsBase64String();
    // Signs the prepared request (its Signature template over the SOAP Body) in place.
    bool SignXML(std::string& aXMLStream);
    // Verifies a signed answer; the certificate must chain to the trusted certificates.
    bool VerifyXML(const std::string& aXMLStream, const std::string& aSignedNodeName,
                   const std::string& aIdProp);

    // Time at which certificate chains are checked; 0 (the default) means now.
    void SetVerificationTime(std::time_t aTime) { FVerificationTime = aTime; }

  private:
    void Activate();
    void Deactivate();
    void ReadPrivKeyInfo();
    void RequireActive() const;
    void RequireInactive() const;
    void ClearPassword();

    std::string FCertPassword;
    bool FActive = false;
    std::string FPFXStream;
    TCERTrustedList FCERTrustedList;
    void* FMngr = nullptr; // xmlSecKeysMngrPtr
    bool FVerifyCertIncluded = false;
    TEETSignerKeyInfo FPrivKeyInfo;
    std::time_t FVerificationTime = 0;
};
