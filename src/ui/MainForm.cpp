/*
 * Shows the state of the server core in a small fixed window and a tray icon, and passes the
 * operator's commands on to the core. The constructor builds the widgets, connects the core's
 * signals to the methods that display them, and creates the tray menu and icon last. Status
 * reports feed the labels, the Synchronize button and the tray menu, while a health watch feeds
 * the area below. An ordinary close is refused and hides or minimises the window; the two exit
 * commands set HasCanClose first, which lets closeEvent accept and emit Closing.
 */
#include "ui/MainForm.h"

#include "base/Conversions.h"
#include "base/DeviceGeting.h"
#include "base/HostLib.h"
#include "ui/DisplayTexts.h"
#include "ui/HealthWatch.h"
#include "ui/ServerLogForm.h"
#include "ui/ServerSettings.h"

#include <QAction>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString VersionCaption() {
    return QString(TFormQuelmarServer::Caption) + ", " + QString::fromStdString(FileVersion());
}

// The object name ties the label to the "QLabel#Caption" rule of the window's style sheet; without
// it the caption would get the colour of the values.
QLabel* CaptionLabel(const char* aText) {
    auto* label = new QLabel(aText);
    label->setObjectName("Caption");
    return label;
}

} // namespace

// Drawn in code, so no image file is needed: a rounded blue square with a white ring and a slanted
// stroke, on a transparent 64 x 64 ground.
QIcon ServerIcon() {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x35, 0x98, 0xDB));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    p.setPen(QPen(Qt::white, 7));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(14, 12, 34, 34));
    p.drawLine(QPointF(36, 36), QPointF(50, 52));
    return QIcon(pixmap);
}

