// Every text of the windows is shown whole: no label, button or field is cut by its size or by
// the window's edge, with the server online and offline and on both settings pages. With
// QUELMAR_SCREENSHOTS naming a folder, the windows are also saved there as pictures.
#include "UiFixture.h"

#include "app/ServerCore.h"
#include "base/ServerLog.h"
#include "support/CloudStandIn.h"
#include "ui/MainForm.h"
#include "ui/ServerLogForm.h"
#include "ui/ServerSettings.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

// The visible texts of aWindow that do not fit where they are.
std::vector<std::string> Clipped(QWidget* aWindow) {
    // Gathers every misfit instead of stopping at the first, so one failed comparison with an
    // empty list prints them all.
    std::vector<std::string> found;
    const QRect window = aWindow->rect();
    for (QWidget* w : aWindow->findChildren<QWidget*>()) {
        // isVisibleTo skips widgets on hidden pages, so a page is checked only while it is the one
        // shown. Widgets that belong to another top-level window are skipped too.
        if (!w->isVisibleTo(aWindow) || w->window() != aWindow) continue;
        // Inside a scroll area only the scrolled content's own width counts.
        QRect at(w->mapTo(aWindow, QPoint(0, 0)), w->size());
        bool scrolled = w->objectName() == "PrintContent";
        for (QWidget* p = w->parentWidget(); p && p != aWindow; p = p->parentWidget())
            if (p->objectName() == "PrintContent") scrolled = true;
        // Scrolled content may lie below the visible part, so its position is not judged; the text
        // checks further down still apply to it.
        if (!scrolled && !window.contains(at))
            found.push_back("outside the window: " + w->objectName().toStdString());
        std::string name = w->metaObject()->className();
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
            // A wrapping label keeps its width and grows downwards, so its height is what can cut
            // the text. A label without wrapping is judged by its width alone.
            bool fits = label->wordWrap() ? label->height() >= label->heightForWidth(label->width())
                                          : label->width() >= label->sizeHint().width();
            if (!fits) found.push_back("label: " + label->text().toStdString());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty()) {
            if (button->width() < button->sizeHint().width() ||
                button->height() < button->minimumSizeHint().height())
                found.push_back("button: " + button->text().toStdString());
        } else if (auto* edit = qobject_cast<QLineEdit*>(w); edit && !edit->text().isEmpty()) {
            // The text needs 8 pixels beyond its own width: a text 100 pixels wide passes in a
            // field of 108 and is reported in one of 107.
            if (edit->fontMetrics().horizontalAdvance(edit->text()) + 8 > edit->width())
                found.push_back("field: " + edit->text().toStdString());
        }
    }
    return found;
}

// Does nothing unless the folder is named, and a picture that cannot be written does not fail the
// test.
void Save(QWidget* aWindow, const char* aName) {
    QByteArray folder = qgetenv("QUELMAR_SCREENSHOTS");
    if (folder.isEmpty()) return;
    aWindow->grab().save(QString::fromUtf8(folder) + "/" + aName + ".png");
}

// Layouts give widgets their final sizes only once the window is shown and its events have run, so
// this comes before Clipped.
void Settle(QWidget* aWindow) {
    aWindow->show();
    WaitFor([] { return false; }, 0);
    QCoreApplication::processEvents();
}

struct TRunningServer {
    TUiFolder Ini;
    std::unique_ptr<TCloudStandIn> Cloud;
    quint16 Port = FreeLoopbackPort();
    std::unique_ptr<TServerCore> Core;
    std::unique_ptr<TFormServerLog> LogForm = std::make_unique<TFormServerLog>();
    std::unique_ptr<TFormQuelmarServer> Form;

