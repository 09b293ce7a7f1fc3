// The restaurant's EET certificate files and the archive they arrive in.
#pragma once

#include <string>

constexpr const char* CertificateArchiveName = "certificate.zip";
constexpr const char* CertificateFileName = "certificate.p12";
constexpr const char* CertificatePasswordFileName = "password.txt";

// Both "password.txt" and "certificate.p12" exist in aFolder.
bool CertificateFilesExist(const std::string& aFolder);
// The first line of "password.txt" in aFolder (Windows-1250, given as UTF-8), registered as a
// secret; empty when there is none.
std::string ReadCertificatePassword(const std::string& aFolder);
// Creates the folder and its missing parents, the new ones readable by the owner only.
bool CreatePrivateFolder(const std::string& aFolder);
// Extracts every entry of the archive into its folder (owner-only files). An entry whose path
// would leave the folder (absolute, "..", a link) refuses the whole archive; answers whether both
// certificate files exist beside the archive afterwards.
bool UnpackCertificateArchive(const std::string& aArchivePath);
