/*
 * Settles the path of the data folder and, on the way, brings over the contents of an older
 * folder. The path comes first because the move needs it as its target, and it is returned whether
 * or not the move worked. The move copies before it renames, so the old folder stays whole until
 * the copy is complete. After the rename, later calls find no old folder and stop at the first
 * test.
 */
#include "store/DataFolder.h"

#include "base/Paths.h"
#include "base/ServerLog.h"
#include "base/Settings.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Whether aInner is aOuter or lies inside it.
bool IsSameOrInside(const fs::path& aInner, const fs::path& aOuter) {
    auto normal = [](const fs::path& aPath, std::string& aText) {
        std::error_code ec;
        // Works for a data folder that does not exist yet: links are resolved in the existing part
        // of the path and the rest is kept as text.
        fs::path p = fs::weakly_canonical(fs::absolute(aPath), ec);
        aText = p.lexically_normal().string();
        while (aText.size() > 1 && aText.back() == '/') aText.pop_back();
        return !ec;
    };
    std::string inner, outer;
    if (!normal(aInner, inner) || !normal(aOuter, outer)) return true;  // cannot tell: move nothing
    // The added slash keeps siblings apart: for outer "/data/Q", inner "/data/Q/x" matches, while
    // "/data/Q2" does not.
    return inner == outer || inner.rfind(outer == "/" ? outer : outer + "/", 0) == 0;
}

void MoveFolderOfEarlierVersion(const fs::path& aPrevious, const fs::path& aBackup, const fs::path& aNewest) {
    std::error_code ec;
    if (!fs::is_directory(aPrevious, ec)) return;
    // A data folder that is (or lies in) the old folder must never be deleted or moved away.
    if (IsSameOrInside(aNewest, aPrevious)) return;
    const bool newestExists = fs::is_directory(aNewest, ec);
    const bool backupExists = fs::is_directory(aBackup, ec);
    if (newestExists && backupExists) {
        fs::remove_all(aPrevious, ec);
        if (ec) SaveErrorLog("GetDataFolder: " + aPrevious.string() + ": " + ec.message());
        return;
    }
    // A data folder without a backup leaves both folders as they are.
    if (newestExists) return;
    fs::create_directories(aNewest, ec);
    if (!ec) fs::copy(aPrevious, aNewest, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        // Leave the old folder whole; the next start tries again.
        SaveErrorLog("GetDataFolder: " + aPrevious.string() + " -> " + aNewest.string() + ": " + ec.message());
        std::error_code ignored;
        // A partial copy has to go: the next run would see an existing data folder, return early
        // and never finish the move.
        fs::remove_all(aNewest, ignored);
        return;
    }
    fs::rename(aPrevious, aBackup, ec);
    if (ec) {
        SaveErrorLog("GetDataFolder: " + aPrevious.string() + " -> " + aBackup.string() + ": " + ec.message());
        return;
    }
    Log("Databáze byla úspěšně přenesena do nové verze.");
}

}  // namespace

std::string GetDataFolder() {
    std::string newest = GetLocalSeting("AppDir", "");
    if (newest.empty()) {
        std::string home = EnvValue("HOMEPATH");
        if (home.empty()) home = EnvValue("HOME");
        newest = JoinPath(home, "Quelmar");
    }
    std::string programData = EnvValue("PROGRAMDATA");
    if (!programData.empty()) {
        try {
            MoveFolderOfEarlierVersion(JoinPath(programData, "Quelmar"), JoinPath(programData, "Quelmar.Backup"),
                                       newest);
        } catch (const std::exception& e) {
            LogException("GetDataFolder: ", e);
        }
    }
    return newest;
}
