#include "net/ServerTransport.h"

#include "api/ServerApi.h"
#include "base/CodePage.h"
#include "base/HostLib.h"
#include "base/JobRunner.h"
#include "base/LoggedText.h"
#include "base/MemoryRelease.h"
#include "base/OnlineState.h"
#include "base/ServerLog.h"
#include "base/Settings.h"
#include "net/TerminalRegistry.h"
#include "store/RestaurantScope.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <deque>
#include <stdexcept>
#include <sys/socket.h>
#include <vector>

namespace {

// A peer address as text; IPv4 peers on a dual-stack socket are shown in IPv4 form.
std::string AddressText(const QHostAddress& aAddress) {
    bool isV4 = false;
    quint32 v4 = aAddress.toIPv4Address(&isV4);
    return (isV4 ? QHostAddress(v4) : aAddress).toString().toStdString();
}

quint16 PortSetting(const char* aName, int aDefault) {
    int port = GetLocalSeting(aName, aDefault);
    return port >= 0 && port <= 65535 ? static_cast<quint16>(port) : static_cast<quint16>(aDefault);
}

void ShowLog(const std::string& aText, int aLevel) { GetFormServerLog().ShowLog(aText, aLevel); }

void ReportException(const std::exception& aException) { LogException("", aException); }

// Answers why the text could not be queued, or empty when it was.
template <class TSocket>
std::string PendingWriteFailure(TSocket* aSocket) {
    if (!aSocket || aSocket->state() != QAbstractSocket::ConnectedState) return "spojení není otevřené";
    if (aSocket->bytesToWrite() > TServerTransport::MaxPendingWriteBytes)
        return "klient nepřebírá data (" + std::to_string(aSocket->bytesToWrite()) + " bajtů čeká na odeslání)";
    return {};
}

// Drops a terminal's connection with a reset: what the server had already handed to the network
// for it goes with the connection, instead of being pushed on to a terminal that does not read
// (megabytes at the pace of its receive window) before the end reaches it.
void DropTcp(QTcpSocket* aSocket) {
    const qintptr fd = aSocket->socketDescriptor();
    if (fd != -1) {
        const linger reset{1, 0};
        ::setsockopt(static_cast<int>(fd), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    aSocket->abort();
}

// Handed to the network now, not when the service thread is next idle: with many requests waiting,
// each answer leaves as soon as it is built instead of all of them at the end.
std::string WriteTcp(QTcpSocket* aSocket, const std::string& aAnsiText) {
    std::string failure = PendingWriteFailure(aSocket);
    if (!failure.empty()) return failure;
    aSocket->write(aAnsiText.data(), static_cast<qint64>(aAnsiText.size()));
    aSocket->flush();
    return {};
}

std::string WriteWebSocket(QWebSocket* aSocket, const QString& aText) {
    std::string failure = PendingWriteFailure(aSocket);
    if (!failure.empty()) return failure;
    aSocket->sendTextMessage(aText);
    aSocket->flush(); // as on the request port
    return {};
}

bool LogVisible() { return GetFormServerLog().IsVisible(); }

// The answer in UTF-8, converted piece by piece.
std::string Utf8Text(const TAnswerText& aAnsiText) {
    std::string text;
    text.reserve(aAnsiText.Size() + aAnsiText.Size() / 8);
    for (const TAnswerText::TPiece& piece : aAnsiText.Pieces()) text += AnsiToUtf8(*piece);
    return text;
}

// Shows a text in the terminals' code page, given in pieces, after aCaption in the log (at level 3,
// masked once): only the part the log shows is converted to UTF-8 and masked, not a menu answer of
// megabytes. Nothing is built while the log is hidden.
void ShowAnsiText(const std::string& aCaption, const std::vector<std::string_view>& aPieces) {
    if (!LogVisible()) return;
    const size_t wanted = LoggedTextPrefixBytes();
    std::string prefix;
    size_t fullLength = 0;
    for (std::string_view piece : aPieces) {
        // Each byte becomes at least one byte of UTF-8.
        if (prefix.size() < wanted) prefix += AnsiToUtf8(std::string(piece.substr(0, wanted - prefix.size())));
        fullLength += AnsiToUtf8Size(piece);
    }
    GetFormServerLog().ShowLogText(aCaption, prefix, fullLength, LOG_LEVEL_HIGH);
}

std::vector<std::string_view> Pieces(const TAnswerText& aAnsiText) {
    std::vector<std::string_view> pieces;
    for (const TAnswerText::TPiece& piece : aAnsiText.Pieces()) pieces.emplace_back(*piece);
    return pieces;
}

// A broadcast reaches a connection unless both restaurants are known and differ.
bool SameRestaurant(const std::string& aConnection, const std::string& aBroadcast) {
    return aConnection.empty() || aBroadcast.empty() || aConnection == aBroadcast;
}

}  // namespace

// The pieces of the answers a request connection's send buffer still refers to: the socket is handed
// each piece without a copy (Qt keeps a reference to a QByteArray written whole), so the piece
// stays alive here until the network has taken its last byte, or the socket is gone.
class TPiecesInFlight : public QObject {
public:
    explicit TPiecesInFlight(QTcpSocket* aSocket) : QObject(aSocket), FSocket(aSocket) {
        connect(aSocket, &QTcpSocket::bytesWritten, this, &TPiecesInFlight::Written);
    }

    std::string Write(const TAnswerText& aAnswer) {
        std::string failure = PendingWriteFailure(FSocket);
        if (!failure.empty()) return failure;
        for (const TAnswerText::TPiece& piece : aAnswer.Pieces()) {
            const qint64 size = static_cast<qint64>(piece->size());
            const qint64 taken =
                FSocket->write(QByteArray::fromRawData(piece->data(), static_cast<qsizetype>(piece->size())));
            if (taken != size) break;  // the socket failed; it reports the error itself
            FQueued += size;
            FPieces.emplace_back(FQueued, piece);
        }
        FSocket->flush();
        return {};
    }

private:
    void Written(qint64 aBytes) {
        FWritten += aBytes;
        while (!FPieces.empty() && FPieces.front().first <= FWritten) FPieces.pop_front();
        if (FSocket->bytesToWrite() == 0) {
            FPieces.clear();
            FQueued = FWritten = 0;
        }
    }

    QTcpSocket* FSocket;
    std::deque<std::pair<qint64, TAnswerText::TPiece>> FPieces;  // each with the count of bytes to its end
    qint64 FQueued = 0;
    qint64 FWritten = 0;
};

TTransportConfig TTransportConfig::FromSettings() {
    TTransportConfig config;
    std::string address = GetLocalSeting("ListenAddress", std::string());
    if (!address.empty()) config.ListenAddress = QHostAddress(QString::fromStdString(address));
    config.Port = PortSetting("Port", GetDefaultLocalAPIPort());
    config.WebSocketPort = PortSetting("WebSocketPort", 3331);
    config.BroadcastPort = PortSetting("BroadcastPort", 3332);
    return config;
}

TServerTransport::TServerTransport(const TTransportConfig& aConfig, QObject* aParent)
    : QObject(aParent), FConfig(aConfig), FBroadcastQueue(std::make_unique<TBroadcastQueue>()) {}

TServerTransport::~TServerTransport() {
    Stop();
    // The requests still running end first; their answers go nowhere.
    Jobs().Wait({RequestJobKind, ""});
    for (const auto& [socket, client] : FWebSocketClients) GetTerminalRegistry().Disconnected(socket);
    for (const auto& [socket, address] : FBroadcastClients) GetTerminalRegistry().Disconnected(socket);
    // The sockets close as children of this object; they must not call back into it meanwhile.
    for (QObject* child : children()) child->disconnect(this);
}

void TServerTransport::SetCommandExecutor(TCommandExecutor aExecutor) { FExecutor = std::move(aExecutor); }

void TServerTransport::Open() {
    if (!FWebSocketServer) {
        auto* server = new QWebSocketServer(QStringLiteral("Quelmar Server"), QWebSocketServer::NonSecureMode, this);
        if (server->listen(FConfig.ListenAddress, FConfig.WebSocketPort)) {
            connect(server, &QWebSocketServer::newConnection, this, &TServerTransport::WebSocketConnect);
            FWebSocketServer = server;
        } else {
            // The server runs on without the WebSocket channel.
            Log("WebSocket port " + std::to_string(FConfig.WebSocketPort) +
                " se nepodařilo otevřít: " + server->errorString().toStdString());
            delete server;
        }
    }
    if (!FServerSocket2) {
        auto* server = new QTcpServer(this);
        if (server->listen(FConfig.ListenAddress, FConfig.BroadcastPort)) {
            connect(server, &QTcpServer::newConnection, this, &TServerTransport::ServerSocket2ClientConnect);
            FServerSocket2 = server;
        } else {
            std::string message = "Socket error: " + server->errorString().toStdString();
            ShowLog(message, LOG_LEVEL_HIGH);
            ReportException(std::runtime_error(message));
            delete server;
        }
    }
    if (!FBroadcastTimer) {
        FBroadcastTimer = new QTimer(this);
        FBroadcastTimer->setInterval(BroadcastInterval);
        connect(FBroadcastTimer, &QTimer::timeout, this, &TServerTransport::BroadcastTimerTimer);
        FBroadcastTimer->start();
    }
}

bool TServerTransport::Start() {
    if (IsStarted()) return false;
    auto* server = new QTcpServer(this);
    if (!server->listen(FConfig.ListenAddress, FConfig.Port)) {
        std::string message = server->errorString().toStdString();
        delete server;
        ShowLog("Socket error: " + message, LOG_LEVEL_HIGH);
        ReportException(std::runtime_error(message));
        return false;
    }
    connect(server, &QTcpServer::newConnection, this, [this, server] { ServerSocket1ClientConnect(server); });
    FServerSocket1 = server;
    ShowLog("Socket " + std::to_string(server->serverPort()) + " opened ...", LOG_LEVEL_LOW);
    return true;
}

void TServerTransport::Stop() {
    if (!IsStarted()) return;
    quint16 port = FServerSocket1->serverPort();
    FServerSocket1->close();
    FServerSocket1->deleteLater();
    FServerSocket1 = nullptr;
    std::vector<QPointer<QTcpSocket>> sockets;
    for (auto& [socket, client] : FTcpClients) sockets.emplace_back(socket);
    for (auto& socket : sockets)
        if (socket) socket->abort();
    ShowLog("Socket " + std::to_string(port) + " closed ...", LOG_LEVEL_LOW);
}

bool TServerTransport::IsStarted() const { return FServerSocket1 != nullptr; }

quint16 TServerTransport::TcpPort() const { return FServerSocket1 ? FServerSocket1->serverPort() : 0; }
quint16 TServerTransport::WebSocketPort() const { return FWebSocketServer ? FWebSocketServer->serverPort() : 0; }
quint16 TServerTransport::BroadcastPort() const { return FServerSocket2 ? FServerSocket2->serverPort() : 0; }

size_t TServerTransport::ConnectionCount() const {
    return FTcpClients.size() + FWebSocketClients.size() + FBroadcastClients.size();
}

void TServerTransport::ReportClosed(const std::string& aLogName, const std::string& aReason) {
    std::string text = "Spojení s klientem " + aLogName + " uzavřeno: " + aReason;
    ShowLog(text, LOG_LEVEL_HIGH);
    SaveErrorLog(text);
}

// --- the request port ---

void TServerTransport::ServerSocket1ClientConnect(QTcpServer* aServer) {
    while (QTcpSocket* socket = aServer->nextPendingConnection()) {
        try {
            auto client = std::make_shared<TTcpClient>();
            client->Socket = socket;
            client->Pieces = new TPiecesInFlight(socket);
            client->Address = AddressText(socket->peerAddress());
            // No name service is asked: the terminal is named by its address.
            client->HostName = client->Address;
            socket->setParent(this);
            // What a terminal sends faster than it is served waits in the network, not here.
            socket->setReadBufferSize(static_cast<qint64>(MaxRequestBytes));
            FTcpClients[socket] = client;
            GetTerminalRegistry().Connected(socket, client->Address, "tcp");
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { ServerSocket1ClientRead(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] { ServerSocket1ClientDisconnect(socket); });
            connect(socket, &QTcpSocket::errorOccurred, this,
                    [this, socket](QAbstractSocket::SocketError aError) { ServerSocket1ClientError(socket, aError); });
            ShowLog("Klient " + client->HostName + " (" + client->Address + ") se připojil!", LOG_LEVEL_LOW);
        } catch (const std::exception& e) {
            ReportException(e);
        }
    }
}

void TServerTransport::ServerSocket1ClientDisconnect(QTcpSocket* aSocket) {
    auto it = FTcpClients.find(aSocket);
    if (it == FTcpClients.end()) return;
    std::shared_ptr<TTcpClient> client = it->second;
    FTcpClients.erase(it);
    GetTerminalRegistry().Disconnected(aSocket);
    aSocket->deleteLater();
    ShowLog("Klient " + client->HostName + " (" + client->Address + ") se odpojil!", LOG_LEVEL_LOW);
}

void TServerTransport::ServerSocket1ClientError(QTcpSocket* aSocket, int aError) {
    // The peer going away is the ordinary end of a connection.
    if (aError == QAbstractSocket::RemoteHostClosedError) return;
    try {
        SaveErrorLog("Chyba: " + std::to_string(aError) + " (" + aSocket->errorString().toStdString() + ")");
    } catch (const std::exception& e) {
        ReportException(e);
    }
}

void TServerTransport::ServerSocket1ClientRead(QTcpSocket* aSocket) {
    auto it = FTcpClients.find(aSocket);
    if (it == FTcpClients.end()) {
        aSocket->readAll();
        return;
    }
    const std::shared_ptr<TTcpClient> client = it->second;  // stays alive if the connection closes meanwhile
    ServeTcp(client);
}

void TServerTransport::ServeTcp(const std::shared_ptr<TTcpClient>& aClient) {
    try {
        // While one of its requests runs, what the terminal sends waits in the socket (up to its
        // read buffer) and in the network.
        while (!aClient->Running && aClient->Socket && aClient->Socket->state() == QAbstractSocket::ConnectedState) {
            std::optional<std::string> request = aClient->Framer.Next();
            if (!request) {
                if (aClient->Framer.Overflow() || aClient->Socket->bytesAvailable() <= 0) break;
                QByteArray data = aClient->Socket->readAll();
                aClient->Framer.Append(data.constData(), static_cast<size_t>(data.size()));
                continue;
            }
            QTcpSocket* socket = aClient->Socket;
            GetTerminalRegistry().Requested(socket, *request);
            aClient->Running = nullptr != ExecuteRequest(
                Utf8ToAnsi(*request), aClient->Address, aClient->HostName, aClient->HostName,
                socket->socketDescriptor(), aClient->Restaurant,
                [this, client = aClient](const TAnswerText& aAnsiText) {
                    // A connection closed meanwhile has nobody to answer.
                    if (aAnsiText.Empty() || !client->Socket || !client->Pieces ||
                        client->Socket->state() != QAbstractSocket::ConnectedState)
                        return;
                    std::string failure = client->Pieces->Write(aAnsiText);
                    if (failure.empty()) return;
                    ReportClosed(client->HostName, failure);
                    DropTcp(client->Socket);
                },
                [this, client = aClient](const std::string& aRestaurant) {
                    if (!aRestaurant.empty()) client->Restaurant = aRestaurant;
                    client->Running = false;
                    ServeTcp(client);
                });
        }
        if (aClient->Framer.Overflow() && aClient->Socket) {
            ReportClosed(aClient->HostName, "požadavek je delší než " + std::to_string(MaxRequestBytes) + " bajtů");
            DropTcp(aClient->Socket);
        }
    } catch (const std::exception& e) {
        ReportException(e);
    }
}

// --- the request itself ---

void TServerTransport::TOutcome::End(std::function<void()> aDeliver) {
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FDeliver = std::move(aDeliver);
        FHasEnded = true;
    }
    FEnded.notify_all();
}

void TServerTransport::TOutcome::WaitEnded() {
    std::unique_lock<std::mutex> lock(FMutex);
    FEnded.wait(lock, [this] { return FHasEnded; });
}

void TServerTransport::TOutcome::Deliver() {
    std::function<void()> deliver;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        deliver.swap(FDeliver);
    }
    if (deliver) deliver();
}