// The core is kept by reference and must outlive the window. The log and settings forms may be
// null; their buttons then do nothing. The window flags leave out a minimise button, so the close
// button is the one offered in the title bar.
TFormQuelmarServer::TFormQuelmarServer(TServerCore& aCore, TFormServerLog* aLogForm,
                                       TFormServerSettings* aSettingsForm, QWidget* aParent)
    : QWidget(aParent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      FCore(aCore), FLogForm(aLogForm), FSettingsForm(aSettingsForm) {
    setObjectName("FormQuelmarServer");
    setWindowTitle(Caption);
    setWindowIcon(ServerIcon());
    // The selectors with # match object names set in code, so renaming such an object silently
    // drops its style.
    setStyleSheet(
        "#FormQuelmarServer { background: #26292e; }"
        "QLabel { color: #e8e8e8; }"
        "QLabel#Caption { color: #9aa4b1; }"
        "QLineEdit { background: #33373d; color: white; border: 1px solid #4a4f57; padding: 2px 4px; }"
        "QPushButton { background: #3598db; color: white; border: none; padding: 5px 4px; }"
        "QPushButton:pressed { background: #2a7ab0; }"
        "QPushButton:disabled { background: #4a4f57; color: #8d939b; }");

    EditServerIP = new QLineEdit;
    EditServerIP->setReadOnly(true);
    EditPort = new QLineEdit;
    EditPort->setReadOnly(true);
    EditPort->setText(QString::number(FCore.Port()));
    LabelStatus = new QLabel;
    QFont bold = font();
    bold.setBold(true);
    LabelStatus->setFont(bold);
    LabelLastTimeStatus = new QLabel;
    LabelDataFolder = new QLabel;
    LabelDataFolder->setFont(bold);
    LabelDataFolder->setWordWrap(true);
    LabelDataFolder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* nextUpdateCaption = CaptionLabel("Následující synchronizace za :");
    // A child hidden explicitly stays hidden when its window is shown, so these rows take no space
    // although TimerUpdatesTimer keeps writing the text of LabelNextUpdate.
    nextUpdateCaption->hide();
    LabelNextUpdate = new QLabel;
    LabelNextUpdate->hide();
    LabelLogedUser = new QLabel;
    LabelLogedUser->hide();

    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    left->addWidget(CaptionLabel("Server IP :"));
    left->addWidget(EditServerIP);
    left->addSpacing(6);
    left->addWidget(CaptionLabel("Port :"));
    left->addWidget(EditPort);
    left->addSpacing(6);
    left->addWidget(CaptionLabel("Status :"));
    left->addWidget(LabelStatus);
    left->addSpacing(4);
    left->addWidget(CaptionLabel("Naposledy online :"));
    left->addWidget(LabelLastTimeStatus);
    left->addSpacing(4);
    left->addWidget(CaptionLabel("Pracovní adresář :"));
    left->addWidget(LabelDataFolder);
    left->addWidget(nextUpdateCaption);
    left->addWidget(LabelNextUpdate);
    left->addWidget(LabelLogedUser);
    LabelHealth = new QLabel;
    LabelHealth->setObjectName("Health");
    LabelHealth->setWordWrap(true);
    left->addSpacing(4);
    left->addWidget(CaptionLabel("Stav provozu :"));
    left->addWidget(LabelHealth);
    left->addStretch();

    ButtonSettings = new QPushButton("Nastavení");
    ButtonStart = new QPushButton("Start");
    ButtonDisconnect = new QPushButton("Stop");
    ButtonShowLogs = new QPushButton("Zobrazit logy");
    ButtonSynchronize = new QPushButton("Synchronize");
    ButtonCloseServer = new QPushButton("Ukončit Server");
    auto* right = new QVBoxLayout;
    right->setSpacing(6);
    for (QPushButton* button : {ButtonSettings, ButtonStart, ButtonDisconnect, ButtonShowLogs,
                                ButtonSynchronize, ButtonCloseServer})
        right->addWidget(button);
    right->addStretch();

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    layout->addLayout(left, 1);
    layout->addLayout(right);
    setFixedSize(273, 350);

    // Stays disabled until a status report brings a last synchronisation and a handler is set;
    // TimerUpdatesTimer decides that anew with each report.
    ButtonSynchronize->setEnabled(false);
    ClearForm();
    RefreshButtons();

    connect(ButtonSettings, &QPushButton::clicked, this, [this] {
        if (FSettingsForm) {
            FSettingsForm->show();
            FSettingsForm->raise();
        }
    });
    connect(ButtonShowLogs, &QPushButton::clicked, this, [this] {
        if (FLogForm) {
            FLogForm->show();
            FLogForm->raise();
        }
    });
    connect(ButtonStart, &QPushButton::clicked, this, [this] { FCore.Start(); });
    connect(ButtonDisconnect, &QPushButton::clicked, this, [this] { FCore.Stop(); });
    connect(ButtonSynchronize, &QPushButton::clicked, this, [this] {
        if (FSynchronize) FCore.Queue(FSynchronize);
    });
    connect(ButtonCloseServer, &QPushButton::clicked, this, &TFormQuelmarServer::ButtonCloseServerClick);

    // The window has to exist before the core emits Created: that signal fills the folder label,
    // and the connection to Health below lets it start the first gathering.
    connect(&FCore, &TServerCore::Created, this,
            [this](const QString& aDataFolder) { LabelDataFolder->setText(aDataFolder); });
    connect(&FCore, &TServerCore::StateChanged, this, &TFormQuelmarServer::ShowState);
    connect(&FCore, &TServerCore::StatusUpdated, this, &TFormQuelmarServer::TimerUpdatesTimer);
    Health = new THealthWatch(this);
    connect(Health, &THealthWatch::Updated, this, &TFormQuelmarServer::ShowHealth);
    connect(&FCore, &TServerCore::Created, Health, &THealthWatch::Start);
    if (FLogForm) connect(&FCore, &TServerCore::SyncStatusUpdated, FLogForm, &TFormServerLog::ShowSyncStatus);

    PopupMenu1 = new QMenu(this);
    MenuShow = PopupMenu1->addAction("Zobrazit aplikaci", this, &TFormQuelmarServer::ShowApplication);
    MenuHide = PopupMenu1->addAction("Skrýt aplikaci", this, &QWidget::hide);
    PopupMenu1->addSeparator();
    MenuApiAccess =
        PopupMenu1->addAction("Změnit přístupy k API", this, &TFormQuelmarServer::ShowApplication);
    MenuServerAddress = PopupMenu1->addAction("Adresa serveru");
    PopupMenu1->addSeparator();
    MenuClose = PopupMenu1->addAction("Ukončit", this, &TFormQuelmarServer::TrayCloseClick);
    // The items are set again right before the menu opens, so it matches the window even if its
    // visibility changed in between.
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TFormQuelmarServer::RefreshTrayMenu);
    // Needs the menu actions created above, since it dereferences them.
    RefreshTrayMenu();

    // Decides what closing and minimising do later. It is read once here; SetTrayAvailable can
    // override it.
    FTrayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    TrayIcon1 = new QSystemTrayIcon(ServerIcon(), this);
    TrayIcon1->setToolTip(Caption);
    TrayIcon1->setContextMenu(PopupMenu1);
    connect(TrayIcon1, &QSystemTrayIcon::messageClicked, this, &TFormQuelmarServer::ShowApplication);
    // Other kinds of activation are ignored here; the context menu is opened by the icon itself.
    connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason aReason) {
        if (aReason == QSystemTrayIcon::DoubleClick) ShowApplication();
    });
    TrayIcon1->show();
    // Has to come after TrayIcon1 is created, because ShowBalloon uses it without a test.
    ShowBalloon(BalloonStarted);
}

