// The server's windows: the tray icon, the main window, the log and settings windows and the API
// access dialog. They attach to a core that runs on its own service thread, as it does headless;
// they only observe it and command it.
#pragma once

#include <memory>

class QApplication;
class TFormApiAccess;
class TFormQuelmarServer;
class TFormServerLog;
class TFormServerSettings;
class TServerCore;

class TWindows {
  public:
    // Creates the windows (all hidden; the tray icon shows) attached to aCore, before the core is
    // created so that they see its first signals. The operator's "end" quits aApp's event loop.
    // While they exist, error messages become dialogs on aApp's thread.
    TWindows(QApplication& aApp, TServerCore& aCore);
    ~TWindows();
    TWindows(const TWindows&) = delete;
    TWindows& operator=(const TWindows&) = delete;

  private:
    std::unique_ptr<TFormServerLog> FLogForm;
    std::unique_ptr<TFormServerSettings> FSettingsForm;
    std::unique_ptr<TFormQuelmarServer> FMainForm;
    std::unique_ptr<TFormApiAccess> FApiAccess;
};
