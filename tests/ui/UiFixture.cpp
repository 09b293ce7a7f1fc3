/*
 * Starts one QApplication before the window tests run and gives each test a private place for its
 * settings. TUiFolder points two environment variables into its temporary folder and puts the
 * earlier values back when it is destroyed, so it must exist before the code under test looks for
 * its files. WaitFor keeps the event loop turning until a condition holds.
 */
#include "UiFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace {

// One application object for all window tests, on Qt's offscreen platform unless another is chosen.
class TQtApplication : public ::testing::Environment {
  public:
    void SetUp() override {
        // The platform is chosen while QApplication is being built, so the variable must be set
        // before that.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        FApp = new QApplication(FArgc, FArgv);
    }
    void TearDown() override {
        delete FApp;
        FApp = nullptr;
    }

  private:
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so both are
    // members and not locals of SetUp.
    int FArgc = 1;
    char FName[8] = "test_ui";
    char* FArgv[2] = {FName, nullptr};
    QApplication* FApp = nullptr;
};

// GoogleTest takes ownership of the environment and deletes it; registering from an initialiser
// puts it in place before main starts.
[[maybe_unused]] ::testing::Environment* const QtApplication =
    ::testing::AddGlobalTestEnvironment(new TQtApplication);

} // namespace

TUiFolder::TUiFolder() : FFolder("quelmar-ui-") {
    for (const char* name : {"QUELMAR_INI", "QUELMAR_REGISTRY"}) {
        const char* value = std::getenv(name);
        // nullopt records that the variable was not set, so the destructor removes it instead of
        // leaving it empty.
        FPrevious.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("QUELMAR_INI", FFolder.File("Quelmar.ini").c_str(), 1);
    setenv("QUELMAR_REGISTRY", FFolder.File("registry.ini").c_str(), 1);
}

TUiFolder::~TUiFolder() {
    // Back to the test program's own files.
    for (const auto& [name, value] : FPrevious) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

void TUiFolder::WriteIni(const std::string& aText) const {
    WriteFileText(FFolder.File("Quelmar.ini"), aText);
}

std::string TUiFolder::IniText() const {
    return ReadFileText(FFolder.File("Quelmar.ini"));
}

// Sections are ignored and the first matching key wins. Spaces around '=' are dropped: "AppDir =
// /x" gives "/x".
std::string TUiFolder::IniValue(const std::string& aKey) const {
    std::istringstream in(IniText());
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        if (key != aKey) continue;
        std::string value = line.substr(eq + 1);
        while (!value.empty() && value.front() == ' ')
            value.erase(0, 1);
        return value;
    }
    return "<absent>";
}

bool WaitFor(const std::function<bool()>& aDone, int aSeconds) {
    QElapsedTimer timer;
    timer.start();
    while (!aDone()) {
        // The condition is tested before the time, so a result that is already there counts even
        // at the limit.
        if (timer.elapsed() > aSeconds * 1000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}
