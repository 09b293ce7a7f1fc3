// quelmar-term: the terminal side of the protocol, for people and scripts. Sends one JSON request
// over TCP or WebSocket and prints the answer as UTF-8, or listens and prints every broadcast that
// arrives. Requests travel as UTF-8 on both channels (the server decodes them so); answers and
// broadcasts on TCP come as Windows-1250 bytes, on the WebSocket as UTF-8 text.
#include "base/CodePage.h"
#include "BoundRelay.h"
#include "JsonStream.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

namespace {

const char* Usage =
    "usage: quelmar-term [options] [REQUEST]\n"
    "  REQUEST          one JSON request; read from standard input when absent\n"
    "  --host ADDR      server address (default 127.0.0.1)\n"
    "  --port N         server port (default 3330; 3331 with --ws; 3332 with --listen)\n"
    "  --ws             use the WebSocket channel\n"
    "  --bind ADDR      connect from this local address (e.g. 127.0.0.5)\n"
    "  --timeout MS     wait at most MS milliseconds (default 5000; with --listen 0 = no limit)\n"
    "  --listen         print every broadcast that arrives, one per line (TCP: the broadcast port)\n"
    "  --count N        with --listen: end after N broadcasts\n"
    "  --pretty         print JSON indented\n"
    "exit codes: 0 answered, 1 usage, 2 cannot connect, 3 no (complete) answer in time\n";

// These are the process exit codes listed in Usage, which scripts may test, so the numbers must
// stay as they are.
enum TExit { ExitOk = 0, ExitUsage = 1, ExitConnect = 2, ExitNoAnswer = 3 };

// Port 0 and TimeoutMs -1 mean "not given"; ParseOptions replaces them once it knows the channel
// and the mode.
struct TOptions {
    QString Host = "127.0.0.1";
    int Port = 0;
    bool WebSocket = false;
    QString Bind;
    int TimeoutMs = -1;
    bool Listen = false;
    // 0 means no limit; the option itself accepts only 1 and up.
    int Count = 0;
    bool Pretty = false;
    std::string Request;
    bool RequestGiven = false;
};

// Text that does not parse is printed as it came, even with aPretty. The ordered JSON type keeps
// the members in the order received, and the flush lets a reader on a pipe see each value at once.
void PrintValue(const std::string& aUtf8, bool aPretty) {
    std::string text = aUtf8;
    if (aPretty) {
        auto json = nlohmann::ordered_json::parse(aUtf8, nullptr, false);
        if (!json.is_discarded())
            text = json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The "request_uuid" of a JSON request, or empty.
std::string RequestUuid(const std::string& aRequest) {
    // Used on the request and on received messages alike. Broken JSON gives a discarded value,
    // which is not an object, so it ends as empty just like a missing or non-text uuid.
    auto json = nlohmann::ordered_json::parse(aRequest, nullptr, false);
    if (!json.is_object() || !json.contains("request_uuid") || !json["request_uuid"].is_string()) return {};
    return json["request_uuid"].get<std::string>();
}

// Runs one exchange or one listening session on the event loop of aApp.
class TSession {
  public:
    explicit TSession(const TOptions& aOptions) : FOptions(aOptions) {}
    // Closing sockets may still emit signals while the members are destroyed. Cutting the
    // connections first keeps the lambdas, which hold this, from running on a half-destroyed
    // session.
    ~TSession() {
        FDone = true;
        QObject::disconnect(&FTcp, nullptr, nullptr, nullptr);
        QObject::disconnect(&FWebSocket, nullptr, nullptr, nullptr);
    }

    void Start() {
        // A time-out of 0 starts no timer, so the session then waits without limit.
        if (FOptions.TimeoutMs > 0) {
            FTimer.setSingleShot(true);
            QObject::connect(&FTimer, &QTimer::timeout, [this]() { TimedOut(); });
            FTimer.start(FOptions.TimeoutMs);
        }
        if (FOptions.WebSocket)
            StartWebSocket();
        else
            StartTcp();
    }

  private:
    // The first result wins: a disconnect that follows a printed answer cannot change the exit
    // code.
    void Finish(int aCode) {
        if (FDone) return;
        FDone = true;
        FTimer.stop();
        QCoreApplication::exit(aCode);
    }

    // Stays silent once the session is done, so a late socket error adds no message after a
    // success.
    void Fail(int aCode, const QString& aMessage) {
        if (FDone) return;
        std::fprintf(stderr, "quelmar-term: %s\n", aMessage.toUtf8().constData());
        Finish(aCode);
    }

    void StartTcp() {
        // The local address must be bound before connectToHost, which would otherwise leave the
        // choice to the system.
        if (!FOptions.Bind.isEmpty() && !FTcp.bind(QHostAddress(FOptions.Bind), 0))
            return Fail(ExitConnect,
                        "cannot use the local address " + FOptions.Bind + ": " + FTcp.errorString());
        QObject::connect(&FTcp, &QTcpSocket::connected, [this]() {
            if (FOptions.Listen) return;
            FTcp.write(FOptions.Request.data(), static_cast<qint64>(FOptions.Request.size()));
        });
        QObject::connect(&FTcp, &QTcpSocket::readyRead, [this]() {
            if (FDone) return;
            QByteArray bytes = FTcp.readAll();
            // Windows-1250 uses one byte per character, so a chunk may end anywhere without
            // splitting one. Converting here keeps FBuffer in UTF-8 throughout.
            FBuffer += AnsiToUtf8(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
            TakeValues();
        });
        QObject::connect(&FTcp, &QTcpSocket::errorOccurred, [this](QAbstractSocket::SocketError aError) {
            // Qt reports the server's orderly close as an error too; Closed decides whether it is
            // a normal end.
            if (aError == QAbstractSocket::RemoteHostClosedError) return Closed();
            Fail(ExitConnect,
                 FOptions.Host + ":" + QString::number(FOptions.Port) + ": " + FTcp.errorString());
        });
        FTcp.connectToHost(FOptions.Host, static_cast<quint16>(FOptions.Port));
    }

    void StartWebSocket() {
        QString host = FOptions.Host;
        int port = FOptions.Port;
        if (!FOptions.Bind.isEmpty()) {
            QHostAddress local(FOptions.Bind);
            if (local.isNull()) return Fail(ExitUsage, "not an address: " + FOptions.Bind);
            // FWebSocket becomes the parent and deletes the relay. The relay connects to the real
            // server, while the WebSocket is pointed at the relay's loopback port.
            FRelay = new TBoundRelay(local, FOptions.Host, static_cast<quint16>(FOptions.Port), &FWebSocket);
            if (!FRelay->Start()) return Fail(ExitConnect, "cannot start the local relay");
            host = "127.0.0.1";
            port = FRelay->Port();
        }
        QObject::connect(&FWebSocket, &QWebSocket::connected, [this]() {
            if (!FOptions.Listen) FWebSocket.sendTextMessage(QString::fromStdString(FOptions.Request));
        });
        QObject::connect(&FWebSocket, &QWebSocket::textMessageReceived, [this](const QString& aMessage) {
            if (FDone) return;
            std::string text = aMessage.toStdString();
            if (FOptions.Listen) return Listened(text);
            // Broadcasts may arrive on the same channel; the answer carries the request's uuid.
            std::string uuid = RequestUuid(FOptions.Request);
            // A request without a uuid cannot be matched, so the first message to arrive is taken
            // as its answer.
            if (!uuid.empty() && RequestUuid(text) != uuid) return;
            PrintValue(text, FOptions.Pretty);
            Finish(ExitOk);
        });
        QObject::connect(&FWebSocket, &QWebSocket::disconnected, [this]() {
            // With a relay, the WebSocket sees only its loopback connection end; the relay knows
            // the real cause, so its error comes first.
            QString why = FRelay && !FRelay->Error().isEmpty() ? FRelay->Error() : FWebSocket.errorString();
            // Open-ended listening that printed at least one broadcast ends well when the
            // connection closes. Otherwise FConnected tells a lost answer (3) from a failed
            // connection (2).
            if (FOptions.Listen && FReceived > 0 && FOptions.Count == 0) return Finish(ExitOk);
            Fail(FConnected ? ExitNoAnswer : ExitConnect, "connection closed: " + why);
        });
        // QWebSocket emits this after the handshake, so even through the relay it means that the
        // far server answered, not just that the loopback port accepted.
        QObject::connect(&FWebSocket, &QWebSocket::connected, [this]() { FConnected = true; });
        QObject::connect(&FWebSocket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                         [this](QAbstractSocket::SocketError aError) {
                             // These cases are left to the disconnected handler above, which picks
                             // the exit code.
                             if (FConnected || aError == QAbstractSocket::RemoteHostClosedError) return;
                             QString why = FRelay && !FRelay->Error().isEmpty() ? FRelay->Error()
                                                                                : FWebSocket.errorString();
                             Fail(ExitConnect,
                                  FOptions.Host + ":" + QString::number(FOptions.Port) + ": " + why);
                         });
        FWebSocket.open(QUrl("ws://" + host + ":" + QString::number(port) + "/"));
    }

    void TakeValues() {
        std::string value;
        // One read may bring several values or only part of one. With --count 2 and three values
        // waiting, the second sets FDone and the third stays in the buffer.
        while (!FDone && TakeJsonValue(FBuffer, value)) {
            if (!FOptions.Listen) {
                PrintValue(value, FOptions.Pretty);
                return Finish(ExitOk);
            }
            Listened(value);
        }
    }

    // Both channels count here, so --count works the same for TCP and WebSocket.
    void Listened(const std::string& aValue) {
        PrintValue(aValue, FOptions.Pretty);
        ++FReceived;
        if (FOptions.Count > 0 && FReceived >= FOptions.Count) Finish(ExitOk);
    }

    void Closed() {
        // What is left is an unfinished value, so it is printed unformatted. With --count 3 and
        // two broadcasts received, the session then fails with code 3.
        if (!FBuffer.empty()) PrintValue(FBuffer, false);
        if (FOptions.Listen && (FOptions.Count == 0 || FReceived >= FOptions.Count)) return Finish(ExitOk);
        Fail(ExitNoAnswer, FBuffer.empty() ? "the server closed the connection without an answer"
                                           : "the server closed the connection before the answer was whole");
    }

    void TimedOut() {
        // For listening without a count the time-out is the planned end, so it gives 0 even when
        // nothing arrived.
        if (FOptions.Listen && FOptions.Count == 0) {
            if (!FBuffer.empty()) PrintValue(FBuffer, false);
            return Finish(ExitOk);
        }
        if (!FBuffer.empty()) PrintValue(FBuffer, false);
        Fail(ExitNoAnswer, FOptions.Listen
                               ? "fewer broadcasts than --count within the time-out"
                               : "no whole answer within " + QString::number(FOptions.TimeoutMs) + " ms");
    }

    TOptions FOptions;
    QTcpSocket FTcp;
    QWebSocket FWebSocket;
    // Stays null unless --bind is used with --ws; TCP binds its own socket.
    TBoundRelay* FRelay = nullptr;
    QTimer FTimer;
    // TCP text not yet cut into values; WebSocket messages arrive whole and bypass it.
    std::string FBuffer;
    int FReceived = 0;
    // Set on the WebSocket channel only.
    bool FConnected = false;
    bool FDone = false;
};

// An option whose value is missing or bad fails its own condition, falls through the rest of the
// chain and ends at the last else, because the request branch refuses a leading "-". A second
// request is refused there too.
bool ParseOptions(int argc, char** argv, TOptions& aOptions) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto next = [&](std::string& aValue) {
            if (i + 1 >= argc) return false;
            aValue = argv[++i];
            return true;
        };
        // Leaves aValue untouched on failure. Trailing characters, as in "50x", and the empty text
        // are refused.
        auto number = [&](int& aValue, int aMin, int aMax) {
            std::string text;
            if (!next(text)) return false;
            char* end = nullptr;
            long value = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end || value < aMin || value > aMax) return false;
            aValue = static_cast<int>(value);
            return true;
        };
        std::string text;
        if (arg == "--host" && next(text))
            aOptions.Host = QString::fromStdString(text);
        else if (arg == "--port" && number(aOptions.Port, 1, 65535))
            continue;
        else if (arg == "--ws")
            aOptions.WebSocket = true;
        else if (arg == "--bind" && next(text))
            aOptions.Bind = QString::fromStdString(text);
        else if (arg == "--timeout" && number(aOptions.TimeoutMs, 0, 86400000))
            continue;
        else if (arg == "--listen")
            aOptions.Listen = true;
        else if (arg == "--count" && number(aOptions.Count, 1, 1000000))
            continue;
        else if (arg == "--pretty")
            aOptions.Pretty = true;
        else if (!arg.empty() && arg[0] != '-' && !aOptions.RequestGiven) {
            aOptions.Request = arg;
            aOptions.RequestGiven = true;
        } else
            return false;
    }
    if (aOptions.Listen && aOptions.RequestGiven) return false;
    // --ws is tested first, so --ws with --listen uses 3331, not the TCP broadcast port 3332.
    if (aOptions.Port == 0) aOptions.Port = aOptions.WebSocket ? 3331 : aOptions.Listen ? 3332 : 3330;
    // Only a negative value means absent, so an explicit --timeout 0 is kept as no limit.
    if (aOptions.TimeoutMs < 0) aOptions.TimeoutMs = aOptions.Listen ? 0 : 5000;
    if (!aOptions.Bind.isEmpty() && QHostAddress(aOptions.Bind).isNull()) return false;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    TOptions options;
    // Looked for before parsing, so help is shown even beside a wrong option.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            std::fputs(Usage, stdout);
            return ExitOk;
        }
    if (!ParseOptions(argc, argv, options)) {
        std::fputs(Usage, stderr);
        return ExitUsage;
    }
    // Reads to the end of the input, so a terminal user must close it before anything is sent.
    if (!options.Listen && !options.RequestGiven)
        options.Request.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    // Piped text often ends in a line break: "{}\r\n" becomes "{}". A request of line breaks alone
    // becomes empty and is refused below.
    while (!options.Request.empty() && (options.Request.back() == '\n' || options.Request.back() == '\r'))
        options.Request.pop_back();
    if (!options.Listen && options.Request.empty()) {
        std::fputs("quelmar-term: no request\n", stderr);
        return ExitUsage;
    }

    // Created before the session and destroyed after it, since the session's sockets and timer
    // depend on the application object.
    QCoreApplication app(argc, argv);
    TSession session(options);
    // Start runs once the event loop does. A failure inside it calls QCoreApplication::exit, which
    // has no effect before exec, so calling Start directly could lose the exit code and leave the
    // program waiting.
    QTimer::singleShot(0, [&session]() { session.Start(); });
    return app.exec();
}