std::shared_ptr<TServerTransport::TOutcome> TServerTransport::ExecuteRequest(std::string aRequest, const std::string& aAddress, const std::string& aHostName,
                                      const std::string& aLogName, int64_t aHandle, const std::string& aRestaurant,
                                      TSend aSend, TAnswered aAnswered) {
    try {
        {
            // The request's lines go to the host log together, before its job logs lines of its own.
            THostLogBatch lines;
            ShowAnsiText("Klient " + aLogName + " posílá požadavek: ", std::vector<std::string_view>{aRequest});
            if (!IsOnline() && HowLongInOfflineMode() > GetMaxTimeInOfflineMode()) {
                const TAnswerText refusal(OfflineRefusal);
                ShowLog("!!!!!! Jste příliš dlouho v offline režimu !!!!!!", LOG_LEVEL_HIGH);
                aSend(refusal);
                ShowAnsiText("Odpověď klientovi " + aLogName + ": ", Pieces(refusal));
                return nullptr;
            }
        }

        // The dispatcher runs off the service thread: a request that waits on the cloud or EET holds
        // up neither the network nor the other connections. The transport's end waits for the job,
        // so it may hand its outcome back to this object.
        auto outcome = std::make_shared<TOutcome>();
        const bool started = Jobs().Start(
            {RequestJobKind, aRestaurant},
            [this, executor = FExecutor, outcome, request = std::move(aRequest), address = aAddress,
             hostName = aHostName, logName = aLogName, aHandle, restaurant = aRestaurant, send = std::move(aSend),
             answered = std::move(aAnswered)]() mutable {
                bool handedBack = false;
                const auto handBack = [&] {
                    if (handedBack) return;
                    handedBack = true;
                    // What refers to the connection goes back with the outcome, to end on the
                    // service thread.
                    TOutcome* ended = outcome.get();
                    outcome->End([this, ended, address, logName, aHandle, send = std::move(send),
                                  answered = std::move(answered)] {
                        Answer(*ended, address, logName, aHandle, send, answered);
                    });
                    QMetaObject::invokeMethod(this, [outcome] { outcome->Deliver(); }, Qt::QueuedConnection);
                };
                try {
                    TRestaurantScope channel(restaurant);
                    if (executor) {
                        outcome->BroadcastPending =
                            executor(address, hostName, request, outcome->Answer, outcome->Response);
                    } else {
                        // Handed back while the dispatcher still holds its lock: answers and
                        // broadcasts reach the service thread in the order the requests ran, so a
                        // broadcast of a desk never follows one of the desk's newer state.
                        ServerAPI().ExecuteCommand(address, hostName, request, outcome->Answer, outcome->Response, [&] {
                            outcome->BroadcastPending = outcome->Response && outcome->Response->BroadcastPending;
                            handBack();
                        });
                    }
                } catch (const std::exception& e) {
                    ReportException(e);
                }
                handBack();
            });
        return started ? outcome : nullptr;
    } catch (const std::exception& e) {
        ReportException(e);
        return nullptr;
    }
}

