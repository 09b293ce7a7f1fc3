// The terminals' three channels, on the service thread:
// - the request port ("Port", default 3330): plain TCP, a stream of JSON requests, each answered;
// - the WebSocket port ("WebSocketPort", 3331): one request per text message, answered by a text
//   message; receives broadcasts;
// - the broadcast port ("BroadcastPort", 3332): plain TCP that only sends broadcasts; input is
//   read and dropped.
// Each request passes the offline gate and then goes to the dispatcher as a job of the process's
// runner (RequestJobKind), off the service thread, inside a restaurant scope of its connection's
// restaurant: the one its last request ran on (none before the first). A connection has one request
// running at a time; what it sends meanwhile waits (on the request port in the socket and the
// network, on the WebSocket port in a queue of its own; when more than MaxRequestBytes wait there,
// the service thread waits for the running request before it reads on), so its answers keep the
// order of its requests. The answer comes back to the
// service thread, which hands it to the network at once and then serves the connection's next
// request; the answer of a connection that closed meanwhile is dropped. The broadcasts a response
// carries are queued after its answer and sent by the broadcast timer to every WebSocket connection
// of the same restaurant or of none known yet, and to every broadcast-port connection (that port
// never says which restaurant it belongs to), each only when its address differs from the
// requester's. The transport's end waits for the requests still running.
//
// Nothing here blocks on a terminal: what the network does not take at once is written
// asynchronously, and a connection with more than MaxPendingWriteBytes unsent (a terminal that never
// reads) is closed, as is a request connection whose unfinished request grows beyond
// MaxRequestBytes. On the request port an answer's shared pieces (the catalogue lists, AnswerText.h)
// wait in the socket's buffer as references, not as copies.
#pragma once

#include "base/ServerApiResponse.h"
#include "net/BroadcastQueue.h"
#include "net/RequestFramer.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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

// A stand-in for the dispatcher's entry, so that a test can watch it (the real dispatcher unless set).
using TCommandExecutor =
    std::function<bool(const std::string& aIPAddress, const std::string& aHostName, const std::string& aMessage,
                       TAnswerText& aResponseContent, std::unique_ptr<TServerAPIResponse>& aResponse)>;

class TServerTransport : public QObject {
    Q_OBJECT
public:
    static constexpr size_t MaxRequestBytes = TRequestFramer::DefaultMaxBytes;
    static constexpr qint64 MaxPendingWriteBytes = 8 * 1024 * 1024;
    static constexpr int BroadcastInterval = 500;  // ms
    // The jobs that run terminal requests.
    static constexpr const char* RequestJobKind = "terminal request";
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
    // What a request's job hands back to the service thread: the outcome, and the hand-over that
    // answers it there, run once (posted, or earlier by a service thread that waits for it).
    struct TOutcome {
        TAnswerText Answer;
        std::unique_ptr<TServerAPIResponse> Response;
        bool BroadcastPending = false;

        // The job: the request has ended; aDeliver answers it on the service thread.
        void End(std::function<void()> aDeliver);
        void WaitEnded();
        // Runs the hand-over unless it has run.
        void Deliver();

    private:
        std::mutex FMutex;
        std::condition_variable FEnded;
        bool FHasEnded = false;
        std::function<void()> FDeliver;
    };
    struct TTcpClient {
        QPointer<QTcpSocket> Socket;
        QPointer<TPiecesInFlight> Pieces;  // a child of Socket
        std::string Address;
        std::string HostName;
        TRequestFramer Framer{MaxRequestBytes};
        std::string Restaurant;  // the hash its last request ran on
        bool Running = false;    // one of its requests runs
    };
    struct TWebSocketClient {
        int64_t Id = 0;
        std::string Address;
        std::string Restaurant;  // the hash its last request ran on
        std::shared_ptr<TOutcome> Running;  // of the request that runs; none when none runs
        std::deque<std::string> Waiting;         // the messages that came meanwhile
        size_t WaitingBytes = 0;
    };
    using TSend = std::function<void(const TAnswerText& aAnsiText)>;
    // The request has been answered; aRestaurant is the one it ran on (empty: none named).
    using TAnswered = std::function<void(const std::string& aRestaurant)>;

    void ServerSocket1ClientConnect(QTcpServer* aServer);
    void ServerSocket1ClientDisconnect(QTcpSocket* aSocket);
    void ServerSocket1ClientError(QTcpSocket* aSocket, int aError);
    void ServerSocket1ClientRead(QTcpSocket* aSocket);
    void ServerSocket2ClientConnect();
    void WebSocketConnect();
    void myBirdSocketExecute(QWebSocket* aSocket, const QString& aMessage);
    void WebSocketBinaryMessage(QWebSocket* aSocket);
    void WebSocketDisconnect(QWebSocket* aSocket);

    // Serves the connection's next requests while none of its requests runs.
    void ServeTcp(const std::shared_ptr<TTcpClient>& aClient);
    void ServeWebSocket(QWebSocket* aSocket);
    // Runs one request (Windows-1250) through the offline gate, and then through the dispatcher in a
    // job, in a scope of aRestaurant (the connection's). Nothing when it was answered at once with
    // aSend (the offline gate) or could not start; the outcome to come when it runs: Answer follows
    // on the service thread.
    std::shared_ptr<TOutcome> ExecuteRequest(std::string aRequest, const std::string& aAddress, const std::string& aHostName,
                        const std::string& aLogName, int64_t aHandle, const std::string& aRestaurant, TSend aSend,
                        TAnswered aAnswered);
    // Sends the answer with aSend, queues the response's broadcasts and calls aAnswered.
    void Answer(TOutcome& aOutcome, const std::string& aAddress, const std::string& aLogName, int64_t aHandle,
                const TSend& aSend, const TAnswered& aAnswered);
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
