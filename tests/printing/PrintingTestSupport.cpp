/*
 * Prepares the process and the current folder for the printing tests and gives them helpers for
 * layouts, log reading and order items. A global environment registered during static
 * initialisation sets environment variables, then creates the Qt application, before any test
 * runs. Layout and log helpers work on relative files, so tests share whatever the current folder
 * holds.
 */
#include "PrintingTestSupport.h"

#include "base/HostLib.h"
#include "support/CupsTestServer.h"
#include "support/TempFolder.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace {

// Fonts and painting need the Qt GUI application; the settings file lives in the test's own folder.
class TPrintingEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // A platform chosen by the caller wins; otherwise "offscreen" lets Qt start without a
        // display. Qt reads this when the application is constructed, so it must be set first.
        if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("QUELMAR_INI", (std::filesystem::current_path() / "Quelmar.ini").c_str(), 1);
        FApp = std::make_unique<QGuiApplication>(FArgc, FArgv);
    }
    void TearDown() override {
        TCupsTestServer::Stop();
        FApp.reset();
    }

  private:
    // QGuiApplication keeps references to argc and argv, so they are members that outlive it
    // rather than locals of SetUp.
    int FArgc = 1;
    char FName[16] = "test_printing";
    char* FArgv[2] = {FName, nullptr};
    std::unique_ptr<QGuiApplication> FApp;
};

::testing::Environment* const PrintingEnvironment =
    ::testing::AddGlobalTestEnvironment(new TPrintingEnvironment);

} // namespace

void InstallDefaultLayouts() {
    for (const char* name : {"BonTicket.fr3", "BonTicketBar.fr3"})
        std::filesystem::copy_file(std::string(QUELMAR_SOURCE_DIR) + "/layouts/" + name, name,
                                   std::filesystem::copy_options::overwrite_existing);
}

void RemoveLayouts() {
    for (const char* name :
         {"BonTicket.fr3", "BonTicketBar.fr3", "copyBonTicket.fr3", "copyBonTicketBar.fr3"})
        std::filesystem::remove(name);
}

std::string HostLogText() {
    return ReadFileText(HostLogFileName());
}

std::vector<std::string> HostLogMessages(size_t aFrom) {
    std::string text = HostLogText();
    std::vector<std::string> messages;
    // An offset beyond the end of the log is clamped and gives an empty list.
    size_t pos = std::min(aFrom, text.size());
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        // "yyyy-mm-dd hh:nn:ss.zzz " before each message
        messages.push_back(line.size() > 24 ? line.substr(24) : std::string());
        // Steps over the newline; a final line without one ends the loop, because pos becomes
        // text.size() + 1.
        pos = end + 1;
    }
    return messages;
}

TBonOrderItem Item(const std::string& aName, long double aCountNew, int aCourse, int aSubGroup, bool aKitchen,
                   int aProductId) {
    TBonOrderItem item;
    item.Name = aName;
    item.CountNew = aCountNew;
    item.IDGroup = aCourse;
    item.IDSubGroupX = aSubGroup;
    item.IDProduct = aProductId;
    item.ProductExists = true;
    item.ProductOnTableClose = aKitchen;
    return item;
}