void TFormQuelmarServer::ClearForm() {
    LabelStatus->clear();
    LabelLastTimeStatus->clear();
}

// FStarted begins as false, so a new window offers Start until the core reports otherwise.
void TFormQuelmarServer::RefreshButtons() {
    ButtonStart->setEnabled(!FStarted);
    ButtonDisconnect->setEnabled(FStarted);
}

// After a stop the address field keeps the last address, since the new one is taken over just for
// a started server.
void TFormQuelmarServer::ShowState(bool aStarted, const QString& aServerIP) {
    FStarted = aStarted;
    RefreshButtons();
    if (aStarted) EditServerIP->setText(aServerIP);
}

// showNormal also brings back a minimised window; raising and activating then put it in front of
// others and give it the focus.
void TFormQuelmarServer::ShowApplication() {
    showNormal();
    raise();
    activateWindow();
}

// Runs for each status report of the core. Times of 1000 or less leave their labels as they were,
// so a label stays empty until a later time arrives.
void TFormQuelmarServer::TimerUpdatesTimer(const TServerStatus& aStatus) {
    if (aStatus.LastSynchronize > 1000) {
        // The time left is the last synchronisation plus the permitted interval minus now. With an
        // interval of 30 minutes and a synchronisation 10 minutes ago it shows 00:20:00; at zero
        // or below, the text says that the next request will trigger it.
        TDateTime left = aStatus.LastSynchronize + GetTimeMinute(GetMaxTimeToSynchronize()) - Now();
        LabelNextUpdate->setText(left <= 0 ? QString("Okamžitě, při následujícím requestu") : TimeText(left));
    }
    if (aStatus.Online) {
        LabelStatus->setText("Online");
        LabelStatus->setStyleSheet("color: #1fc41f;");
    } else {
        LabelStatus->setText("Offline");
        LabelStatus->setStyleSheet("color: #ff3b30;");
    }
    if (aStatus.LastOnline > 1000) LabelLastTimeStatus->setText(DateTimeText(aStatus.LastOnline));
    FDatabaseConnected = aStatus.DatabaseConnected;
    FLastSynchronize = aStatus.LastSynchronize;
    // Both conditions count: a handler to run and a last synchronisation above the threshold. A
    // handler set later takes effect with the next report.
    ButtonSynchronize->setEnabled(FSynchronize && FLastSynchronize > 1000);
    // Follows the update of FDatabaseConnected, which decides whether the server address item is
    // enabled.
    RefreshTrayMenu();
}

