/*
 * Reads and writes single keys of two INI files, loading the file afresh on each access. The typed
 * readers go through ReadRaw, which tells an absent key from an unreadable file, and then convert
 * the text. The writers turn their value into text and end in WriteRaw, which loads the file,
 * changes one key and replaces the whole file by a rename. Both hold FileMutex throughout, so
 * threads of this process cannot lose each other's changes; between processes the rename only
 * prevents half-written files.
 */
#include "base/Settings.h"

#include "base/Paths.h"
#include "base/Regional.h"

#include <SimpleIni.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The spelling is part of the file format: with another one, the values already stored would no
// longer be found.
const char* const SettingsSection = "Seting";
const char* const RegistrySection = "SOFTWARE\\Quelmar";

std::recursive_mutex FileMutex;

// Missing and Failed must stay apart: a writer may create a missing file but must not replace an
// unreadable one, and readers answer the default for the first and an empty or zero value for the
// second.
enum class ReadState { Missing, Failed, Loaded };

ReadState LoadIni(const std::string& aPath, CSimpleIniA& aIni) {
    std::error_code ec;
    auto status = std::filesystem::status(aPath, ec);
    // Tested before ec, because status() may set ec for a missing path too, which would then count
    // as Failed.
    if (status.type() == std::filesystem::file_type::not_found) return ReadState::Missing;
    if (ec || !std::filesystem::is_regular_file(status)) return ReadState::Failed;
    std::ifstream in(aPath, std::ios::binary);
    if (!in) return ReadState::Failed;
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return ReadState::Failed;
    aIni.SetUnicode(true);
    return aIni.LoadData(data) < 0 ? ReadState::Failed : ReadState::Loaded;
}

// Raw text of a key: nullopt when absent; sets aFailed when the file cannot be read.
std::optional<std::string> ReadRaw(const std::string& aPath, const char* aSection, const std::string& aName,
                                   bool& aFailed) {
    std::lock_guard<std::recursive_mutex> lock(FileMutex);
    CSimpleIniA ini;
    ReadState state = LoadIni(aPath, ini);
    aFailed = state == ReadState::Failed;
    if (state != ReadState::Loaded) return std::nullopt;
    // The null default marks an absent key; a key that is present with nothing after "=" comes
    // back as an empty text, not as nullopt.
    const char* v = ini.GetValue(aSection, aName.c_str(), nullptr);
    if (!v) return std::nullopt;
    return std::string(v);
}

