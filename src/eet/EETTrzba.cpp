/*
 * Carries one sale message from creation to the parsed answer. Initialize hands the key and
 * trusted certificates to the signer; NewTrzba starts a message, and OdeslaniTrzby computes its
 * codes, signs, posts, verifies and parses. The outcome of the last call stays in the error and
 * validity fields.
 */
#include "eet/EETTrzba.h"

#include <QUuid>

#include <stdexcept>

TEETTrzba::TEETTrzba() = default;

// Certificates wait in this object's list until Initialize passes them on; ones added after it do
// not reach the signer.
int TEETTrzba::AddTrustedCertFromFileName(const std::string& aFileName) {
    std::string bytes = ReadEETFile(aFileName);
    return FCERTrustedList.AddCert(&bytes);
}

int TEETTrzba::AddTrustedCertFromStream(const std::string& aStream) {
    return FCERTrustedList.AddCert(&aStream);
}

void TEETTrzba::Initialize() {
    if (URL.empty()) throw std::runtime_error("SOAP URL není vyplněna !!!");
    if (FIsInitialized) return;
    // A signer already activated through Signer() is used as it stands.
    if (!FSigner.Active()) {
        if (!FPFXStream.empty()) FSigner.LoadPFXCertFromStream(FPFXStream, FPFXPassword);
        // If activation then fails, the password must be set again before another try.
        std::fill(FPFXPassword.begin(), FPFXPassword.end(), '\0');
        FPFXPassword.clear();
        for (int i = 0; i < FCERTrustedList.Count(); ++i)
            FSigner.AddTrustedCertFromStream(FCERTrustedList.GetStream(i));
        FSigner.SetActive(true);
    }
    FIsInitialized = true;
}

Trzba TEETTrzba::NewTrzba() const {
    Trzba trzba;
    trzba.Hlavicka.uuid_zpravy = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
    trzba.Hlavicka.dat_odesl = Now();
    trzba.Hlavicka.prvni_zaslani = true;
    trzba.Hlavicka.overeni = false;
    trzba.Data.dat_trzby = trzba.Hlavicka.dat_odesl;
    return trzba;
}

bool TEETTrzba::SignTrzba(Trzba& aParameters) {
    if (!FIsInitialized) return false;
    // Cleared first, so that a signing failure leaves no codes of older data.
    aParameters.KontrolniKody.pkp.clear();
    aParameters.KontrolniKody.bkp.clear();
    std::string plain = PKPPlainText(aParameters.Data);
    aParameters.KontrolniKody.pkp = FSigner.MakePKP(plain);
    aParameters.KontrolniKody.bkp = FSigner.MakeBKP(plain);
    return !aParameters.KontrolniKody.pkp.empty();
}

std::string TEETTrzba::SignMessage(const Trzba& aParameters) {
    if (!FSigner.Active()) FSigner.SetActive(true);
    // The certificate goes in before signing, as the signature is made over the finished template.
    std::string request = BuildSignedRequestTemplate(aParameters, FSigner.GetRawCertDataAsBase64String());
    FSigner.SignXML(request);
    return request;
}

std::optional<Odpoved> TEETTrzba::OdeslaniTrzby(Trzba& aParameters, bool aSendOnly) {
    FValidResponse = true;
    FErrorCode = 0;
    FErrorMessage.clear();
    // With aSendOnly the codes already in the message are kept. This step is outside the try, so
    // its exceptions reach the caller.
    if (!aSendOnly) SignTrzba(aParameters);
    try {
        std::string request = SignMessage(aParameters);
        // The hook gets the request by reference, so its changes are sent.
        if (FOnBeforeSendRequest) FOnBeforeSendRequest("OdeslaniTrzby", request);
        TEETHttpTimeouts timeouts{FConnectTimeout, FSendTimeout, FReceiveTimeout};
        TEETHttpAnswer answer = EETHttpPost(URL, request, EETSoapAction, timeouts, TLSCAFile);
        if (FOnAfterSendRequest) FOnAfterSendRequest("OdeslaniTrzby", answer.Body);
        // An answer that fails verification is still parsed and returned; callers must look at
        // ValidResponse.
        FValidResponse = FSigner.VerifyXML(answer.Body, "Body", "Id");
        return ParseOdpoved(answer.Body);
    } catch (const std::exception& e) {
        FErrorCode = -1;
        FErrorMessage = e.what();
        return std::nullopt;
    }
}
