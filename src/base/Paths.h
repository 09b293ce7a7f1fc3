// Where the program and its files are.
#pragma once

#include <string>

// Folder of the running executable, without a trailing "/".
std::string ExecutableFolder();
// The process's current folder, without a trailing "/".
std::string CurrentFolder();
// aFolder + "/" + aName
std::string JoinPath(const std::string& aFolder, const std::string& aName);
// Environment value or empty.
std::string EnvValue(const char* aName);
