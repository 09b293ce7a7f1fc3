// The main window "Quelmar Server": address, port, online state and data folder of the server, its
// buttons, and the tray icon with its menu. It commands the core (Start, Stop, shutdown) and shows
// what the core reports; closing it only hides it until the operator ends the server.
#pragma once

#include "app/ServerCore.h"

#include <QSystemTrayIcon>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class TFormServerLog;
class TFormServerSettings;
class THealthWatch;
struct THealthSummary;

class TFormQuelmarServer : public QWidget {
    Q_OBJECT
  public:
    static constexpr const char* Caption = "Quelmar Server";
    static constexpr const char* BalloonStarted = "Aplikace spuštěna do režimu online ...";
    static constexpr const char* BalloonMinimized = "Aplikace minimalizována a stále běží ...";

    TFormQuelmarServer(TServerCore& aCore, TFormServerLog* aLogForm, TFormServerSettings* aSettingsForm,
                       QWidget* aParent = nullptr);

    // Empties the status labels.
    void ClearForm();
    // "Start" enabled exactly while the request port is closed, "Stop" exactly while it is open.
    void RefreshButtons();
    // Shows the window in front (tray double click, menu, balloon click).
    void ShowApplication();
    // The status timer's work: online state, last-online time, next synchronisation.
    void TimerUpdatesTimer(const TServerStatus& aStatus);
    // The status area under the labels; a balloon when sales or uploads newly wait too long.
    void ShowHealth(const THealthSummary& aSummary);
    // Shows the tray balloon "Quelmar Server, <version>" with aText.
    void ShowBalloon(const QString& aText);
    // The tray menu's items as the window's state asks.
    void RefreshTrayMenu();
    // "Ukončit Server": frees nothing itself; ends the server through the close.
    void ButtonCloseServerClick();
    // The tray menu's "Ukončit".
    void TrayCloseClick();

    // Whether a notification area exists (probed at creation). Without one the window is the only
    // way to the server: a close minimises it instead of hiding it.
    bool TrayAvailable() const { return FTrayAvailable; }
    void SetTrayAvailable(bool aAvailable) { FTrayAvailable = aAvailable; }
    // What "Synchronize" runs (on the service thread); the button stays disabled without it.
    void SetSynchronizeHandler(std::function<void(TServerHost&)> aHandler) {
        FSynchronize = std::move(aHandler);
    }

    bool HasCanClose = false;
    QLineEdit* EditServerIP = nullptr;
    QLineEdit* EditPort = nullptr;
    QLabel* LabelStatus = nullptr;
    QLabel* LabelLastTimeStatus = nullptr;
    QLabel* LabelDataFolder = nullptr;
    QLabel* LabelNextUpdate = nullptr;
    QLabel* LabelLogedUser = nullptr;
    QLabel* LabelHealth = nullptr;
    THealthWatch* Health = nullptr;
    QPushButton* ButtonSettings = nullptr;
    QPushButton* ButtonStart = nullptr;
    QPushButton* ButtonDisconnect = nullptr;
    QPushButton* ButtonShowLogs = nullptr;
    QPushButton* ButtonSynchronize = nullptr;
    QPushButton* ButtonCloseServer = nullptr;
    QSystemTrayIcon* TrayIcon1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* MenuShow = nullptr;
    QAction* MenuHide = nullptr;
    QAction* MenuApiAccess = nullptr;
    QAction* MenuServerAddress = nullptr;
    QAction* MenuClose = nullptr;

    bool Started() const { return FStarted; }
    const QString& LastBalloon() const { return FLastBalloon; }

  signals:
    // The close was confirmed: the server ends.
    void Closing();

  protected:
    bool event(QEvent* aEvent) override;
    void closeEvent(QCloseEvent* aEvent) override;
    void changeEvent(QEvent* aEvent) override;
    void showEvent(QShowEvent* aEvent) override;
    void hideEvent(QHideEvent* aEvent) override;

  private:
    void ShowState(bool aStarted, const QString& aServerIP);

    TServerCore& FCore;
    TFormServerLog* FLogForm;
    TFormServerSettings* FSettingsForm;
    bool FTrayAvailable = false;
    bool FStarted = false;
    bool FDatabaseConnected = false;
    TDateTime FLastSynchronize = 0;
    std::function<void(TServerHost&)> FSynchronize;
    QString FLastBalloon;
    QString FLastHealthBalloon;
};

// The server's icon (window and tray).
QIcon ServerIcon();