void TFormQuelmarServer::ShowHealth(const THealthSummary& aSummary) {
    LabelHealth->setText(aSummary.Text);
    LabelHealth->setStyleSheet(aSummary.Alert ? "color: #ff3b30;" : "color: #1fc41f;");
    // A balloon appears when its text differs from that of the previous report. An empty text is
    // remembered too, so a wait that ends and comes back is announced again: the sequence A, A,
    // empty, A shows two balloons.
    if (!aSummary.Balloon.isEmpty() && aSummary.Balloon != FLastHealthBalloon) ShowBalloon(aSummary.Balloon);
    FLastHealthBalloon = aSummary.Balloon;
}

// The text is remembered whether or not the desktop displays the message, so LastBalloon tells
// what was requested.
void TFormQuelmarServer::ShowBalloon(const QString& aText) {
    FLastBalloon = aText;
    TrayIcon1->showMessage(VersionCaption(), aText, QSystemTrayIcon::Information);
}

// Show and hide exclude each other by the window's visibility. A minimised window still counts as
// visible to Qt, so the menu then offers to hide it.
void TFormQuelmarServer::RefreshTrayMenu() {
    MenuShow->setVisible(!isVisible());
    MenuHide->setVisible(isVisible());
    MenuApiAccess->setVisible(false);
    MenuServerAddress->setVisible(true);
    MenuServerAddress->setEnabled(FDatabaseConnected);
    MenuClose->setVisible(true);
}

void TFormQuelmarServer::ButtonCloseServerClick() {
    // Must be set before close(), which calls closeEvent at once and would otherwise be refused.
    HasCanClose = true;
    close();
}

void TFormQuelmarServer::TrayCloseClick() {
    HasCanClose = true;
    close();
}

// The title starts as the plain caption and gains the version when the window is first activated.
// The event still goes to QWidget, which does its normal handling.
bool TFormQuelmarServer::event(QEvent* aEvent) {
    if (aEvent->type() == QEvent::WindowActivate) setWindowTitle(VersionCaption());
    return QWidget::event(aEvent);
}

// Without HasCanClose the event is ignored and the server keeps running. The window goes to the
// tray if there is one, otherwise it is minimised, because a hidden window could not be reached
// again. With the flag set, the icon is removed before Closing tells the listeners to end the
// server.
void TFormQuelmarServer::closeEvent(QCloseEvent* aEvent) {
    if (!HasCanClose) {
        aEvent->ignore();
        if (FTrayAvailable)
            hide();
        else
            showMinimized();
        ShowBalloon(BalloonMinimized);
        return;
    }
    aEvent->accept();
    TrayIcon1->hide();
    emit Closing();
}

// A minimised window is moved to the tray when one exists. The hide is queued so that it runs
// after Qt has finished the state change rather than in the middle of it. Without a tray the
// window stays minimised.
void TFormQuelmarServer::changeEvent(QEvent* aEvent) {
    QWidget::changeEvent(aEvent);
    if (aEvent->type() == QEvent::WindowStateChange && isMinimized() && FTrayAvailable)
        QMetaObject::invokeMethod(this, &QWidget::hide, Qt::QueuedConnection);
}

// Qt has already marked the window visible when this event arrives, so the menu switches to its
// hide item.
void TFormQuelmarServer::showEvent(QShowEvent* aEvent) {
    QWidget::showEvent(aEvent);
    RefreshTrayMenu();
}

// On a real hide isVisible() is already false here, and the menu switches to its show item.
void TFormQuelmarServer::hideEvent(QHideEvent* aEvent) {
    QWidget::hideEvent(aEvent);
    RefreshTrayMenu();
}
