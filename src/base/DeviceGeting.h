// The program's version texts and the server's device identifier towards the cloud.
#pragma once

#include <string>

struct TDeviceData;

// "v1.2.3 build 4" for the running program's own file; empty text for any other file, which
// carries no version here.
std::string FileVersion(const std::string& aFileName);
std::string FileVersion();
// "1.2.3", likewise.
std::string FileVersionSimple(const std::string& aFileName);
std::string FileVersionSimple();
// Path of the running program's file.
std::string ProgramFile();

// The 43-character device identifier: from the installation's "ApplicationKey" (created and stored
// on first use) and the machine's processor, base-board and memory identifiers. The same on every
// call on one machine once the key exists.
std::string LoadDeviceID();
// The text the identifier is digested from: key + processors + base board + memory + key.
std::string DeviceIDSource(const std::string& aApplicationKey, const TDeviceData& aDevice);
// The identifier of that text: Base64 of its MD5 text, upper case, without the final "=".
std::string DeviceIDOf(const std::string& aSource);
