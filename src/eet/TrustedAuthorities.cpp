/*
 * Locates the folder of the EET authorities, reads each named file and records how far it got:
 * readable, then parsed as a certificate, then its subject and end date. InspectTrustedAuthorities
 * runs this and answers a TTrustStore, a snapshot that the store's own methods only read. A file
 * replaced on disk therefore shows up only after a new inspection.
 */
#include "eet/TrustedAuthorities.h"

#include "base/Paths.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

const char* const EETTrustedCertNames[3] = {"trusted_CA_pg.der", "trusted_CA_prod.der",
                                            "trusted_CA_prod_ROOT.der"};

namespace {

using TX509 = std::unique_ptr<X509, decltype(&X509_free)>;

// Tries DER first, then PEM, and answers an empty pointer when neither fits. d2i_X509 moves the
// pointer it is given, so it gets the copy p, and the PEM attempt starts again from aBytes.
TX509 ParseCertificate(const std::string& aBytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(aBytes.data());
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(aBytes.size()));
    if (!cert) {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(
            BIO_new_mem_buf(aBytes.data(), static_cast<int>(aBytes.size())), &BIO_free);
        if (bio) cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
    }
    return TX509(cert, &X509_free);
}

std::string SubjectCommonName(X509* aCert) {
    X509_NAME* name = X509_get_subject_name(aCert);
    int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (index < 0) return "";
    ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    unsigned char* utf8 = nullptr;
    // On success the converter leaves a buffer it allocated to the caller, hence OPENSSL_free once
    // the bytes are copied.
    int length = ASN1_STRING_to_UTF8(&utf8, data);
    if (length < 0) return "";
    std::string result(reinterpret_cast<char*>(utf8), static_cast<size_t>(length));
    OPENSSL_free(utf8);
    return result;
}

// Answers 0 for a null or unreadable time. The certificate's time is UTC, so timegm, not mktime,
// turns it into a time_t: 2030-06-30 22:00 UTC becomes 2030-07-01 00:00 in a zone two hours ahead.
TDateTime LocalTimeOf(const ASN1_TIME* aTime) {
    std::tm utc{};
    if (aTime == nullptr || ASN1_TIME_to_tm(aTime, &utc) != 1) return 0;
    std::time_t t = timegm(&utc);
    std::tm local{};
    localtime_r(&t, &local);
    return EncodeDateTime({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                           local.tm_sec, 0});
}

TTrustedAuthority Inspect(const std::string& aFile) {
    TTrustedAuthority a;
    a.File = aFile;
    std::ifstream in(aFile, std::ios::binary);
    if (!in) return a;
    a.Present = true;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TX509 cert = ParseCertificate(bytes);
    if (!cert) return a;
    a.Certificate = true;
    a.Subject = SubjectCommonName(cert.get());
    a.NotAfter = LocalTimeOf(X509_get0_notAfter(cert.get()));
    // Negative means the end date has passed; 0 is the function's error answer and does not count
    // as expired.
    a.Expired = X509_cmp_current_time(X509_get0_notAfter(cert.get())) < 0;
    return a;
}

} // namespace

std::string InstalledTrustedAuthoritiesFolder() {
    // /usr/bin gives /usr and then /usr/share/quelmar/certs. This needs a folder without a
    // trailing slash, as parent_path of "/usr/bin/" would be /usr/bin.
    return std::filesystem::path(ExecutableFolder()).parent_path().append("share/quelmar/certs").string();
}

std::string TrustedAuthoritiesFolder() {
    const std::string local = JoinPath(CurrentFolder(), "certs");
    std::error_code ec;
    // The folder alone decides: a file absent from a local certs/ is not looked up in the
    // installed copy.
    if (std::filesystem::is_directory(local, ec)) return local;
    return InstalledTrustedAuthoritiesFolder();
}

// Expiry plays no part here; ExpiredNames reports it separately.
bool TTrustStore::Complete() const {
    for (const TTrustedAuthority& a : Authorities)
        if (!a.Certificate) return false;
    return !Authorities.empty();
}

std::string TTrustStore::Problem() const {
    std::string missing, broken;
    for (const TTrustedAuthority& a : Authorities) {
        const std::string name = std::filesystem::path(a.File).filename().string();
        if (!a.Present)
            missing += (missing.empty() ? "" : ", ") + name;
        else if (!a.Certificate)
            broken += (broken.empty() ? "" : ", ") + name;
    }
    std::string problem;
    if (!missing.empty()) problem = "missing in " + Folder + ": " + missing;
    // Both kinds are joined into one line, such as "missing in certs: a.der, b.der; not a
    // certificate: c.der".
    if (!broken.empty())
        problem += (problem.empty() ? "" : "; ") + std::string("not a certificate: ") + broken;
    return problem;
}

std::string TTrustStore::ExpiredNames() const {
    std::string expired;
    for (const TTrustedAuthority& a : Authorities)
        if (a.Certificate && a.Expired)
            expired += (expired.empty() ? "" : ", ") + std::filesystem::path(a.File).filename().string();
    return expired;
}

TTrustStore InspectTrustedAuthorities() {
    TTrustStore store;
    store.Folder = TrustedAuthoritiesFolder();
    for (const char* name : EETTrustedCertNames)
        store.Authorities.push_back(Inspect(JoinPath(store.Folder, name)));
    return store;
}
