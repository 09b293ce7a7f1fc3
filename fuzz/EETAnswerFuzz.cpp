// The EET service's answer as the sale sender reads it: the signature check against the trusted
// authorities, then the reading of the answer. The signer holds a playground key; answers are
// checked as on the day the real sample answer was signed, so that it verifies.
#include "eet/EETMessage.h"
#include "eet/EETSigner.h"
#include "eet/EETTrzba.h"
#include "support/FuzzSupport.h"

#include <libxml/xmlerror.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <string>

namespace {

std::unique_ptr<TEETSigner> Signer;

// The XML libraries' complaints about broken answers would bury the fuzzer's own output.
void Quiet(void*, const char*, ...) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PrepareFuzzFolder();
    Signer = std::make_unique<TEETSigner>();
    Signer->LoadPFXCertFromFile(FuzzSourceFile("data/EET_CA1_Playground-CZ00000019.p12"), "eet");
    Signer->AddTrustedCertFromFileName(FuzzSourceFile("data/trusted_CA_prod.der"));
    Signer->AddTrustedCertFromFileName(FuzzSourceFile("data/trusted_CA_prod_ROOT.der"));
    Signer->SetActive(true);
    struct tm when = {};
    when.tm_year = 2021 - 1900;
    when.tm_mon = 8;
    when.tm_mday = 27;
    when.tm_hour = 12;
    Signer->SetVerificationTime(timegm(&when));
    // The genuine answer must verify, or the fuzzer never reaches the accepting path.
    if (!Signer->VerifyXML(ReadWholeFile(FuzzSourceFile("corpus/EETAnswerFuzz/real-response-1.xml")), "Body", "Id")) {
        std::fprintf(stderr, "the genuine EET answer does not verify\n");
        std::abort();
    }
    xmlSetGenericErrorFunc(nullptr, Quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
    const std::string answer(reinterpret_cast<const char*>(aData), aSize);
    try {
        (void)Signer->VerifyXML(answer, "Body", "Id");
    } catch (const std::exception&) {
    }
    try {
        Odpoved odpoved = ParseOdpoved(answer);
        (void)TEETTrzba::HasVarovani(odpoved);
    } catch (const std::exception&) {
    }
    return 0;
}
