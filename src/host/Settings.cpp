/*
 * Keeps named values in two INI files, one for local settings and one standing in for a registry.
 * Nothing is cached: each read loads the file anew through ReadRaw, and each write loads, changes
 * and replaces the whole file through WriteRaw. The typed getters and setters only convert text
 * around these two. A missing key or file yields the caller's default, whereas a file that exists
 * but cannot be read yields an empty, zero or false value.
 */
#include "host/Settings.h"

#include "platform/Paths.h"
#include "platform/Regional.h"

#include <SimpleIni.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace {

const char* const SettingsSection = "Seting";
// One section name, not a path; the file shows it as [SOFTWARE\Quelmar].
const char* const RegistrySection = "SOFTWARE\\Quelmar";

// Held by WriteRaw from load to rename, so two threads setting different keys cannot undo each
// other's change.
std::recursive_mutex FileMutex;

enum class ReadState { Missing, Failed, Loaded };

ReadState LoadIni(const std::string& aPath, CSimpleIniA& aIni) {
    std::error_code ec;
    // An error while looking for the file counts as Failed, not Missing, so WriteRaw will not take
    // it for a new file.
    if (!std::filesystem::exists(aPath, ec)) return ec ? ReadState::Failed : ReadState::Missing;
    aIni.SetUnicode(true);
    return aIni.LoadFile(aPath.c_str()) < 0 ? ReadState::Failed : ReadState::Loaded;
}

// Raw text of a key: nullopt when absent; sets aFailed when the file cannot be read.
std::optional<std::string> ReadRaw(const std::string& aPath, const char* aSection, const std::string& aName,
                                   bool& aFailed) {
    std::lock_guard<std::recursive_mutex> lock(FileMutex);
    CSimpleIniA ini;
    ReadState state = LoadIni(aPath, ini);
    aFailed = state == ReadState::Failed;
    if (state != ReadState::Loaded) return std::nullopt;
    const char* v = ini.GetValue(aSection, aName.c_str(), nullptr);
    if (!v) return std::nullopt;
    return std::string(v);
}

// Writes through a temporary file renamed over the old one, so a reader never sees half a file.
void WriteRaw(const std::string& aPath, const char* aSection, const std::string& aName, const std::string& aValue) {
    std::lock_guard<std::recursive_mutex> lock(FileMutex);
    try {
        CSimpleIniA ini;
        // Going on after a failed load would replace the existing file with one holding just this
        // key.
        if (LoadIni(aPath, ini) == ReadState::Failed) return;
        // LoadIni returns before its own SetUnicode when the file is missing, so a new file needs
        // it here to be stored as UTF-8.
        ini.SetUnicode(true);
        ini.SetValue(aSection, aName.c_str(), aValue.c_str());
        // In the same folder as the target, so the rename stays within one file system; the
        // process id keeps two processes from sharing the temporary file.
        std::string tmp = aPath + ".tmp" + std::to_string(::getpid());
        if (ini.SaveFile(tmp.c_str(), false) < 0) {
            std::remove(tmp.c_str());
            return;
        }
        std::error_code ec;
        std::filesystem::rename(tmp, aPath, ec);
        if (ec) std::remove(tmp.c_str());
    } catch (...) {
    }
}

// Accepts only text that is a decimal number to its end: "12" and "-3" pass, while "", "12x" and
// "12 " fail and leave aValue untouched.
bool StrictInt(const std::string& aText, long& aValue) {
    if (aText.empty()) return false;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(aText.c_str(), &end, 10);
    if (end == aText.c_str() || *end != '\0' || errno == ERANGE) return false;
    aValue = v;
    return true;
}

// The folder of the settings file: /data/a.ini gives /data, and a bare a.ini gives ".".
std::string SettingsFolder() {
    std::filesystem::path p(LocalSettingsFile());
    return p.has_parent_path() ? p.parent_path().string() : std::string(".");
}

}  // namespace

std::string LocalSettingsFile() {
    std::string env = EnvValue("QUELMAR_INI");
    return env.empty() ? JoinPath(ExecutableFolder(), "Quelmar.ini") : env;
}

std::string RegistryFile() {
    std::string env = EnvValue("QUELMAR_REGISTRY");
    return env.empty() ? JoinPath(SettingsFolder(), "registry.ini") : env;
}

std::string GetLocalSeting(const std::string& aName, const std::string& aDefaultValue) {
    bool failed = false;
    auto v = ReadRaw(LocalSettingsFile(), SettingsSection, aName, failed);
    if (failed) return std::string();
    return v ? *v : aDefaultValue;
}

// Without this overload a string literal would choose the bool version, since pointer to bool is a
// built-in conversion and std::string is not.
std::string GetLocalSeting(const std::string& aName, const char* aDefaultValue) {
    return GetLocalSeting(aName, std::string(aDefaultValue ? aDefaultValue : ""));
}

int GetLocalSeting(const std::string& aName, int aDefaultValue) {
    bool failed = false;
    auto v = ReadRaw(LocalSettingsFile(), SettingsSection, aName, failed);
    if (failed) return 0;
    long n = 0;
    // A long can be wider than an int: 3000000000 may parse but is out of range and gives the
    // default.
    if (!v || !StrictInt(*v, n) || n < INT32_MIN || n > INT32_MAX) return aDefaultValue;
    return static_cast<int>(n);
}

bool GetLocalSeting(const std::string& aName, bool aDefaultValue) {
    bool failed = false;
    auto v = ReadRaw(LocalSettingsFile(), SettingsSection, aName, failed);
    if (failed) return false;
    long n = 0;
    // Needs a number: "2" is true and "0" false, but the word "true" gives the default.
    if (!v || !StrictInt(*v, n)) return aDefaultValue;
    return n != 0;
}

long double GetLocalSetingFloat(const std::string& aName, long double aDefaultValue) {
    bool failed = false;
    auto v = ReadRaw(LocalSettingsFile(), SettingsSection, aName, failed);
    if (failed) return 0.0L;
    long double d = 0;
    if (!v || !TryStrToFloatRegional(*v, d)) return aDefaultValue;
    return d;
}

void SetLocalSeting(const std::string& aName, const std::string& aValue) {
    WriteRaw(LocalSettingsFile(), SettingsSection, aName, aValue);
}
void SetLocalSeting(const std::string& aName, const char* aValue) {
    SetLocalSeting(aName, std::string(aValue ? aValue : ""));
}
void SetLocalSeting(const std::string& aName, int aValue) { SetLocalSeting(aName, std::to_string(aValue)); }
// Written as a digit because the bool getter reads only integers.
void SetLocalSeting(const std::string& aName, bool aValue) { SetLocalSeting(aName, std::string(aValue ? "1" : "0")); }
void SetLocalSeting(const std::string& aName, long double aValue) {
    SetLocalSeting(aName, FloatToStrRegional(aValue));
}
// Without it a double argument would be ambiguous between int, bool and long double.
void SetLocalSeting(const std::string& aName, double aValue) {
    SetLocalSeting(aName, static_cast<long double>(aValue));
}

// An absent key and an unreadable file both give an empty string.
std::string LoadRegistry(const std::string& aName) {
    bool failed = false;
    auto v = ReadRaw(RegistryFile(), RegistrySection, aName, failed);
    return v ? *v : std::string();
}

void SaveRegistry(const std::string& aName, const std::string& aValue) {
    WriteRaw(RegistryFile(), RegistrySection, aName, aValue);
}

std::string GetSetting(const std::string&, const std::string& aDefault) { return aDefault; }