void TServerTransport::Answer(TOutcome& aOutcome, const std::string& aAddress, const std::string& aLogName,
                              int64_t aHandle, const TSend& aSend, const TAnswered& aAnswered) {
    const std::unique_ptr<TServerAPIResponse>& response = aOutcome.Response;
    try {
        // The answer's lines go to the host log together, before the connection's next request.
        THostLogBatch lines;
        aSend(aOutcome.Answer);
        GetMemoryRelease().NoteActivity(TMemoryRelease::TClock::now());
        // The other terminals learn of a change even when the requester has gone meanwhile.
        if (aOutcome.BroadcastPending && response && FBroadcastQueue) {
            for (const std::string& message : response->BroadcastResponse)
                FBroadcastQueue->Add(TBroadcastQueueItem(aAddress, message, aHandle, response->Restaurant));
        } else {
            if (!response) Log("Neni prirazena response");
            if (!FBroadcastQueue) Log("Neni vytvorena fronta");
        }
        ShowAnsiText("Odpověď klientovi " + aLogName + ": ", Pieces(aOutcome.Answer));
    } catch (const std::exception& e) {
        ReportException(e);
    }
    try {
        aAnswered(response ? response->Restaurant : std::string());
    } catch (const std::exception& e) {
        ReportException(e);
    }
}

