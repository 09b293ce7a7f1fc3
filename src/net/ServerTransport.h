// The terminals' three channels, on the service thread:
// - the request port ("Port", default 3330): plain TCP, a stream of JSON requests, each answered;
// - the WebSocket port ("WebSocketPort", 3331): one request per text message, answered by a text
//   message; receives broadcasts;
// - the broadcast port ("BroadcastPort", 3332): plain TCP that only sends broadcasts; input is
//   read and dropped.
// Each request passes the offline gate and then the dispatcher, inside a restaurant scope of its
// connection's restaurant: the one its last request ran on (none before the first). The broadcasts
// a response carries are queued and sent by the broadcast timer to every WebSocket connection of
// the same restaurant or of none known yet, and to every broadcast-port connection (that port
// never says which restaurant it belongs to), each only when its address differs from the
// requester's.
//
// Nothing here blocks on a terminal: each answer is handed to the network as soon as it is built,
// before the next waiting request is served (answers of one connection keep the order of its
// requests); what the network does not take at once is written asynchronously, and a connection with
// more than MaxPendingWriteBytes unsent (a terminal that never reads) is closed, as is a request
// connection whose unfinished request grows beyond MaxRequestBytes. On the request port an answer's
// shared pieces (the catalogue lists, AnswerText.h) wait in the socket's buffer as references, not
// as copies.
#pragma once

#include "base/ServerApiResponse.h"
#include "net/BroadcastQueue.h"
#include "net/RequestFramer.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QTcpServer;
class QTcpSocket;
class QTimer;
class QWebSocket;
class QWebSocketServer;
class TPiecesInFlight;

struct TTransportConfig {
    QHostAddress ListenAddress = QHostAddress(QHostAddress::Any);
    quint16 Port = 3330;
    quint16 WebSocketPort = 3331;
    quint16 BroadcastPort = 3332;

    // "Port" (default from the host library), "WebSocketPort", "BroadcastPort" and "ListenAddress"
    // (empty: every interface) of the local settings.
    static TTransportConfig FromSettings();
};

// The dispatcher's entry, replaceable so that a test can watch it.
using TCommandExecutor =
    std::function<bool(const std::string& aIPAddress, const std::string& aHostName, const std::string& aMessage,
                       TAnswerText& aResponseContent, std::unique_ptr<TServerAPIResponse>& aResponse)>;

class TServerTransport : public QObject {
    Q_OBJECT
public:
    static constexpr size_t MaxRequestBytes = TRequestFramer::DefaultMaxBytes;
    static constexpr qint64 MaxPendingWriteBytes = 8 * 1024 * 1024;
    static constexpr int BroadcastInterval = 500;  // ms
    // The offline refusal, sent as it stands.
    static constexpr const char* OfflineRefusal =
        R"({"status":false,"error_code":1011,"error_message":"Too long in offline mode"})";

    explicit TServerTransport(const TTransportConfig& aConfig, QObject* aParent = nullptr);
    ~TServerTransport() override;

    // Opens the WebSocket port and the broadcast port and starts the broadcast timer. A port that
    // cannot be opened is logged and its channel stays closed; the rest runs.
    void Open();

    // The request port: Start opens it on the configured port, Stop closes it and its connections.
    bool Start();
    void Stop();
    bool IsStarted() const;

    // The ports actually listened on (0 while closed); differ from the configured ones only for 0.
    quint16 TcpPort() const;
    quint16 WebSocketPort() const;
    quint16 BroadcastPort() const;

    // Open terminal connections on the three ports together.
    size_t ConnectionCount() const;

    void SetCommandExecutor(TCommandExecutor aExecutor);
    TBroadcastQueue& BroadcastQueue() { return *FBroadcastQueue; }

public slots:
    // One broadcast tick: sends every queued broadcast, oldest first.
    void BroadcastTimerTimer();

private:
    struct TTcpClient {
        QPointer<QTcpSocket> Socket;
        QPointer<TPiecesInFlight> Pieces;  // a child of Socket
        std::string Address;
        std::string HostName;
        TRequestFramer Framer{MaxRequestBytes};
        std::string Restaurant;  // the hash its last request ran on
    };
    struct TWebSocketClient {
        int64_t Id = 0;
        std::string Address;
        std::string Restaurant;  // the hash its last request ran on
    };
    using TSend = std::function<void(const TAnswerText& aAnsiText)>;

    void ServerSocket1ClientConnect(QTcpServer* aServer);
    void ServerSocket1ClientDisconnect(QTcpSocket* aSocket);
    void ServerSocket1ClientError(QTcpSocket* aSocket, int aError);
    void ServerSocket1ClientRead(QTcpSocket* aSocket);
    void ServerSocket2ClientConnect();
    void WebSocketConnect();
    void myBirdSocketExecute(QWebSocket* aSocket, const QString& aMessage);
    void WebSocketBinaryMessage(QWebSocket* aSocket);
    void WebSocketDisconnect(QWebSocket* aSocket);

    // Runs one request through the offline gate and the dispatcher in a scope of aRestaurant (the
    // connection's), sends the answer with aSend and queues the response's broadcasts. aRestaurant
    // becomes the restaurant the request ran on. aRequest is Windows-1250.
    void ExecuteRequest(const std::string& aRequest, const std::string& aAddress, const std::string& aHostName,
                        const std::string& aLogName, int64_t aHandle, std::string& aRestaurant, const TSend& aSend);
    void ReportClosed(const std::string& aLogName, const std::string& aReason);

    TTransportConfig FConfig;
    TCommandExecutor FExecutor;
    std::unique_ptr<TBroadcastQueue> FBroadcastQueue;
    QTcpServer* FServerSocket1 = nullptr;
    QTcpServer* FServerSocket2 = nullptr;
    QWebSocketServer* FWebSocketServer = nullptr;
    QTimer* FBroadcastTimer = nullptr;
    std::map<QTcpSocket*, std::shared_ptr<TTcpClient>> FTcpClients;
    std::map<QTcpSocket*, std::string> FBroadcastClients;
    std::map<QWebSocket*, TWebSocketClient> FWebSocketClients;
    int64_t FLastWebSocketId = 0;
};
