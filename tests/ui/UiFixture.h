// Shared pieces of the window tests: the application object, a temporary folder holding
// Quelmar.ini and the registry file, and waiting while events run.
#pragma once

#include "support/TempFolder.h"
#include "support/Terminals.h"  // FreeLoopbackPort

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class TUiFolder {
  public:
    TUiFolder();
    ~TUiFolder();
    TUiFolder(const TUiFolder&) = delete;
    TUiFolder& operator=(const TUiFolder&) = delete;

    // Replaces Quelmar.ini with aText.
    void WriteIni(const std::string& aText) const;
    std::string IniText() const;
    // The value of aKey in Quelmar.ini as written, or nullopt-like "<absent>".
    std::string IniValue(const std::string& aKey) const;
    const TTempFolder& Folder() const { return FFolder; }

  private:
    TTempFolder FFolder;
    std::vector<std::pair<std::string, std::optional<std::string>>> FPrevious;
};

// Runs events until aDone answers true; false after aSeconds.
bool WaitFor(const std::function<bool()>& aDone, int aSeconds = 20);
