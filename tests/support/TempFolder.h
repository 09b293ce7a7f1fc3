// A temporary folder removed at the end of its scope.
#pragma once

#include <string>

class TTempFolder {
public:
    explicit TTempFolder(const std::string& aPrefix = "quelmar-");
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::string& Path() const { return FPath; }
    std::string File(const std::string& aName) const { return FPath + "/" + aName; }
    void MakeCurrent() const;

private:
    std::string FPath;
};

// Reads a whole file; empty when it does not exist.
std::string ReadFileText(const std::string& aPath);
void WriteFileText(const std::string& aPath, const std::string& aText);
