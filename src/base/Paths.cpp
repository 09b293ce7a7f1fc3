/*
 * Asks the system for folders and the environment for values, with fallbacks instead of
 * exceptions.
 */
#include "base/Paths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

std::string ExecutableFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Without a readable link the current folder stands in, and failing that ".".
    if (ec) return CurrentFolder();
    return exe.parent_path().string();
}

std::string CurrentFolder() {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    return ec ? std::string(".") : cwd.string();
}

std::string JoinPath(const std::string& aFolder, const std::string& aName) {
    // No slash here: "/name" would point to the root folder.
    if (aFolder.empty()) return aName;
    if (aFolder.back() == '/') return aFolder + aName;
    return aFolder + "/" + aName;
}

std::string EnvValue(const char* aName) {
    const char* v = std::getenv(aName);
    return v ? std::string(v) : std::string();
}
