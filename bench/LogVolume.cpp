/*
 * Maps the name of each log file directly in a folder to its size, leaving subfolders unread.
 */
#include "LogVolume.h"

#include <filesystem>

namespace bench {

std::map<std::string, long long> LogSizes(const std::string& aFolder) {
    std::map<std::string, long long> sizes;
    for (const auto& entry : std::filesystem::directory_iterator(aFolder)) {
        const std::string name = entry.path().filename().string();
        // A file named just ".log" is left out.
        if (entry.is_regular_file() && name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0)
            sizes[name] = static_cast<long long>(entry.file_size());
    }
    return sizes;
}

}  // namespace bench