    explicit TRunningServer(bool aCloudAnswers) {
        // This address is kept when aCloudAnswers is false. Nothing is started on its port here,
        // which is how the offline case arises.
        std::string url = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/api/v1";
        if (aCloudAnswers) {
            Cloud = std::make_unique<TCloudStandIn>();
            url = Cloud->BaseUrl();
        }
        // The settings must be written before FromSettings is called for Core below.
        Ini.WriteIni("[Seting]\nListenAddress=127.0.0.1\nPort=" + std::to_string(Port) +
                     "\nWebSocketPort=" + std::to_string(FreeLoopbackPort()) + "\nBroadcastPort=" +
                     std::to_string(FreeLoopbackPort()) + "\napi_host=API_DEV_URL\nAPI_DEV_URL=" + url +
                     "\nAppDir=" + Ini.Folder().File("data") + "\nLastOnline=46360,5\n");
        Core = std::make_unique<TServerCore>(TTransportConfig::FromSettings());
        // The form takes a reference to Core, so Core is built first; Create runs only once both
        // windows exist.
        Form = std::make_unique<TFormQuelmarServer>(*Core, LogForm.get(), nullptr);
        Core->Create();
    }
    ~TRunningServer() {
        // Core is shut down while both windows still exist. The windows go next, and Core itself
        // is freed last because Form was given a reference to it.
        Core->Shutdown();
        Form.reset();
        LogForm.reset();
    }
};

TEST(WindowLayout, MainWindowOnlineAndOfflineShowsEveryTextWhole) {
    for (bool online : {true, false}) {
        SCOPED_TRACE(online ? "online" : "offline");
        TRunningServer server(online);
        Settle(server.Form.get());
        // The status text arrives after start-up, so it is awaited before it is compared and
        // measured. A failed ASSERT leaves the test, and the server's destructor still runs.
        ASSERT_TRUE(WaitFor([&] { return !server.Form->LabelStatus->text().isEmpty(); }));
        ASSERT_TRUE(WaitFor([&] { return server.Form->Started(); }));
        EXPECT_EQ(server.Form->LabelStatus->text().toStdString(), online ? "Online" : "Offline");
        QCoreApplication::processEvents();
        EXPECT_EQ(Clipped(server.Form.get()), std::vector<std::string>{});
        Save(server.Form.get(), online ? "main-online" : "main-offline");
    }
}

TEST(WindowLayout, LogWindowWithTrafficShowsItsLines) {
    TRunningServer server(true);
    ASSERT_TRUE(WaitFor([&] { return server.Form->Started(); }));
    // Drops what start-up left pending, so the later wait for zero concerns the traffic made here.
    GetFormServerLog().ClearPending();
    server.LogForm->show();
    for (const char* method : {"GetUsers", "GetDesks", "CloseDesk"}) {
        // Each request has its own connection, closed at the end of the turn, and its answer is
        // awaited before the next one is sent.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress("127.0.0.1"), server.Port);
        ASSERT_TRUE(socket.waitForConnected(10000));
        std::string request = std::string(R"({"method":")") + method + R"(","hash":"h","request_uuid":"1"})";
        socket.write(request.data(), static_cast<qint64>(request.size()));
        ASSERT_TRUE(socket.waitForReadyRead(10000));
    }
    // CloseDesk is sent last, so its line is awaited first, then an empty queue, so that the
    // window is measured with its text in place.
    ASSERT_TRUE(WaitFor([&] { return server.LogForm->MemoConnection->toPlainText().contains("CloseDesk"); }));
    ASSERT_TRUE(WaitFor([&] { return GetFormServerLog().PendingCount() == 0; }));
    EXPECT_EQ(Clipped(server.LogForm.get()), std::vector<std::string>{});
    Save(server.LogForm.get(), "log-window");
    server.LogForm->hide();
}

TEST(WindowLayout, SettingsPagesShowEveryTextWhole) {
    TUiFolder ini;
    ini.WriteIni("[Seting]\nKitchenProduction=1\nForceBonPrint=1\nOtherProductsPrintBons=1\n");
    TFormServerSettings form;
    Settle(&form);
    EXPECT_EQ(Clipped(&form), std::vector<std::string>{});
    Save(&form, "settings-server");
    // The second page is laid out only after the switch, so the window is settled and measured
    // again.
    form.ButtonTabPrintSettings->click();
    Settle(&form);
    EXPECT_EQ(Clipped(&form), std::vector<std::string>{});
    Save(&form, "settings-print");
}

} // namespace
