/*
 * Plays the client side of the server's two protocols over blocking sockets, with poll in front of
 * the reads to keep them within a time limit. The TCP terminal collects bytes in FStream and takes
 * whole JSON objects from it. The WebSocket terminal uses a TCP terminal for connecting and
 * sending, but reads the socket directly into FPending and cuts frames from there. Failures and
 * most time-outs are reported as std::runtime_error.
 */
#include "support/Terminals.h"

#include "base/CodePage.h"
#include "net/RequestFramer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in Loopback(const std::string& aAddress, uint16_t aPort) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(aPort);
    if (::inet_pton(AF_INET, aAddress.c_str(), &a.sin_addr) != 1) throw std::runtime_error("bad address " + aAddress);
    return a;
}

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative time-out as waiting forever. With the deadline
// passed it gives 0, so poll still picks up data that has already arrived.
int Remaining(Clock::time_point aDeadline) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(aDeadline - Clock::now()).count();
    return ms > 0 ? static_cast<int>(ms) : 0;
}

}  // namespace

TTcpTerminal::TTcpTerminal(const std::string& aSourceAddress, uint16_t aPort, int aReceiveBuffer) {
    FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FFd < 0) throw std::runtime_error("socket failed");
    // Set before connect, because the receive buffer size influences the window scaling agreed
    // while connecting.
    if (aReceiveBuffer > 0) ::setsockopt(FFd, SOL_SOCKET, SO_RCVBUF, &aReceiveBuffer, sizeof aReceiveBuffer);
    // Binding to a chosen loopback address makes the server see the terminal as coming from there;
    // port 0 leaves the source port to the system.
    sockaddr_in source = Loopback(aSourceAddress, 0);
    sockaddr_in target = Loopback("127.0.0.1", aPort);
    if (::bind(FFd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        ::connect(FFd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        // The error text is taken before Close, which may change errno. Close is called by hand
        // because no destructor runs for an object whose constructor throws.
        std::string error = std::strerror(errno);
        Close();
        throw std::runtime_error("cannot connect from " + aSourceAddress + " to port " + std::to_string(aPort) +
                                 ": " + error);
    }
}

TTcpTerminal::~TTcpTerminal() { Close(); }

void TTcpTerminal::Close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
}

