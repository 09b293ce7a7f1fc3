/*
 * Unpacks a certificate archive into the folder it lies in, and later finds that folder and its
 * password for a restaurant. UnpackCertificateArchive works in two passes: the first checks the
 * entries' names, types and declared sizes, and only when all have passed does the second write
 * files. Success is judged by the password file and the certificate file being on disk, the same
 * test IsCertificateDownloded uses. The restaurant's folder is derived from EET.Hash, and an empty
 * path stands for a hash that is not valid.
 */
#include "eet/CertificateStore.h"

#include "base/CodePage.h"
#include "base/Masking.h"
#include "base/Paths.h"
#include "base/ServerLog.h"
#include "store/DataFolder.h"
#include "store/DBClasses.h"
#include "store/RestaurantClasses.h"

#include <zip.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

void ShowCertificateStoreLog(const std::string& aText) { GetFormServerLog().ShowLog(aText, LOG_LEVEL_HIGH); }

// A relative path of plain components, none of them "." or "..".
bool IsSafeEntryName(const std::string& aName) {
    // A leading slash matters because joining a folder with an absolute path drops the folder.
    if (aName.empty() || aName[0] == '/' || aName.find('\\') != std::string::npos ||
        aName.find('\0') != std::string::npos)
        return false;
    // "a/b.txt" passes, "a/../b.txt" does not. A folder entry such as "a/" ends in an empty
    // component, which is let through.
    for (const auto& part : fs::path(aName)) {
        std::string p = part.string();
        if (p == ".." || p == "." || p.find(':') != std::string::npos) return false;
    }
    return true;
}

bool IsLinkEntry(zip_t* aZip, zip_uint64_t aIndex) {
    zip_uint8_t os = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(aZip, aIndex, 0, &os, &attributes) != 0) return false;
    if (os != ZIP_OPSYS_UNIX) return false;
    // For entries made on Unix the file mode sits in the upper 16 bits: 0xA1FF0000 shifted gives
    // 0xA1FF, a symbolic link.
    return S_ISLNK((attributes >> 16) & 0xFFFF);
}

