// The baseline a request is measured against: a single-threaded loopback server that does only
// the work no server can avoid. It cuts the TCP stream into JSON objects (or takes WebSocket text
// messages), parses each request, runs the request's statements directly (TBaselineStatements)
// and sends back a fixed answer: the bytes the real server answered to the same request, held once
// and sent to every client from that one buffer; likewise the broadcasts the server sent the other
// WebSocket terminals for such a request, when given, go to them after each request. A request whose statements fail is answered
// {"status":false,...}, the first failure is written to standard error and the exit code is 1.
#pragma once

#include <string>

namespace bench {

struct TBaselineOptions {
    std::string Host = "127.0.0.1";
    int TcpPort = 0;  // 0: a free port
    int WebSocketPort = 0;
    std::string PortFile;  // "<tcp port> <websocket port>" is written here once listening
    std::string Database;
    std::string Method;
    std::string TcpAnswerFile;        // the answer's bytes on TCP (Windows-1250)
    std::string WebSocketAnswerFile;  // the answer's text on the WebSocket (UTF-8)
    // The broadcasts one request makes the server send, as WebSocket frames: after each request
    // they go to every other WebSocket client whose address differs from the requester's.
    std::string WebSocketBroadcastFile;
};

// Serves until SIGTERM or SIGINT; answers the exit code (0: every request's statements ran).
int RunBaselineServer(const TBaselineOptions& aOptions);

}  // namespace bench
