// quelmar-term against small in-test terminal servers: UTF-8 requests, Windows-1250 answers on TCP,
// UTF-8 on WebSocket, the chosen local address, whole answers over several reads, broadcasts, and
// bounded waits.
#include "support/CloudSimProcess.h"

#include "base/CodePage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Creates the one application object on first use. QCoreApplication keeps a reference to argc and
// uses argv for its whole life, hence the statics.
QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "test_tools";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// An ExitCode of -1 stands for a run that did not end normally, so it cannot be mistaken for one
// of the exit codes the tests expect.
struct TRun {
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

// Runs quelmar-term while the test's servers keep working on this thread's event loop.
TRun RunTerm(const QStringList& aArgs, const QByteArray& aStdin = {}) {
    // The application object must exist before the event loop is run further down.
    App();
    QProcess process;
    process.start(QString::fromStdString(QuelmarBinDir() + "/quelmar-term"), aArgs);
    EXPECT_TRUE(process.waitForStarted(10000));
    if (!aStdin.isEmpty()) process.write(aStdin);
    // Closing the channel marks the end of standard input, so a request read from there is
    // complete.
    process.closeWriteChannel();
    QElapsedTimer clock;
    clock.start();
    // The test servers live on this same thread. Each round therefore handles their events for up
    // to 20 ms and then gives the process 10 ms to finish; one long waitForFinished would leave
    // the servers unable to answer. The whole wait is bounded at 30 seconds.
    while (process.state() != QProcess::NotRunning && clock.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        process.waitForFinished(10);
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
        ADD_FAILURE() << "quelmar-term did not end";
    }
    TRun run;
    // A crashed or killed process has no meaningful exit code and is reported as -1.
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Out = process.readAllStandardOutput().toStdString();
    run.Err = process.readAllStandardError().toStdString();
    return run;
}

// A TCP terminal server: collects what each connection sends and answers with fixed bytes once
// aExpected bytes have arrived, in one or two writes.
struct TTcpServer {
    QTcpServer Server;
    // Grows over all reads and connections, so it holds the complete request even when that
    // arrives in pieces.
    QByteArray Received;
    QString Peer;
    QByteArray Answer;
    // Counted in bytes, not characters. With 0 the first bytes to arrive trigger the answer.
    int Expected = 0;
    bool Split = false;
    // Still collects what is sent but never answers, which forces the client into its time-out.
    bool Silent = false;

    TTcpServer() {
        App();
        // Port 0 lets the system choose a free port, which Port() then reports.
        EXPECT_TRUE(Server.listen(QHostAddress("127.0.0.1"), 0));
        QObject::connect(&Server, &QTcpServer::newConnection, [this]() {
            QTcpSocket* socket = Server.nextPendingConnection();
            Peer = socket->peerAddress().toString();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket]() {
                Received += socket->readAll();
                // A request may be spread over several reads; answering before all of it is here
                // would let a client pass that had sent only a part.
                if (Silent || Received.size() < Expected) return;
                if (!Split) {
                    socket->write(Answer);
                    return;
                }
                // The first half is flushed out at once and the rest follows 150 ms later, so the
                // client gets the answer in two reads and must wait for its end. The timer is
                // bound to the socket and does not fire once that is gone.
                socket->write(Answer.left(Answer.size() / 2));
                socket->flush();
                QByteArray rest = Answer.mid(Answer.size() / 2);
                QTimer::singleShot(150, socket, [socket, rest]() { socket->write(rest); });
            });
        });
    }
    QString Port() const { return QString::number(Server.serverPort()); }
};

