/*
 * Creates a uniquely named folder that its object deletes with all contents, and reads and writes
 * whole files as unchanged bytes.
 */
#include "support/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

TTempFolder::TTempFolder(const std::string& aPrefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (aPrefix + "XXXXXX")).string();
    // mkdtemp replaces the six X characters in place, so tmpl holds the real path afterwards.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    FPath = tmpl;
}

TTempFolder::~TTempFolder() {
    std::error_code ec;
    // The error_code form reports a failed removal without throwing, which a destructor must not
    // do.
    std::filesystem::remove_all(FPath, ec);
}

void TTempFolder::MakeCurrent() const { std::filesystem::current_path(FPath); }

std::string ReadFileText(const std::string& aPath) {
    std::ifstream in(aPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFileText(const std::string& aPath, const std::string& aText) {
    std::ofstream out(aPath, std::ios::binary | std::ios::trunc);
    out << aText;
}