void TTcpTerminal::Reset() {
    // Lingering switched on with zero seconds makes close drop the connection with a reset instead
    // of the normal shutdown.
    linger l{1, 0};
    ::setsockopt(FFd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    Close();
}

// One send may take only part of the bytes, so it repeats from where the last one stopped.
// MSG_NOSIGNAL turns a closed connection into an error here instead of a SIGPIPE that would end
// the test program.
void TTcpTerminal::Send(const std::string& aBytes) {
    size_t done = 0;
    while (done < aBytes.size()) {
        ssize_t n = ::send(FFd, aBytes.data() + done, aBytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error(std::string("send failed: ") + std::strerror(errno));
        done += static_cast<size_t>(n);
    }
}

// False means only that the time ran out; an end of the connection throws.
bool TTcpTerminal::ReadSome(int aTimeoutMs) {
    pollfd p{FFd, POLLIN, 0};
    int r = ::poll(&p, 1, aTimeoutMs);
    if (r == 0) return false;
    if (r < 0) throw std::runtime_error("poll failed");
    char buf[65536];
    ssize_t n = ::recv(FFd, buf, sizeof buf, 0);
    if (n <= 0) throw std::runtime_error("connection closed by the server");
    FStream.Append(buf, static_cast<size_t>(n));
    return true;
}

std::string TTcpTerminal::ReadObject(int aTimeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(aTimeoutMs);
    for (;;) {
        // Buffered pieces are looked at before the socket, since one read can bring several
        // answers at once. The deadline is fixed at the start, so bytes trickling in do not extend
        // it.
        if (auto piece = FStream.Next()) {
            if (!piece->empty() && piece->front() == '{') return *piece;
            throw std::runtime_error("not JSON from the server: " + *piece);
        }
        if (!ReadSome(Remaining(deadline)))
            throw std::runtime_error("no answer in time (" + std::to_string(FStream.Buffered()) + " bytes waiting)");
    }
}

// Differs from ReadObject only on time-out, which is an empty result here; bytes read so far stay
// in FStream for the next call.
std::optional<std::string> TTcpTerminal::TryReadObject(int aTimeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(aTimeoutMs);
    for (;;) {
        if (auto piece = FStream.Next()) {
            if (!piece->empty() && piece->front() == '{') return *piece;
            throw std::runtime_error("not JSON from the server: " + *piece);
        }
        if (!ReadSome(Remaining(deadline))) return std::nullopt;
    }
}

std::string TTcpTerminal::Request(const std::string& aRequest) {
    Send(aRequest);
    // The answer arrives in the ANSI code page, while the tests compare UTF-8. The request is sent
    // as given, without conversion.
    return AnsiToUtf8(ReadObject());
}

// Data still arriving is read and thrown away until recv reports the end or an error, so a reset
// counts as closed too.
bool TTcpTerminal::WaitClosed(int aTimeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(aTimeoutMs);
    for (;;) {
        pollfd p{FFd, POLLIN, 0};
        int r = ::poll(&p, 1, Remaining(deadline));
        if (r <= 0) return false;
        char buf[65536];
        ssize_t n = ::recv(FFd, buf, sizeof buf, 0);
        if (n <= 0) return true;
    }
}

TWebSocketTerminal::TWebSocketTerminal(const std::string& aSourceAddress, uint16_t aPort, int aReceiveBuffer)
    : FTcp(aSourceAddress, aPort, aReceiveBuffer) {
    FTcp.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(aPort) +
              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    std::string head;
    auto deadline = Clock::now() + std::chrono::milliseconds(WaitMs);
    // Read one byte at a time, so that nothing beyond the blank line is taken: a frame sent right
    // behind the handshake stays in the socket for ReadExactly.
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd p{FTcp.Fd(), POLLIN, 0};
        if (::poll(&p, 1, Remaining(deadline)) <= 0) throw std::runtime_error("no handshake answer");
        char c;
        if (::recv(FTcp.Fd(), &c, 1, 0) != 1) throw std::runtime_error("handshake refused");
        head += c;
    }
    if (head.rfind("HTTP/1.1 101", 0) != 0) throw std::runtime_error("handshake refused: " + head);
}

// The second byte carries the mask bit 0x80, required of clients, and the size up to 125. A marker
// of 126 or 127 announces 2 or 8 further size bytes, highest first: 300 bytes give 126, then 0x01
// and 0x2C.
std::string TWebSocketTerminal::FrameHead(uint8_t aOpcode, uint64_t aSize, bool aFinal) {
    std::string head;
    head += static_cast<char>((aFinal ? 0x80 : 0) | aOpcode);
    if (aSize < 126) {
        head += static_cast<char>(0x80 | aSize);
    } else if (aSize < 65536) {
        head += static_cast<char>(0x80 | 126);
        head += static_cast<char>(aSize >> 8);
        head += static_cast<char>(aSize & 0xFF);
    } else {
        head += static_cast<char>(0x80 | 127);
        for (int i = 7; i >= 0; --i) head += static_cast<char>((aSize >> (8 * i)) & 0xFF);
    }
    head.append(FrameMask, 4);
    return head;
}

void TWebSocketTerminal::SendFrame(uint8_t aOpcode, const std::string& aPayload, bool aFinal) {
    std::string frame = FrameHead(aOpcode, aPayload.size(), aFinal);
    // Each payload byte is combined with one of the four mask bytes in turn, starting over with
    // the first one in every frame.
    for (size_t i = 0; i < aPayload.size(); ++i) frame += static_cast<char>(aPayload[i] ^ FrameMask[i % 4]);
    FTcp.Send(frame);
}

// Surplus bytes remain in FPending for the next call, as one recv may bring several frames. A size
// of 0 returns an empty string without touching the socket.
std::string TWebSocketTerminal::ReadExactly(size_t aSize, int aTimeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(aTimeoutMs);
    while (FPending.size() < aSize) {
        pollfd p{FTcp.Fd(), POLLIN, 0};
        if (::poll(&p, 1, Remaining(deadline)) <= 0) throw std::runtime_error("no WebSocket message in time");
        char buf[65536];
        ssize_t n = ::recv(FTcp.Fd(), buf, sizeof buf, 0);
        if (n <= 0) throw std::runtime_error("WebSocket closed by the server");
        FPending.append(buf, static_cast<size_t>(n));
    }
    std::string out = FPending.substr(0, aSize);
    FPending.erase(0, aSize);
    return out;
}

// Joins the fragments of a message until a frame with the final bit. The time-out applies to each
// part read, not to the message as a whole.
TWebSocketTerminal::TMessage TWebSocketTerminal::Receive(int aTimeoutMs) {
    TMessage message;
    bool started = false;
    for (;;) {
        std::string head = ReadExactly(2, aTimeoutMs);
        const bool final = head[0] & 0x80;
        const uint8_t opcode = head[0] & 0x0F;
        uint64_t size = static_cast<uint8_t>(head[1]) & 0x7F;
        if (size == 126 || size == 127) {
            std::string ext = ReadExactly(size == 126 ? 2 : 8, aTimeoutMs);
            size = 0;
            // The cast to uint8_t keeps a byte such as 0xFF from being extended as a negative
            // char: 0x01 and 0x2C give 300.
            for (char c : ext) size = (size << 8) | static_cast<uint8_t>(c);
        }
        std::string payload = ReadExactly(size, aTimeoutMs);
        if (opcode == Ping) {
            // Pings are answered on the way and never reach the test, even between two fragments
            // of a message.
            SendFrame(Pong, payload);
            continue;
        }
        // Other control frames are handed over at once and are not joined to a message.
        if (opcode >= Close) return TMessage{opcode, payload};
        if (!started) {
            // Only the first frame tells the kind of message; continuation frames carry opcode 0.
            message.Opcode = opcode;
            started = true;
        }
        message.Payload += payload;
        if (final) return message;
    }
}

std::string TWebSocketTerminal::ReceiveText(int aTimeoutMs) {
    TMessage m = Receive(aTimeoutMs);
    if (m.Opcode != Text) throw std::runtime_error("expected a text message, got opcode " + std::to_string(m.Opcode));
    return m.Payload;
}

bool TWebSocketTerminal::Readable(int aTimeoutMs) {
    // Bytes already taken from the socket no longer show up in poll, so they are checked first.
    if (!FPending.empty()) return true;
    pollfd p{FTcp.Fd(), POLLIN, 0};
    // A connection closed by the server also counts as readable.
    return ::poll(&p, 1, aTimeoutMs) > 0;
}

// Binding to port 0 makes the system pick a number, which getsockname reads back; closing the
// socket releases it for the caller to use.
uint16_t FreeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback("127.0.0.1", 0);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("no free port");
    ::close(fd);
    return ntohs(a.sin_port);
}
