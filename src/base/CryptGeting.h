// Digests and identifiers.
#pragma once

#include <string>

// MD5 of the first half of the text's UTF-16LE bytes (as many bytes as the text has UTF-16 units),
// as 32 upper-case hexadecimal digits. The application key and the device identifier are made this
// way, and the cloud knows installations by them, so the rule must not change.
std::string CryptMD5(const std::string& aText);
// SHA-1 of the text as 7-bit ASCII (any other character counts as "?"), 40 lower-case hex digits.
std::string SHA1FromString(const std::string& aText);
// A new GUID as 8-4-4-4-12 upper-case hexadecimal digits without braces; empty when none is made.
std::string CreateUUID();
// RFC 2045 Base64 of the bytes.
std::string Base64Encode(const std::string& aBytes);
