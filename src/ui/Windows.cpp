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

int RunWindows(QApplication& aApp, const TTransportConfig& aConfig) {
    aApp.setQuitOnLastWindowClosed(false);
    aApp.setApplicationDisplayName("");
    aApp.setWindowIcon(ServerIcon());

    TFormServerLog logForm;
    TServerCore core(aConfig);
    TFormServerSettings settingsForm;
    TFormQuelmarServer mainForm(core, &logForm, &settingsForm);
    TFormApiAccess apiAccess(&mainForm);
    mainForm.SetSynchronizeHandler([](TServerHost& aHost) { aHost.SynchronizeClick(); });
    QObject::connect(&mainForm, &TFormQuelmarServer::Closing, &aApp, [] { QCoreApplication::exit(0); },
                     Qt::QueuedConnection);

    // Error messages become dialogs, shown on this thread whoever reports them.
    QPointer<TFormQuelmarServer> owner(&mainForm);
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
    if (!mainForm.TrayAvailable()) mainForm.show();
    core.Create();

    int rc = aApp.exec();
    SetChybaHandler({});
    core.Shutdown();
    SaveLog("Application close!");
    SaveLog("");
    return rc;
}
