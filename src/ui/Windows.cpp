/*
 * Prepares the application, creates the four window objects and connects them to the core and to
 * one another. The log and settings windows come first because the main window is given pointers
 * to them, and the API access window is given the main window. The error handler installed
 * afterwards stays until the destructor clears it.
 */
#include "ui/Windows.h"

#include "app/ServerCore.h"
#include "app/ServerHost.h"
#include "base/HostLib.h"
#include "ui/ApiAccess.h"
#include "ui/MainForm.h"
#include "ui/ServerLogForm.h"
#include "ui/ServerSettings.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>

TWindows::TWindows(QApplication& aApp, TServerCore& aCore) {
    // Closing the last window must not end the server; the Closing signal does that.
    aApp.setQuitOnLastWindowClosed(false);
    aApp.setApplicationDisplayName("");
    aApp.setWindowIcon(ServerIcon());

    FLogForm = std::make_unique<TFormServerLog>();
    FSettingsForm = std::make_unique<TFormServerSettings>();
    FMainForm = std::make_unique<TFormQuelmarServer>(aCore, FLogForm.get(), FSettingsForm.get());
    FApiAccess = std::make_unique<TFormApiAccess>(FMainForm.get());
    FMainForm->SetSynchronizeHandler([](TServerHost& aHost) { aHost.SynchronizeClick(); });
    // Queued, so the event loop is told to quit after the code that emitted the signal has
    // returned.
    QObject::connect(
        FMainForm.get(), &TFormQuelmarServer::Closing, &aApp, [] { QCoreApplication::exit(0); },
        Qt::QueuedConnection);

    // Error messages become dialogs, shown on this thread whoever reports them.
    QPointer<TFormQuelmarServer> owner(FMainForm.get());
    // The handler may run on another thread, so it just copies the text and queues the dialog. The
    // guarded pointer turns null if the main window is gone by then.
    SetChybaHandler([owner](const std::string& aMessage) {
        auto show = [owner, text = QString::fromStdString(aMessage)] {
            QMessageBox::warning(owner, TFormQuelmarServer::Caption, text);
        };
        if (QThread::currentThread() == qApp->thread())
            show();
        else
            QMetaObject::invokeMethod(qApp, show, Qt::QueuedConnection);
    });

    // Without a notification area the window is the operator's only way in.
    if (!FMainForm->TrayAvailable()) FMainForm->show();
}

TWindows::~TWindows() {
    // Runs before the members are destroyed, so later messages no longer reach this handler.
    SetChybaHandler({});
}
