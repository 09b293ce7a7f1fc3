// The main window over the real core: the core serves on its own thread while the window shows
// its state, hides on close, and Start and Stop reopen the request port.
#include "UiFixture.h"

#include "app/ServerCore.h"
#include "app/ServerHost.h"
#include "support/CloudStandIn.h"
#include "ui/MainForm.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <regex>

namespace {

// Sends one request over TCP from the test thread; the answer comes from the service thread.
std::string Ask(quint16 aPort, const std::string& aRequest) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress("127.0.0.1"), aPort);
    if (!socket.waitForConnected(10000)) return "<no connection>";
    socket.write(aRequest.data(), static_cast<qint64>(aRequest.size()));
    socket.waitForBytesWritten(10000);
    std::string answer;
    // Data may come in several pieces, so reading goes on until the text collected so far ends in
    // '}' or nothing arrives for 10 seconds. This suits the flat JSON answers used here; with
    // nested objects a piece that happens to end in an inner '}' would stop the loop early. On a
    // timeout the caller gets whatever has arrived.
    while (socket.waitForReadyRead(10000)) {
        answer += socket.readAll().toStdString();
        if (!answer.empty() && answer.back() == '}') break;
    }
    return answer;
}

// True when no connection is made within 5 seconds, so a timeout counts as refused too.
bool Refused(quint16 aPort) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress("127.0.0.1"), aPort);
    return !socket.waitForConnected(5000);
}

// A request that needs no restaurant data: the error answer with the same request_uuid is enough
// to show that the port is being served.
const std::string UnknownMethod = R"({"method":"Nope","hash":"h","request_uuid":"7"})";
const std::string UnknownMethodAnswer =
    R"({"error_code":"1001","error_message":"Unknown method","request_uuid":"7"})";

struct TMainWindow : ::testing::Test {
    TUiFolder Ini;
    TCloudStandIn Cloud;
    quint16 Port = FreeLoopbackPort();
    std::unique_ptr<TServerCore> Core;
    std::unique_ptr<TFormQuelmarServer> Form;

    void SetUp() override {
        Ini.WriteIni("[Seting]\nListenAddress=127.0.0.1\nPort=" + std::to_string(Port) +
                     "\nWebSocketPort=" + std::to_string(FreeLoopbackPort()) +
                     "\nBroadcastPort=" + std::to_string(FreeLoopbackPort()) +
                     "\napi_host=API_DEV_URL\nAPI_DEV_URL=" + Cloud.BaseUrl() +
                     "\nAppDir=" + Ini.Folder().File("data") + "\n");
        Core = std::make_unique<TServerCore>(TTransportConfig::FromSettings());
        Form = std::make_unique<TFormQuelmarServer>(*Core, nullptr, nullptr);
    }
    void TearDown() override {
        // The core is shut down while the window still exists. The window goes next, because it
        // was built on *Core and must not outlive it.
        Core->Shutdown();
        Form.reset();
        Core.reset();
    }
    // A failed ASSERT here leaves only this helper; the calling test carries on with its next
    // line.
    void CreateAndWaitStarted() {
        Core->Create();
        ASSERT_TRUE(WaitFor([&] { return Form->Started(); })) << "the start-up sequence opens the port";
    }
};

