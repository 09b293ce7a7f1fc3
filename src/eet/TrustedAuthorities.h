// The certificate authorities under which the EET service signs its answers: three DER files in
// certs/ of the current folder or, when the current folder has no certs/, in the installed copy
// (share/quelmar/certs beside the program's bin/ folder: /usr/share/quelmar/certs for the package).
#pragma once

#include "base/DateTime.h"

#include <string>
#include <vector>

// The file names of the three authorities.
extern const char* const EETTrustedCertNames[3];

// The folder the authorities are read from, without a trailing "/".
std::string TrustedAuthoritiesFolder();
// The installed copy's folder: <program folder>/../share/quelmar/certs.
std::string InstalledTrustedAuthoritiesFolder();

// One authority file as found.
struct TTrustedAuthority {
    std::string File;         // full path
    bool Present = false;     // the file can be read
    bool Certificate = false; // it holds one X.509 certificate in DER or PEM form
    std::string Subject;      // its subject's common name
    TDateTime NotAfter = 0;   // local time
    bool Expired = false;
};

// The trust store as found: the folder and its three authorities in the order of the names.
struct TTrustStore {
    std::string Folder;
    std::vector<TTrustedAuthority> Authorities;
    // Every file is present and a certificate: answers can be verified.
    bool Complete() const;
    // What is wrong, for a log line or a check; empty when Complete.
    std::string Problem() const;
    // The expired authorities by file name, "" when none.
    std::string ExpiredNames() const;
};

TTrustStore InspectTrustedAuthorities();