TEST(QuelmarTerm, TcpSendsUtf8AndPrintsTheWholeWindows1250AnswerInUtf8) {
    const std::string request = R"({"method":"ProductsList","hash":"quelmar-demo","note":"Stůl č. 5 – ř"})";
    const std::string answer = R"({"products":[{"pi":"4","n":"Svíčková na smetaně"}],"status":true})";
    // Each case runs against a server of its own; the last one combines the local address, the
    // split answer and standard input.
    struct TCase {
        const char* What;
        bool Bind;
        bool Split;
        bool Stdin;
    } cases[] = {
        {"plain", false, false, false},
        {"from 127.0.0.5", true, false, false},
        {"answer in two reads", false, true, false},
        {"request on standard input", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TTcpServer server;
        server.Expected = static_cast<int>(request.size());
        // The server answers in Windows-1250 while the expected output is the UTF-8 original, so
        // an equal result proves the conversion.
        server.Answer = QByteArray::fromStdString(Utf8ToAnsi(answer));
        server.Split = c.Split;
        QStringList args = {"--port", server.Port(), "--timeout", "10000"};
        if (c.Bind)
            args << "--bind"
                 << "127.0.0.5";
        if (!c.Stdin) args << QString::fromStdString(request);
        // The newline belongs to standard input only and must not reach the server, as the
        // comparison with the bare request shows.
        TRun run = RunTerm(args, c.Stdin ? QByteArray::fromStdString(request + "\n") : QByteArray());
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(server.Received.toStdString(), request); // as UTF-8, without the newline
        EXPECT_EQ(run.Out, answer + "\n");
        // The address the server sees tells whether --bind took effect: without it a loopback
        // connection comes from 127.0.0.1.
        EXPECT_EQ(server.Peer, c.Bind ? "127.0.0.5" : "127.0.0.1");
    }
}

TEST(QuelmarTerm, TcpAnswerBytesAreReadAsWindows1250) {
    TTcpServer server;
    const std::string request = "{\"note\":\"\xe2\x82\xac \xe4\xb8\xad\"}"; // euro sign, a CJK character
    // The euro sign and the CJK character count three bytes each here.
    server.Expected = static_cast<int>(request.size());
    server.Answer = "{\"a\":\"\x80\x8a\x9e\xf9\x81\"}"; // euro, Š, ž, ů and an unassigned byte
    TRun run = RunTerm({"--port", server.Port(), QString::fromStdString(request)});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(server.Received.toStdString(), request); // the server narrows; the client sends as typed
    // The five bytes turn into the UTF-8 forms of €, Š, ž and ů, and the unassigned 0x81 into "?".
    EXPECT_EQ(run.Out, "{\"a\":\"\xe2\x82\xac\xc5\xa0\xc5\xbe\xc5\xaf?\"}\n");
}

// Tells three failures apart by exit code: 3 when no whole answer came in time, 2 when no
// connection could be made, and 1 for a wrong command line.
TEST(QuelmarTerm, NoAnswerOrNoServerEndsWithItsExitCode) {
    {
        TTcpServer silent;
        silent.Silent = true;
        TRun run = RunTerm({"--port", silent.Port(), "--timeout", "300", R"({"method":"X","hash":"h"})"});
        EXPECT_EQ(run.ExitCode, 3);
        EXPECT_NE(run.Err.find("no whole answer"), std::string::npos) << run.Err;
        EXPECT_TRUE(run.Out.empty());
    }
    QString closedPort;
    {
        // Listens just long enough to learn a port number. The probe closes at the end of the
        // block, so nothing listens there when the client tries it.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress("127.0.0.1"), 0));
        closedPort = QString::number(probe.serverPort());
    }
    // A refused connection has to give the same exit code over TCP, over WebSocket and over
    // WebSocket from a chosen local address.
    for (QStringList args :
         {QStringList{}, QStringList{"--ws"}, QStringList{"--ws", "--bind", "127.0.0.5"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        TRun refused = RunTerm(args + QStringList{"--port", closedPort, "--timeout", "5000", "{}"});
        EXPECT_EQ(refused.ExitCode, 2) << refused.Err;
    }

    // In turn: a request given together with --listen, a text that is no address, a port above
    // 65535 and an option without its value.
    for (QStringList bad : {QStringList{"--listen", "{}"}, QStringList{"--bind", "not-an-address", "{}"},
                            QStringList{"--port", "70000", "{}"}, QStringList{"--timeout"}}) {
        TRun usage = RunTerm(bad);
        EXPECT_EQ(usage.ExitCode, 1) << bad.join(' ').toStdString();
    }
}

// A WebSocket terminal server: answers each message with a broadcast of another request first,
// then the answer that carries the request's uuid.
struct TWsServer {
    QWebSocketServer Server{"test", QWebSocketServer::NonSecureMode};
    QString Received;
    QString Peer;
    // Owns the sockets. They are also children of Server, so they must be deleted first; members
    // are destroyed in reverse order, and this one is declared after Server.
    std::vector<std::unique_ptr<QWebSocket>> Clients;
    QStringList Greeting; // sent to each client on connect

    TWsServer() {
        App();
        EXPECT_TRUE(Server.listen(QHostAddress("127.0.0.1"), 0));
        QObject::connect(&Server, &QWebSocketServer::newConnection, [this]() {
            QWebSocket* socket = Server.nextPendingConnection();
            Clients.emplace_back(socket);
            Peer = socket->peerAddress().toString();
            // Goes out without any request from the client, which is what --listen waits for.
            for (const auto& g : Greeting)
                socket->sendTextMessage(g);
            QObject::connect(
                socket, &QWebSocket::textMessageReceived, socket, [this, socket](const QString& m) {
                    Received = m;
                    // Comes before the real answer and carries another uuid, so a client that
                    // printed the first message it got would fail the test.
                    socket->sendTextMessage(R"({"broadcast":"desk","request_uuid":"someone-else"})");
                    // The uuid is fixed, so a request to this server has to carry "r-1" to be
                    // matched with its answer.
                    socket->sendTextMessage(R"({"status":true,"name":"Petr Dvořák","request_uuid":"r-1"})");
                });
        });
    }
    QString Port() const { return QString::number(Server.serverPort()); }
};

TEST(QuelmarTerm, WebSocketSendsUtf8AndPrintsTheAnswerToItsRequest) {
    for (bool bind : {false, true}) {
        SCOPED_TRACE(bind ? "from 127.0.0.5" : "plain");
        TWsServer server;
        const QString request =
            R"({"method":"LoginUser","password":"2222","note":"ř€","request_uuid":"r-1"})";
        QStringList args = {"--ws", "--port", server.Port(), "--timeout", "10000", request};
        if (bind)
            args << "--bind"
                 << "127.0.0.5";
        TRun run = RunTerm(args);
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(server.Received, request); // UTF-8 text, not narrowed
        // Exactly one line: the broadcast that arrived first must not be printed.
        EXPECT_EQ(run.Out, R"({"status":true,"name":"Petr Dvořák","request_uuid":"r-1"})"
                           "\n");
        EXPECT_EQ(server.Peer, bind ? "127.0.0.5" : "127.0.0.1");
    }
}

TEST(QuelmarTerm, ListenPrintsEveryBroadcastOnTheBroadcastPortAndTheWebSocket) {
    {
        // Broadcast port: Windows-1250 objects back to back, two of them in one write.
        QTcpServer server;
        App();
        ASSERT_TRUE(server.listen(QHostAddress("127.0.0.1"), 0));
        QObject::connect(&server, &QTcpServer::newConnection, [&server]() {
            QTcpSocket* socket = server.nextPendingConnection();
            // The second object has escaped quotes and a pair of braces inside its string. A
            // reader that counted braces without regard to strings would be misled about where an
            // object ends.
            socket->write(
                QByteArray::fromStdString(Utf8ToAnsi(R"({"desk":"Stůl 1"}{"desk":"Stůl \"2\" {}"})")));
            // The third object comes in a later write; with it the count of 3 is reached and the
            // program ends by itself.
            QTimer::singleShot(100, socket, [socket]() { socket->write(R"({"desks":[]})"); });
        });
        TRun run = RunTerm({"--listen", "--port", QString::number(server.serverPort()), "--count", "3",
                            "--timeout", "10000"});
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Out, "{\"desk\":\"Stůl 1\"}\n{\"desk\":\"Stůl \\\"2\\\" {}\"}\n{\"desks\":[]}\n");
    }
    {
        TWsServer server;
        server.Greeting = {R"({"desk":"A"})", R"({"desk":"Č"})"};
        TRun run =
            RunTerm({"--listen", "--ws", "--port", server.Port(), "--count", "2", "--timeout", "10000"});
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Out, "{\"desk\":\"A\"}\n{\"desk\":\"Č\"}\n");
    }
    {
        // Fewer broadcasts than asked for within the time-out.
        TWsServer server;
        server.Greeting = {R"({"desk":"A"})"};
        TRun run = RunTerm({"--listen", "--ws", "--port", server.Port(), "--count", "2", "--timeout", "300"});
        // Running out of time is an error even though something was received, but the broadcast
        // that did arrive is still printed.
        EXPECT_EQ(run.ExitCode, 3);
        EXPECT_EQ(run.Out, "{\"desk\":\"A\"}\n");
    }
}

} // namespace