TEST_F(TMainWindow, StartUpShowsAddressPortOnlineStateAndDataFolder) {
    EXPECT_EQ(Form->windowTitle().toStdString(), "Quelmar Server");
    EXPECT_FALSE(Form->isVisible()) << "the window starts hidden";
    // Already set by the constructor, as Create has not been called yet.
    EXPECT_EQ(Form->LastBalloon().toStdString(), "Aplikace spuštěna do režimu online ...");
    EXPECT_EQ(Form->EditPort->text().toStdString(), std::to_string(Port));
    EXPECT_FALSE(Form->ButtonSynchronize->isEnabled());
    EXPECT_TRUE(Form->LabelStatus->text().isEmpty());

    CreateAndWaitStarted();
    EXPECT_FALSE(Form->EditServerIP->text().isEmpty());
    EXPECT_FALSE(Form->ButtonStart->isEnabled());
    EXPECT_TRUE(Form->ButtonDisconnect->isEnabled());
    EXPECT_EQ(Form->LabelDataFolder->text().toStdString(), Ini.Folder().File("data"));

    // The status timer follows the start-up ping.
    ASSERT_TRUE(WaitFor([&] { return Form->LabelStatus->text() == "Online"; }));
    // indexOf gives -1 when the colour is not in the style sheet.
    EXPECT_NE(Form->LabelStatus->styleSheet().indexOf("#1fc41f"), -1);
    EXPECT_TRUE(std::regex_match(Form->LabelLastTimeStatus->text().toStdString(),
                                 std::regex(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)")))
        << Form->LabelLastTimeStatus->text().toStdString();
    // Ask blocks the test thread while it waits, so an answer can come only if the service does
    // not depend on this thread's event loop.
    EXPECT_EQ(Ask(Port, UnknownMethod), UnknownMethodAnswer);

    // Activation puts the version into the caption.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(Form.get(), &activate);
    EXPECT_TRUE(Form->windowTitle().startsWith("Quelmar Server, v")) << Form->windowTitle().toStdString();
}

TEST_F(TMainWindow, ClosingOnlyHidesTheWindowAndTheSocketsKeepServing) {
    CreateAndWaitStarted();
    // Set by hand so that the result does not depend on whether the test platform has a
    // notification area.
    Form->SetTrayAvailable(true);
    Form->show();
    ASSERT_TRUE(Form->isVisible());
    QSignalSpy closing(Form.get(), &TFormQuelmarServer::Closing);

    // QWidget::close() returns false when the window turns the close event down; the window has
    // hidden itself instead, and Closing is not emitted.
    EXPECT_FALSE(Form->close());
    EXPECT_FALSE(Form->isVisible());
    EXPECT_EQ(Form->LastBalloon().toStdString(), "Aplikace minimalizována a stále běží ...");
    EXPECT_EQ(closing.count(), 0);
    EXPECT_EQ(Ask(Port, UnknownMethod), UnknownMethodAnswer);

    // Without a notification area the window stays reachable: minimised, not hidden.
    Form->SetTrayAvailable(false);
    Form->ShowApplication();
    EXPECT_FALSE(Form->close());
    EXPECT_TRUE(Form->isVisible());
    EXPECT_TRUE(Form->isMinimized());
    EXPECT_EQ(closing.count(), 0);
}

TEST_F(TMainWindow, StopThenStartReopensThePortAndRestartsTheUploadTimer) {
    CreateAndWaitStarted();
    // The timer is read on the service thread, where it runs. The lambda writes into a local
    // variable that is returned right after, so this relies on RunOnServiceThread coming back only
    // when the work is done.
    auto uploadTimer = [&] {
        std::pair<bool, int> state;
        Core->RunOnServiceThread([&](TServerHost& aHost) {
            state = {aHost.TimerMinute.isActive(), aHost.TimerMinute.remainingTime()};
        });
        return state;
    };
    // Uses up part of the period so that a restart can be seen: after 2.5 seconds at most about
    // 102 500 ms of 105 000 are left, and a restarted timer shows more than that again.
    QTest::qWait(2500);
    auto [activeBefore, remainingBefore] = uploadTimer();
    ASSERT_TRUE(activeBefore);

    QTest::mouseClick(Form->ButtonDisconnect, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !Form->Started(); }));
    EXPECT_TRUE(Form->ButtonStart->isEnabled());
    EXPECT_FALSE(Form->ButtonDisconnect->isEnabled());
    EXPECT_TRUE(Refused(Port));
    // The request port is closed at this point, yet the upload timer still runs; Stop ends only
    // the serving of requests.
    EXPECT_TRUE(uploadTimer().first) << "Stop leaves the upload timer running";

    QTest::mouseClick(Form->ButtonStart, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Form->Started(); }));
    EXPECT_FALSE(Form->ButtonStart->isEnabled());
    EXPECT_EQ(Ask(Port, UnknownMethod), UnknownMethodAnswer);
    auto [activeAfter, remainingAfter] = uploadTimer();
    EXPECT_TRUE(activeAfter);
    // If Start left the running timer alone, the remaining time could only have become smaller.
    EXPECT_GT(remainingAfter, remainingBefore) << "a fresh 105-second period";
}

