/*
 * Plays one terminal's socket to the server, either plain TCP or WebSocket. The constructor
 * connects and shakes hands while the socket blocks, then makes it non-blocking. From there Send
 * queues bytes and Flush writes what the socket takes, Receive feeds incoming bytes to the framer
 * or the frame reader, and NextAnswer hands out complete answers. An event loop can call these as
 * the socket becomes ready, while Call strings them together for a single request under a
 * deadline. Lost connections surface as EConnectionError.
 */
#include "TerminalConnection.h"

#include "base/CodePage.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bench {

namespace {

sockaddr_in Address(const std::string& aHost, int aPort) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(aPort));
    if (inet_pton(AF_INET, aHost.c_str(), &address.sin_addr) != 1)
        throw EConnectionError("not an IPv4 address: " + aHost);
    return address;
}

bool WaitFor(int aFd, short aEvents, int aTimeoutMs) {
    // False covers a timeout and an interrupted poll alike; a hang-up or error counts as ready and
    // shows in the next recv.
    pollfd p{aFd, aEvents, 0};
    return ::poll(&p, 1, aTimeoutMs) > 0;
}

}  // namespace

TTerminalConnection::TTerminalConnection(const std::string& aSource, const std::string& aHost, int aPort,
                                         bool aWebSocket)
    : FWebSocket(aWebSocket) {
    // The destructor does not run for a constructor that throws, so the failing paths below close
    // the socket themselves.
    FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FFd < 0) throw EConnectionError(std::string("socket: ") + std::strerror(errno));
    int one = 1;
    ::setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (!aSource.empty()) {
        // Port 0 leaves the choice of the local port to the kernel.
        sockaddr_in source = Address(aSource, 0);
        if (::bind(FFd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
            ::close(FFd);
            throw EConnectionError("bind " + aSource + ": " + std::strerror(errno));
        }
    }
    sockaddr_in target = Address(aHost, aPort);
    if (::connect(FFd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        // Kept because close may overwrite errno before the message is built.
        int error = errno;
        ::close(FFd);
        throw EConnectionError("connect " + aHost + ":" + std::to_string(aPort) + ": " + std::strerror(error));
    }
    if (aWebSocket) {
        std::string upgrade = WebSocketUpgradeRequest(aHost, aPort);
        if (::send(FFd, upgrade.data(), upgrade.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(upgrade.size())) {
            ::close(FFd);
            throw EConnectionError("WebSocket upgrade not sent");
        }
        std::string headers;
        while (headers.find("\r\n\r\n") == std::string::npos) {
            char byte;
            if (!WaitFor(FFd, POLLIN, 10000) || ::recv(FFd, &byte, 1, 0) != 1) {
                ::close(FFd);
                throw EConnectionError("no WebSocket handshake answer");
            }
            headers.push_back(byte);  // byte by byte: nothing after the header block is taken
        }
        if (headers.rfind("HTTP/1.1 101", 0) != 0) {
            ::close(FFd);
            throw EConnectionError("WebSocket upgrade refused: " + headers.substr(0, headers.find('\r')));
        }
    }
    ::fcntl(FFd, F_SETFL, ::fcntl(FFd, F_GETFL) | O_NONBLOCK);
}

TTerminalConnection::~TTerminalConnection() {
    if (FFd >= 0) ::close(FFd);
}

void TTerminalConnection::Send(const std::string& aRequest) {
    // Everything has gone out, so the buffer starts afresh; otherwise the new request queues
    // behind the unsent rest.
    if (FOutOffset == FOut.size()) {
        FOut.clear();
        FOutOffset = 0;
    }
    FOut += FWebSocket ? WebSocketFrame(1, aRequest, true) : aRequest;
    Flush();
}

bool TTerminalConnection::Flush() {
    while (FOutOffset < FOut.size()) {
        ssize_t n = ::send(FFd, FOut.data() + FOutOffset, FOut.size() - FOutOffset, MSG_NOSIGNAL);
        if (n > 0) {
            FOutOffset += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The socket is full: the offset marks where the next Flush goes on.
            return false;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            throw EConnectionError(std::string("send: ") + std::strerror(errno));
        }
    }
    return true;
}

void TTerminalConnection::Receive() {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::recv(FFd, buffer, sizeof buffer, 0);
        if (n > 0) {
            if (FWebSocket)
                FReader.Append(buffer, static_cast<size_t>(n));
            else
                FFramer.Append(buffer, static_cast<size_t>(n));
            // A short read means the socket is drained for now, which spares a further recv.
            if (static_cast<size_t>(n) < sizeof buffer) return;
        } else if (n == 0) {
            throw EConnectionError("closed by the server");
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return;
        } else if (errno != EINTR) {
            throw EConnectionError(std::string("recv: ") + std::strerror(errno));
        }
    }
}

std::optional<std::string> TTerminalConnection::NextAnswer() {
    if (!FWebSocket) return FFramer.Next();
    return NextMessage(false);
}

std::optional<std::string> TTerminalConnection::NextBroadcast() { return NextMessage(true); }

std::optional<std::string> TTerminalConnection::NextMessage(bool aBroadcast) {
    // Frames of the other kind are consumed here, not put back: asking for an answer drops the
    // broadcasts before it, apart from copies kept for KeptBroadcasts.
    while (auto frame = FReader.Next()) {
        if (frame->Opcode == 9) {  // ping: answered at once
            FOut += WebSocketFrame(10, frame->Payload, true);
            Flush();
            continue;
        }
        if (frame->Opcode == 8) throw EConnectionError("WebSocket closed by the server");
        if (frame->Opcode != 1) continue;
        // A broadcast ends with the broadcast uuid; it is no answer to us.
        const std::string& text = frame->Payload;
        // Looks in the last 80 bytes alone, sparing a search through a long text; the size test
        // keeps the subtraction from wrapping below zero.
        const bool broadcast = text.size() > 80 && text.find(BroadcastUuid, text.size() - 80) != std::string::npos;
        if (broadcast && !aBroadcast && FKeepBroadcasts > 0) {
            // Keeps the latest ones: with a limit of 2, broadcasts a, b and c leave b and c.
            if (FKeptBroadcasts.size() == FKeepBroadcasts) FKeptBroadcasts.erase(FKeptBroadcasts.begin());
            FKeptBroadcasts.push_back(text);
        }
        if (broadcast != aBroadcast) continue;
        return std::move(frame->Payload);
    }
    return std::nullopt;
}

std::string TTerminalConnection::Call(const std::string& aRequest, int aTimeoutMs) {
    Send(aRequest);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(aTimeoutMs);
    for (;;) {
        // Plain TCP answers arrive in the ANSI code page and are converted; NextAnswer itself
        // hands out the raw bytes.
        if (auto answer = NextAnswer()) return FWebSocket ? *answer : AnsiToUtf8(*answer);
        // The time left shrinks each turn, so the deadline covers the whole call, and a large
        // request goes out as room appears.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw EConnectionError("no answer in time to " + aRequest.substr(0, 80));
        short events = POLLIN | (Pending() ? POLLOUT : 0);
        if (WaitFor(FFd, events, static_cast<int>(left.count()))) {
            Flush();
            Receive();
        }
    }
}

}  // namespace bench