// --- the WebSocket port ---

void TServerTransport::WebSocketConnect() {
    if (!FWebSocketServer) return;
    while (QWebSocket* socket = FWebSocketServer->nextPendingConnection()) {
        socket->setParent(this);
        socket->setMaxAllowedIncomingMessageSize(MaxRequestBytes);
        socket->setMaxAllowedIncomingFrameSize(MaxRequestBytes);
        // As on the request port; a whole frame of the largest size still fits.
        socket->setReadBufferSize(static_cast<qint64>(2 * MaxRequestBytes));
        TWebSocketClient& client = FWebSocketClients[socket];
        client.Id = ++FLastWebSocketId;
        client.Address = AddressText(socket->peerAddress());
        GetTerminalRegistry().Connected(socket, client.Address, "websocket");
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString& aMessage) { myBirdSocketExecute(socket, aMessage); });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket] { WebSocketBinaryMessage(socket); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] { WebSocketDisconnect(socket); });
    }
}

void TServerTransport::WebSocketDisconnect(QWebSocket* aSocket) {
    auto it = FWebSocketClients.find(aSocket);
    if (it == FWebSocketClients.end()) return;
    std::string address = it->second.Address;
    FWebSocketClients.erase(it);
    GetTerminalRegistry().Disconnected(aSocket);
    // A connection that the server closed for bad input is worth a line; an ordinary close is not.
    auto code = aSocket->closeCode();
    if (code != QWebSocketProtocol::CloseCodeNormal && code != QWebSocketProtocol::CloseCodeGoingAway &&
        code != QWebSocketProtocol::CloseCodeAbnormalDisconnection)
        ReportClosed(address, std::to_string(code) + " " + aSocket->closeReason().toStdString());
    aSocket->deleteLater();
}

