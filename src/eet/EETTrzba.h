// The EET sale sender: builds the data message, computes its security codes, signs the request,
// calls the service and checks the signature of its answer.
#pragma once

#include "eet/EETHttp.h"
#include "eet/EETMessage.h"
#include "eet/EETSigner.h"

#include <functional>
#include <optional>
#include <string>

class TEETTrzba {
  public:
    using TSendHook = std::function<void(const std::string& aMethodName, std::string& aStream)>;

    TEETTrzba();

    std::string URL;
    int FConnectTimeout = 2000;
    int FSendTimeout = 3000;
    int FReceiveTimeout = 3000;
    // Certificates the service's TLS certificate must chain to; empty: the system's store.
    std::string TLSCAFile;
    // Called around the call with the request and the answer when set.
    TSendHook FOnBeforeSendRequest;
    TSendHook FOnAfterSendRequest;

    bool ValidResponse() const { return FValidResponse; }
    int ErrorCode() const { return FErrorCode; }
    const std::string& ErrorMessage() const { return FErrorMessage; }
    bool IsInitialized() const { return FIsInitialized; }

    std::string& PFXStream() { return FPFXStream; }
    void SetPFXPassword(const std::string& aPassword) { FPFXPassword = aPassword; }
    int AddTrustedCertFromFileName(const std::string& aFileName);
    int AddTrustedCertFromStream(const std::string& aStream);
    TEETSigner& Signer() { return FSigner; }

    // Raises "SOAP URL není vyplněna !!!" without URL; loads the key and the trusted certificates
    // into the signer and activates it (once).
    void Initialize();
    // A new message: fresh UUID, sent now, first sending, zero amounts, empty codes.
    Trzba NewTrzba() const;
    // Computes PKP and BKP into the message; false when not initialised.
    bool SignTrzba(Trzba& aParameters);
    // Sends the message; none when the call failed (ErrorCode -1, ErrorMessage the reason).
    std::optional<Odpoved> OdeslaniTrzby(Trzba& aParameters, bool aSendOnly);
    static bool HasVarovani(const Odpoved& aOdpoved) { return !aOdpoved.Varovani.empty(); }

  private:
    std::string SignMessage(const Trzba& aParameters);

    bool FValidResponse = false;
    int FErrorCode = 0;
    std::string FErrorMessage;
    bool FIsInitialized = false;
    TEETSigner FSigner;
    std::string FPFXStream;
    std::string FPFXPassword;
    TCERTrustedList FCERTrustedList;
};
