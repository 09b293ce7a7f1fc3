// The EET certificate archive the cloud hands out, and the stamp that asks for it.
#pragma once

#include <string>

namespace cloudsim {

// SHA-1 of the text taken as 7-bit ASCII (other characters count as "?"), 40 lower-case hex digits.
std::string Sha1Hex(const std::string& aText);

// A ZIP archive holding "certificate.p12" and "password.txt" (the password as its first line).
// Throws std::runtime_error when the archive cannot be built.
std::string BuildCertificateArchive(const std::string& aP12, const std::string& aPassword);

} // namespace cloudsim