void TServerTransport::WebSocketBinaryMessage(QWebSocket* aSocket) {
    auto it = FWebSocketClients.find(aSocket);
    if (it == FWebSocketClients.end()) return;
    std::string text = "Klient " + it->second.Address + " poslal binární zprávu; požadavky jsou textové, zpráva ignorována";
    ShowLog(text, LOG_LEVEL_HIGH);
    SaveErrorLog(text);
}

void TServerTransport::myBirdSocketExecute(QWebSocket* aSocket, const QString& aMessage) {
    auto it = FWebSocketClients.find(aSocket);
    if (it == FWebSocketClients.end() || aMessage.isEmpty()) return;
    TWebSocketClient& client = it->second;
    std::string message = aMessage.toStdString();
    client.WaitingBytes += message.size();
    client.Waiting.push_back(std::move(message));
    if (client.Running && client.WaitingBytes > MaxRequestBytes) {
        // A terminal that sends faster than it is answered is read no faster than its requests end:
        // the running one is waited for and answered here (after the answers handed back before
        // it, in their order), and the next one starts.
        const std::shared_ptr<TOutcome> running = client.Running;
        running->WaitEnded();
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        running->Deliver();
        return;
    }
    ServeWebSocket(aSocket);
}

void TServerTransport::ServeWebSocket(QWebSocket* aSocket) {
    auto it = FWebSocketClients.find(aSocket);
    while (it != FWebSocketClients.end() && !it->second.Running && !it->second.Waiting.empty()) {
        TWebSocketClient& client = it->second;
        const std::string message = std::move(client.Waiting.front());
        client.Waiting.pop_front();
        client.WaitingBytes -= message.size();
        const int64_t id = client.Id;
        const std::string address = client.Address;
        const std::string restaurant = client.Restaurant;
        QPointer<QWebSocket> socket(aSocket);
        GetTerminalRegistry().Requested(aSocket, message);
        std::shared_ptr<TOutcome> running = ExecuteRequest(
            Utf8ToAnsi(message), address, std::string(), address, id, restaurant,
            [this, socket, address](const TAnswerText& aAnsiText) {
                // A connection closed meanwhile has nobody to answer.
                if (aAnsiText.Empty() || !socket || socket->state() != QAbstractSocket::ConnectedState) return;
                // The library frames every message into the socket's buffer of its own.
                std::string failure = WriteWebSocket(socket, QString::fromStdString(Utf8Text(aAnsiText)));
                if (failure.empty()) return;
                ReportClosed(address, failure);
                socket->abort();
            },
            [this, socket, id](const std::string& aRestaurant) {
                if (!socket) return;
                auto found = FWebSocketClients.find(socket.data());
                if (found == FWebSocketClients.end() || found->second.Id != id) return;
                if (!aRestaurant.empty()) found->second.Restaurant = aRestaurant;
                found->second.Running = nullptr;
                ServeWebSocket(socket.data());
            });
        // An answer that could not be sent may have closed the connection.
        it = FWebSocketClients.find(aSocket);
        if (it != FWebSocketClients.end() && it->second.Id == id) it->second.Running = std::move(running);
    }
}