// Writes the text to a fresh file with the given mode, so that nobody else can read it meanwhile.
bool WriteNewFile(const std::string& aPath, const std::string& aText, mode_t aMode) {
    ::unlink(aPath.c_str());
    // O_EXCL makes the open fail if something has appeared at the path since the unlink, so the
    // text goes only into a file created here.
    int fd = ::open(aPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, aMode);
    if (fd < 0) return false;
    ::fchmod(fd, aMode);  // the mode stands as given, whatever the umask
    size_t done = 0;
    // write() may take fewer bytes than asked, so each round continues at done; an interrupted
    // call is repeated, any other error ends the loop and leaves done short of the size.
    while (done < aText.size()) {
        ssize_t n = ::write(fd, aText.data() + done, aText.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    bool ok = done == aText.size();
    // close() can report a write error that came late; it counts as a failure so that WriteRaw
    // does not rename an incomplete file into place.
    if (::close(fd) != 0) ok = false;
    return ok;
}

// Writes through a temporary file renamed over the old one, so a reader never sees half a file.
// An existing file keeps its mode; a new one gets aNewFileMode.
void WriteRaw(const std::string& aPath, const char* aSection, const std::string& aName, const std::string& aValue,
              mode_t aNewFileMode) {
    std::lock_guard<std::recursive_mutex> lock(FileMutex);
    try {
        CSimpleIniA ini;
        // Saving after a failed load would replace all the existing content with this one key. A
        // missing file goes on with an empty ini and is created.
        if (LoadIni(aPath, ini) == ReadState::Failed) return;
        ini.SetUnicode(true);
        ini.SetValue(aSection, aName.c_str(), aValue.c_str());
        std::string text;
        if (ini.Save(text, false) < 0) return;
        mode_t mode = aNewFileMode;
        struct stat st {};
        // The mask drops the file type bits and keeps the permissions: 0100600 becomes 0600.
        if (::stat(aPath.c_str(), &st) == 0) mode = st.st_mode & 07777;
        // The temporary file lies in the target's folder, since a rename works only within one
        // file system. The process number keeps two processes apart; threads are kept apart by the
        // lock.
        std::string tmp = aPath + ".tmp" + std::to_string(::getpid());
        if (!WriteNewFile(tmp, text, mode)) {
            std::remove(tmp.c_str());
            return;
        }
        std::error_code ec;
        std::filesystem::rename(tmp, aPath, ec);
        if (ec) std::remove(tmp.c_str());
    } catch (...) {
    }
}

// A whole Integer (32 bits) in decimal, nothing else.
bool StrictInt(const std::string& aText, int& aValue) {
    if (aText.empty()) return false;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(aText.c_str(), &end, 10);
    // "12a" stops at "a" and is refused. "3000000000" fits a 64-bit long, so the explicit 32-bit
    // range check is what refuses it.
    if (end == aText.c_str() || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    aValue = static_cast<int>(v);
    return true;
}

// A bare file name such as "a.ini" has no parent path and yields the current folder.
std::string SettingsFolder() {
    std::filesystem::path p(LocalSettingsFile());
    return p.has_parent_path() ? p.parent_path().string() : std::string(".");
}

}  // namespace

std::string LocalSettingsFile() {
    std::string env = EnvValue("QUELMAR_INI");
    return env.empty() ? JoinPath(ExecutableFolder(), "Quelmar.ini") : env;
}

// Unless set itself, it follows the settings file: with QUELMAR_INI "/data/a.ini" the registry is
// "/data/registry.ini".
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

// Without this overload a string literal would choose the bool version, because pointer to bool is
// a built-in conversion and ranks above building a std::string.
std::string GetLocalSeting(const std::string& aName, const char* aDefaultValue) {
    return GetLocalSeting(aName, std::string(aDefaultValue ? aDefaultValue : ""));
}

int GetLocalSeting(const std::string& aName, int aDefaultValue) {
    bool failed = false;
    auto v = ReadRaw(LocalSettingsFile(), SettingsSection, aName, failed);
    if (failed) return 0;
    int n = 0;
    if (!v || !StrictInt(*v, n)) return aDefaultValue;
    return n;
}

bool GetLocalSeting(const std::string& aName, bool aDefaultValue) {
    bool failed = false;
    auto v = ReadRaw(LocalSettingsFile(), SettingsSection, aName, failed);
    if (failed) return false;
    int n = 0;  // a Boolean is an Integer, non-zero for true
    // "2" reads as true, while the word "true" is no integer and yields the default.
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
    WriteRaw(LocalSettingsFile(), SettingsSection, aName, aValue, 0644);
}
// Keeps a literal from choosing the bool overload, which would store "1" instead of the text.
void SetLocalSeting(const std::string& aName, const char* aValue) {
    SetLocalSeting(aName, std::string(aValue ? aValue : ""));
}
void SetLocalSeting(const std::string& aName, int aValue) { SetLocalSeting(aName, std::to_string(aValue)); }
void SetLocalSeting(const std::string& aName, bool aValue) { SetLocalSeting(aName, std::string(aValue ? "1" : "0")); }
void SetLocalSeting(const std::string& aName, long double aValue) {
    SetLocalSeting(aName, FloatToStrRegional(aValue));
}
// Without it a double argument would be ambiguous between the int, bool and long double overloads.
void SetLocalSeting(const std::string& aName, double aValue) {
    SetLocalSeting(aName, static_cast<long double>(aValue));
}

// The failed flag is not passed on: an unreadable file, a missing file and an absent key all give
// an empty text.
std::string LoadRegistry(const std::string& aName) {
    bool failed = false;
    auto v = ReadRaw(RegistryFile(), RegistrySection, aName, failed);
    return v ? *v : std::string();
}

void SaveRegistry(const std::string& aName, const std::string& aValue) {
    WriteRaw(RegistryFile(), RegistrySection, aName, aValue, 0600);  // holds the application key
}

std::string GetSetting(const std::string&, const std::string& aDefault) { return aDefault; }
