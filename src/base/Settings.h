// The server's own settings: "Quelmar.ini", section "Seting", read and written one key per call
// (no cache, so a change is seen by the next reader at once), and the installation's registry values.
#pragma once

#include <string>

// Path of "Quelmar.ini": the QUELMAR_INI environment value, else beside the executable.
std::string LocalSettingsFile();
// Path of the registry file: QUELMAR_REGISTRY, else "registry.ini" beside the settings file.
// The registry file holds the application key: it is created readable by its owner only.
std::string RegistryFile();

// An absent key or a value that does not convert yields the default; a file that exists but
// cannot be read yields "", 0, false or 0.0.
std::string GetLocalSeting(const std::string& aName, const std::string& aDefaultValue);
std::string GetLocalSeting(const std::string& aName, const char* aDefaultValue);
int GetLocalSeting(const std::string& aName, int aDefaultValue);
bool GetLocalSeting(const std::string& aName, bool aDefaultValue);
long double GetLocalSetingFloat(const std::string& aName, long double aDefaultValue);

// Writes one key at once; a failure is ignored. The rest of the file, and its mode, stay as they were.
void SetLocalSeting(const std::string& aName, const std::string& aValue);
void SetLocalSeting(const std::string& aName, const char* aValue);
void SetLocalSeting(const std::string& aName, int aValue);
void SetLocalSeting(const std::string& aName, bool aValue);
void SetLocalSeting(const std::string& aName, long double aValue);  // decimal comma
void SetLocalSeting(const std::string& aName, double aValue);

// Registry key "SOFTWARE\Quelmar".
std::string LoadRegistry(const std::string& aName);
void SaveRegistry(const std::string& aName, const std::string& aValue);

// Answers aDefault: no store lies behind it.
std::string GetSetting(const std::string& aName, const std::string& aDefault);
