// The restaurant's EET certificate files and the archive they arrive in.
#pragma once

#include <cstddef>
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
// Bounds of the certificate archive: a certificate and its password are a few kilobytes.
constexpr size_t MaxCertificateArchiveBytes = 16u * 1024u * 1024u;  // the download
constexpr size_t MaxCertificateEntries = 16;
constexpr size_t MaxCertificateEntryBytes = 1024u * 1024u;  // unpacked, per entry

// Extracts every entry of the archive into its folder (owner-only files). An entry whose path
// would leave the folder (absolute, "..", a link), more than MaxCertificateEntries entries or an
// entry that unpacks beyond MaxCertificateEntryBytes refuse the whole archive (nothing of it stays
// unpacked); answers whether both certificate files exist beside the archive afterwards.
bool UnpackCertificateArchive(const std::string& aArchivePath);
