/*
 * Hashes text with OpenSSL and packs a certificate and its password into a ZIP built wholly in
 * memory with libzip. The two functions share no state, and each call works on objects of its own.
 * Failures reported by either library surface as std::runtime_error.
 */
#include "SimCertificate.h"

#include <openssl/evp.h>
#include <zip.h>

#include <cstdio>
#include <stdexcept>

namespace cloudsim {

std::string Sha1Hex(const std::string& aText) {
    std::string ascii;
    for (unsigned char c : aText) {
        // In UTF-8 a lead byte of a longer character adds the "?", and its continuation bytes
        // (binary 10xxxxxx) add nothing, so "Stůl" is hashed as "St?l".
        if (c < 0x80)
            ascii += static_cast<char>(c);
        else if ((c & 0xC0) != 0x80)
            ascii += '?'; // one "?" per character, not per byte
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(ascii.data(), ascii.size(), digest, &length, EVP_sha1(), nullptr) != 1)
        throw std::runtime_error("SHA-1 failed");
    static const char* hex = "0123456789abcdef";
    std::string result;
    for (unsigned int i = 0; i < length; ++i) {
        result += hex[digest[i] >> 4];
        result += hex[digest[i] & 0x0F];
    }
    return result;
}

std::string BuildCertificateArchive(const std::string& aP12, const std::string& aPassword) {
    // Must live until zip_close: the archive's sources point into this string and aP12 without
    // copying them.
    const std::string passwordText = aPassword + "\r\n";
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) throw std::runtime_error("cannot create the archive buffer");
    // The archive takes over one reference and drops it when closed; this extra one keeps the
    // buffer readable afterwards.
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(buffer);
        throw std::runtime_error("cannot open the archive buffer");
    }
    auto add = [&](const char* aName, const std::string& aData) {
        zip_source_t* s = zip_source_buffer(archive, aData.data(), aData.size(), 0);
        if (!s || zip_file_add(archive, aName, s, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            // A source belongs to the archive only once zip_file_add succeeds; until then it has
            // to be freed here.
            if (s) zip_source_free(s);
            return false;
        }
        return true;
    };
    bool ok = add("certificate.p12", aP12) && add("password.txt", passwordText);
    if (!ok) {
        zip_discard(archive);
        zip_source_free(buffer);
        throw std::runtime_error("cannot add the certificate files to the archive");
    }
    if (zip_close(archive) < 0) {
        // A failed zip_close leaves the archive open, so it still has to be discarded.
        zip_discard(archive);
        zip_source_free(buffer);
        throw std::runtime_error("cannot write the archive");
    }
    std::string bytes;
    if (zip_source_open(buffer) == 0) {
        zip_source_seek(buffer, 0, SEEK_END);
        zip_int64_t size = zip_source_tell(buffer);
        zip_source_seek(buffer, 0, SEEK_SET);
        if (size > 0) {
            bytes.resize(static_cast<size_t>(size));
            zip_int64_t read = zip_source_read(buffer, bytes.data(), static_cast<zip_uint64_t>(size));
            // A failed read returns -1 and empties the string, which the check below turns into an
            // exception.
            bytes.resize(read > 0 ? static_cast<size_t>(read) : 0);
        }
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    if (bytes.empty()) throw std::runtime_error("the archive is empty");
    return bytes;
}

} // namespace cloudsim