TEST_F(TMainWindow, TrayMenuFollowsTheWindowAndEndsTheServer) {
    Form->RefreshTrayMenu();
    EXPECT_TRUE(Form->MenuShow->isVisible());
    EXPECT_FALSE(Form->MenuHide->isVisible());
    EXPECT_FALSE(Form->MenuApiAccess->isVisible());
    EXPECT_TRUE(Form->MenuServerAddress->isVisible());
    EXPECT_FALSE(Form->MenuServerAddress->isEnabled()) << "no restaurant database is open";
    EXPECT_TRUE(Form->MenuClose->isVisible());

    // From here on RefreshTrayMenu is not called again; the entries must change along with the
    // window.
    Form->MenuShow->trigger();
    EXPECT_TRUE(Form->isVisible());
    EXPECT_FALSE(Form->MenuShow->isVisible());
    EXPECT_TRUE(Form->MenuHide->isVisible());
    Form->MenuHide->trigger();
    EXPECT_FALSE(Form->isVisible());

    TServerStatus status;
    status.DatabaseConnected = true;
    // The status is handed in directly, so no restaurant database has to be opened to enable the
    // entry.
    Form->TimerUpdatesTimer(status);
    EXPECT_TRUE(Form->MenuServerAddress->isEnabled());

    QSignalSpy closing(Form.get(), &TFormQuelmarServer::Closing);
    Form->show();
    Form->MenuClose->trigger();
    // Unlike closing the window, this menu entry emits Closing, and exactly once.
    EXPECT_EQ(closing.count(), 1);
    EXPECT_FALSE(Form->isVisible());
}

TEST_F(TMainWindow, EndServerButtonEndsTheServer) {
    QSignalSpy closing(Form.get(), &TFormQuelmarServer::Closing);
    Form->show();
    QTest::mouseClick(Form->ButtonCloseServer, Qt::LeftButton);
    EXPECT_TRUE(Form->HasCanClose);
    EXPECT_EQ(closing.count(), 1);
    EXPECT_FALSE(Form->isVisible());
}

TEST_F(TMainWindow, StatusLabelsShowTheOnlineStateAndTheLastOnlineTime) {
    struct TCase {
        bool Online;
        // 0 stands for never having been online and must give an empty label, not a formatted zero
        // date.
        TDateTime LastOnline;
        const char* Status;
        const char* Colour;
        const char* LastOnlineText;
    };
    const TDateTime at = EncodeDate(2026, 3, 5) + EncodeTime(14, 3, 7, 0);
    // The third row is offline with a known time: the label keeps showing when the server was last
    // online.
    for (const TCase& c : {TCase{false, 0, "Offline", "#ff3b30", ""},
                           TCase{true, at, "Online", "#1fc41f", "05.03.2026 14:03:07"},
                           TCase{false, at, "Offline", "#ff3b30", "05.03.2026 14:03:07"}}) {
        // Clears the labels so that a text left by the previous row cannot satisfy this one.
        Form->ClearForm();
        TServerStatus status;
        status.Online = c.Online;
        status.LastOnline = c.LastOnline;
        Form->TimerUpdatesTimer(status);
        EXPECT_EQ(Form->LabelStatus->text().toStdString(), c.Status);
        EXPECT_NE(Form->LabelStatus->styleSheet().indexOf(c.Colour), -1);
        EXPECT_EQ(Form->LabelLastTimeStatus->text().toStdString(), c.LastOnlineText);
    }
}

// The button needs two things, a handler to run and a LastSynchronize other than 0. The steps
// offer the time without a handler, then the handler without a time, then both.
TEST_F(TMainWindow, SynchronizeIsEnabledAfterAFirstCompletedRunAndRunsOnTheServiceThread) {
    CreateAndWaitStarted();
    TServerStatus status;
    status.LastSynchronize = Now();
    Form->TimerUpdatesTimer(status);
    EXPECT_FALSE(Form->ButtonSynchronize->isEnabled()) << "nothing to run";

    // Atomic because the handler writes it on the service thread while the test thread polls it in
    // WaitFor.
    std::atomic<QThread*> ranOn{nullptr};
    Form->SetSynchronizeHandler([&](TServerHost&) { ranOn = QThread::currentThread(); });
    status.LastSynchronize = 0;
    Form->TimerUpdatesTimer(status);
    EXPECT_FALSE(Form->ButtonSynchronize->isEnabled()) << "no run has completed";
    status.LastSynchronize = Now();
    Form->TimerUpdatesTimer(status);
    ASSERT_TRUE(Form->ButtonSynchronize->isEnabled());
    QTest::mouseClick(Form->ButtonSynchronize, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return ranOn.load() != nullptr; }));
    EXPECT_NE(ranOn.load(), QThread::currentThread());
}

} // namespace