// --- the broadcast port ---

void TServerTransport::ServerSocket2ClientConnect() {
    if (!FServerSocket2) return;
    while (QTcpSocket* socket = FServerSocket2->nextPendingConnection()) {
        socket->setParent(this);
        FBroadcastClients[socket] = AddressText(socket->peerAddress());
        GetTerminalRegistry().Connected(socket, FBroadcastClients[socket], "broadcast");
        // The port only sends; what a terminal writes is dropped.
        connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            FBroadcastClients.erase(socket);
            GetTerminalRegistry().Disconnected(socket);
            socket->deleteLater();
        });
    }
}

// --- broadcasting ---

void TServerTransport::BroadcastTimerTimer() {
    if (!FBroadcastQueue) return;
    for (const TBroadcastQueueItem& item : FBroadcastQueue->TakeAll()) {
        // A broadcast's lines, one for each terminal it goes to, reach the host log in one write
        // when it has been sent.
        THostLogBatch lines;
        try {
            ShowLog("Existuje broadcast, ktery je potřeba odeslat", LOG_LEVEL_HIGH);
            const std::string content = AnsiToUtf8(item.BroadcastMessage);
            const QString text = QString::fromStdString(content);
            // The content is logged once after its sends, not once per terminal: the same text
            // for every terminal would make the log grow with the square of their number.
            bool sent = false;

            if (FWebSocketServer && FWebSocketServer->isListening()) {
                std::vector<std::pair<QPointer<QWebSocket>, std::string>> targets;
                for (auto& [socket, client] : FWebSocketClients)
                    if (client.Address != item.IPaddress && SameRestaurant(client.Restaurant, item.Restaurant))
                        targets.emplace_back(socket, client.Address);
                for (auto& [socket, address] : targets) {
                    if (!socket || socket->state() != QAbstractSocket::ConnectedState) continue;
                    ShowLog("Posilam broadcast do " + address, LOG_LEVEL_LOW);
                    std::string failure = WriteWebSocket(socket, text);
                    if (failure.empty()) {
                        sent = true;
                        continue;
                    }
                    std::string report = "Chyba při rozesílání broadcastu do BirdSocketu. \n" + address + ": " + failure;
                    ShowLog(report, LOG_LEVEL_HIGH);
                    SaveErrorLog(report);
                    socket->abort();
                }
            }

            if (FServerSocket2 && FServerSocket2->isListening()) {
                std::vector<std::pair<QPointer<QTcpSocket>, std::string>> targets;
                for (auto& [socket, address] : FBroadcastClients)
                    if (address != item.IPaddress) targets.emplace_back(socket, address);
                for (auto& [socket, address] : targets) {
                    if (!socket) continue;
                    std::string failure = WriteTcp(socket, item.BroadcastMessage);
                    if (failure.empty()) {
                        sent = true;
                        continue;
                    }
                    ShowLog("Chyba při rozesílání broadcastu k barům. \n" + address + ": " + failure, LOG_LEVEL_HIGH);
                    SaveErrorLog("Chyba při rozesílání broadcastu k barům.\n" + address + ": " + failure);
                    DropTcp(socket);
                }
            }
            if (sent) GetFormServerLog().ShowLogText("Obsah broadcastu: \n", content, content.size(), LOG_LEVEL_HIGH);
        } catch (const std::exception& e) {
            ReportException(e);
        }
    }
}