// The entry's unpacked size as the archive declares it, when it is within the bound.
bool DeclaredWithinBound(zip_t* aZip, zip_uint64_t aIndex) {
    zip_stat_t st;
    zip_stat_init(&st);
    // libzip flags in st.valid which fields it filled in; an entry without a known size counts as
    // over the bound.
    if (zip_stat_index(aZip, aIndex, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return false;
    return st.size <= MaxCertificateEntryBytes;
}

// Unpacks one entry; false when it cannot be read or written, or unpacks beyond the bound whatever
// its header declares.
bool ExtractEntry(zip_t* aZip, zip_uint64_t aIndex, const fs::path& aTarget) {
    zip_file_t* in = zip_fopen_index(aZip, aIndex, 0);
    if (!in) return false;
    // O_NOFOLLOW makes the open fail when the target itself is a symbolic link, so the data cannot
    // land where the link points.
    int fd = ::open(aTarget.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    char buffer[16384];
    size_t written = 0;
    while (ok) {
        zip_int64_t n = zip_fread(in, buffer, sizeof buffer);
        if (n < 0) ok = false;
        // 0 is the end of the entry and leaves ok true; a negative count is a read error.
        if (n <= 0) break;
        written += static_cast<size_t>(n);
        // The total is tested before the write, so the block that crosses the bound is not
        // written. A short write counts as a failure too.
        ok = written <= MaxCertificateEntryBytes && ::write(fd, buffer, static_cast<size_t>(n)) == n;
    }
    // The mode given to open applies only to a file it creates; fchmod sets it on one that was
    // already there.
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    zip_fclose(in);
    return ok;
}

}  // namespace

bool CertificateFilesExist(const std::string& aFolder) {
    std::error_code ec;
    // With the error_code form a path that cannot be examined counts as missing instead of
    // throwing.
    return fs::exists(JoinPath(aFolder, CertificatePasswordFileName), ec) &&
           fs::exists(JoinPath(aFolder, CertificateFileName), ec);
}

bool CreatePrivateFolder(const std::string& aFolder) {
    std::error_code ec;
    fs::path path(aFolder);
    fs::path built;
    // For "/a/b/c" the steps are "/", "/a", "/a/b" and "/a/b/c". Folders that exist keep their
    // mode, new ones are open to the owner only.
    for (const auto& part : path) {
        built /= part;
        if (built.empty() || fs::exists(built, ec)) continue;
        // EEXIST is no failure: the folder may have been made since the test above.
        if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return fs::is_directory(path, ec);
}

bool UnpackCertificateArchive(const std::string& aArchivePath) {
    const fs::path folder = fs::path(aArchivePath).parent_path();
    // Files already unpacked end the call before the archive is opened, so they must be gone
    // before another archive can take their place.
    if (CertificateFilesExist(folder.string())) {
        ShowCertificateStoreLog("Certifikát existuje a je rozbalen - Přeskakuji");
        return true;
    }
    int error = 0;
    // ZIP_CHECKCONS adds libzip's stricter consistency checks. An archive that does not open skips
    // to the final test.
    zip_t* zip = zip_open(aArchivePath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (zip) {
        zip_int64_t count = zip_get_num_entries(zip, 0);
        bool safe = true;
        if (count < 0 || count > static_cast<zip_int64_t>(MaxCertificateEntries)) {
            ShowCertificateStoreLog("Archiv s certifikatem má příliš mnoho položek: " + std::to_string(count));
            safe = false;
        }
        for (zip_int64_t i = 0; i < count && safe; ++i) {
            const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(i), 0);
            if (!name || !IsSafeEntryName(name) || IsLinkEntry(zip, static_cast<zip_uint64_t>(i))) {
                ShowCertificateStoreLog(std::string("Archiv s certifikatem obsahuje nepovolenou cestu: ") + (name ? name : ""));
                safe = false;
            } else if (!DeclaredWithinBound(zip, static_cast<zip_uint64_t>(i))) {
                ShowCertificateStoreLog(std::string("Archiv s certifikatem obsahuje příliš velkou položku: ") + name);
                safe = false;
            }
        }
        std::vector<fs::path> written;
        for (zip_int64_t i = 0; i < count && safe; ++i) {
            std::string name = zip_get_name(zip, static_cast<zip_uint64_t>(i), 0);
            fs::path target = folder / name;
            // back() needs a non-empty name, which the first pass has made sure of.
            if (name.back() == '/') {
                CreatePrivateFolder(target.string());
                continue;
            }
            // An archive need not list its folders as entries, so the parent is made here.
            CreatePrivateFolder(target.parent_path().string());
            // Noted before the extraction, so that a file left half written is removed as well.
            written.push_back(target);
            if (!ExtractEntry(zip, static_cast<zip_uint64_t>(i), target)) {
                // An entry that could not be unpacked whole (one that unpacks beyond what its header
                // declared among them) takes what was unpacked with it.
                ShowCertificateStoreLog("Archiv s certifikatem se nepodařilo rozbalit celý: " + name);
                std::error_code ec;
                for (const fs::path& file : written) fs::remove(file, ec);
                break;
            }
        }
        zip_discard(zip);
    }
    // An archive that unpacked whole but lacks either file still gives false.
    return CertificateFilesExist(folder.string());
}

std::string TDataRestaurant::GetCertificateFolder() const {
    if (!IsValidDatabaseHash(EET.Hash)) return {};
    return JoinPath(JoinPath(GetDataFolder(), "certs"), EET.Hash) + "/";
}

bool TDataRestaurant::IsCertificateDownloded() const {
    if (!EET.Enabled || EET.Hash.empty()) return false;
    std::string folder = GetCertificateFolder();
    if (folder.empty()) return false;
    std::error_code ec;
    if (!fs::exists(GetDataFolder(), ec)) fs::create_directories(GetDataFolder(), ec);
    if (!fs::is_directory(folder, ec)) return false;
    return CertificateFilesExist(folder);
}

std::string TDataRestaurant::GetCertificatePassword() const {
    std::string folder = GetCertificateFolder();
    if (folder.empty()) return {};
    return ReadCertificatePassword(folder);
}

std::string ReadCertificatePassword(const std::string& aFolder) {
    std::ifstream in(JoinPath(aFolder, CertificatePasswordFileName), std::ios::binary);
    if (!in) return {};
    std::string line;
    std::getline(in, line);
    // getline removes only the line feed, so a file with Windows line ends leaves "abc\r", cut
    // here to "abc".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string password = AnsiToUtf8(line);
    // The converted text is registered, since that is the form callers receive.
    RegisterSecret("certificate password of " + aFolder, password);
    return password;
}
