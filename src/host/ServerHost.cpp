#include "host/ServerHost.h"

#include "host/ServerLog.h"
#include "hostlib/HostLib.h"
#include "protocol/ServerApi.h"
#include "store/DBClasses.h"

TServerHost::TServerHost(const TTransportConfig& aConfig, QObject* aParent)
    : QObject(aParent), FConfig(aConfig), FTransport(std::make_unique<TServerTransport>(aConfig, this)) {
    TimerStart.setInterval(StartDelay);
    TimerStart.setSingleShot(true);
    TimerUpdates.setInterval(1000);
    TimerSync.setInterval(1000);
    TimerMinute.setInterval(UploadInterval);
    connect(&TimerStart, &QTimer::timeout, this, &TServerHost::TimerStartTimer);
}

TServerHost::~TServerHost() = default;

void TServerHost::Create() {
    DataModuleDBCreate();
    SaveLog("Server application start");
    SaveLog("Inicialize trayicon");
    TimerIteratorCount = 0;
    FTransport->Open();
    TimerStart.start();
}

void TServerHost::TimerStartTimer() {
    TimerStart.stop();
    CopyAndSaveLogs();
    ServerAPI().CheckOnline();
    TimerUpdates.start();
    ButtonStartClick();
}

bool TServerHost::ButtonStartClick() {
    if (FTransport->IsStarted()) return true;
    bool opened = FTransport->Start();
    emit StateChanged();
    if (!opened) return false;
    FServerIP = GetIPAddress();
    TimerMinute.start(UploadInterval);
    return true;
}

void TServerHost::ButtonDisconnectClick() {
    if (!FTransport->IsStarted()) return;
    FTransport->Stop();
    emit StateChanged();
}
