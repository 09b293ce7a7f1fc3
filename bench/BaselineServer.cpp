/*
 * Runs one epoll loop in which a client's bytes pass from its socket through a framer or WebSocket
 * reader to the answer step, which runs the database statements and queues output. Prepared
 * answers and broadcasts are loaded before the loop and client queues point at them, so they must
 * outlive the queued entries. A single flush step sends the queues, remembers how far it got and
 * is called again when the socket has room. A failed broadcast only marks its receiver, and marked
 * clients are removed after each round of events. A signal ends the loop through a flag.
 */
#include "BaselineServer.h"

#include "BaselineStatements.h"
#include "net/RequestFramer.h"
#include "WebSocketFrames.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bench {

namespace {

volatile std::sig_atomic_t StopRequested = 0;

void OnStop(int) { StopRequested = 1; }

std::string ReadAll(const std::string& aFile) {
    std::ifstream in(aFile, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + aFile);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Opens a non-blocking listener. aPort goes both ways: 0 lets the kernel choose, and the port
// really bound is read back with getsockname, so 0 may return as 40123.
int Listen(const std::string& aHost, int& aPort) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(aPort));
    ::inet_pton(AF_INET, aHost.c_str(), &address.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 256) != 0)
        throw std::runtime_error("cannot listen on " + aHost + ":" + std::to_string(aPort) + ": " + std::strerror(errno));
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    aPort = ntohs(address.sin_port);
    return fd;
}

// Bytes waiting to be sent: the shared answer (never copied per client) or bytes of this client's own.
struct TOutput {
    // When set, it must point to a string that lives until the entry is popped; when null, Own
    // holds the bytes.
    const std::string* Shared = nullptr;
    std::string Own;
    const std::string& Bytes() const { return Shared ? *Shared : Own; }
};

struct TClient {
    int Fd = -1;
    uint32_t Address = 0;  // the peer's IPv4 address
    bool WebSocket = false;
    bool Dead = false;  // a send failed; dropped after this round of events
    bool Upgraded = false;
    // Bytes received before the upgrade, kept until the blank line that ends the HTTP header has
    // arrived.
    std::string Handshake;
    TRequestFramer Framer;
    TWebSocketReader Reader;
    std::deque<TOutput> Out;
    size_t OutOffset = 0;  // sent bytes of Out.front()
};

}  // namespace

int RunBaselineServer(const TBaselineOptions& aOptions) {
    std::signal(SIGTERM, OnStop);
    std::signal(SIGINT, OnStop);
    std::signal(SIGPIPE, SIG_IGN);
    TBaselineStatements statements(aOptions.Database, aOptions.Method);
    const std::string tcpAnswer = aOptions.TcpAnswerFile.empty() ? "" : ReadAll(aOptions.TcpAnswerFile);
    const std::string wsAnswer =
        aOptions.WebSocketAnswerFile.empty() ? "" : WebSocketFrame(1, ReadAll(aOptions.WebSocketAnswerFile), false);
    const std::string broadcasts =
        aOptions.WebSocketBroadcastFile.empty() ? "" : ReadAll(aOptions.WebSocketBroadcastFile);

    int tcpPort = aOptions.TcpPort, wsPort = aOptions.WebSocketPort;
    int tcpListener = Listen(aOptions.Host, tcpPort);
    int wsListener = Listen(aOptions.Host, wsPort);
    if (!aOptions.PortFile.empty()) {
        // Written aside and renamed, so a reader polling for the port file cannot see half of it.
        // The temporary stream closes at the end of its statement, before the rename.
        std::string tmp = aOptions.PortFile + ".tmp";
        std::ofstream(tmp) << tcpPort << " " << wsPort << "\n";
        std::rename(tmp.c_str(), aOptions.PortFile.c_str());
    }
    std::cout << "baseline " << aOptions.Method << " tcp " << tcpPort << " ws " << wsPort << std::endl;

    int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    auto watch = [&](int aFd, uint32_t aEvents, int aOp) {
        epoll_event event{};
        event.events = aEvents;
        event.data.fd = aFd;
        ::epoll_ctl(epoll, aOp, aFd, &event);
    };
    watch(tcpListener, EPOLLIN, EPOLL_CTL_ADD);
    watch(wsListener, EPOLLIN, EPOLL_CTL_ADD);
    std::map<int, std::unique_ptr<TClient>> clients;
    // Destroys the TClient, so no reference to it may be used afterwards, and no loop over clients
    // may still stand on its iterator.
    auto drop = [&](int aFd) {
        ::epoll_ctl(epoll, EPOLL_CTL_DEL, aFd, nullptr);
        ::close(aFd);
        clients.erase(aFd);
    };
    // Sends queued entries until the queue is empty or the socket is full. True means the client
    // lives on, possibly with output left; false means the connection failed and the caller must
    // drop or mark it. With 100000 bytes queued and 60000 taken, OutOffset is 60000 and the next
    // send starts there with 40000 to go.
    auto flush = [&](TClient& aClient) {
        while (!aClient.Out.empty()) {
            const std::string& bytes = aClient.Out.front().Bytes();
            // This also pops a zero-length entry without calling send, whose result of 0 would
            // count as a failure below.
            if (aClient.OutOffset == bytes.size()) {
                aClient.Out.pop_front();
                aClient.OutOffset = 0;
                continue;
            }
            ssize_t n = ::send(aClient.Fd, bytes.data() + aClient.OutOffset, bytes.size() - aClient.OutOffset,
                               MSG_NOSIGNAL);
            if (n > 0) {
                aClient.OutOffset += static_cast<size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // EPOLLOUT is watched just while output is stuck: the events are level-triggered,
                // so a writable socket would otherwise keep waking the loop.
                watch(aClient.Fd, EPOLLIN | EPOLLOUT, EPOLL_CTL_MOD);
                return true;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                return false;
            }
        }
        watch(aClient.Fd, EPOLLIN, EPOLL_CTL_MOD);
        return true;
    };
    long served = 0, failed = 0;
    // A request whose statements fail is answered as a failure, and the exit code says so.
    const std::string failure = R"({"status":false,"error":"baseline statement failed"})";
    const std::string wsFailure = WebSocketFrame(1, failure, false);
    // Parsing is inside the try, so malformed JSON counts as a failed request too. The requester's
    // entry is only queued here and goes out when its read loop ends, while the other clients'
    // broadcasts are flushed at once.
    auto answer = [&](TClient& aClient, const std::string& aRequest) {
        try {
            statements.Run(nlohmann::json::parse(aRequest));
            ++served;
            aClient.Out.push_back({aClient.WebSocket ? &wsAnswer : &tcpAnswer, {}});
            if (!broadcasts.empty()) {
                for (auto& [fd, other] : clients) {
                    // Comparing addresses also leaves out the requester itself, and any other
                    // client that shares its address.
                    if (!other->WebSocket || !other->Upgraded || other->Dead || other->Address == aClient.Address) continue;
                    other->Out.push_back({&broadcasts, {}});
                    // Dropping here would erase from the map being iterated, so the client is
                    // marked instead.
                    if (!flush(*other)) other->Dead = true;
                }
            }
        } catch (const std::exception& e) {
            if (failed++ == 0) std::cerr << "baseline: " << e.what() << std::endl;
            aClient.Out.push_back({aClient.WebSocket ? &wsFailure : &failure, {}});
        }
    };

    std::vector<epoll_event> events(64);
    while (!StopRequested) {
        // The 200 ms limit bounds how long a stop signal that lands just before the wait goes
        // unnoticed. An interrupted wait gives -1 and the loop over events is skipped.
        int n = ::epoll_wait(epoll, events.data(), static_cast<int>(events.size()), 200);
        for (int e = 0; e < n; ++e) {
            const int fd = events[static_cast<size_t>(e)].data.fd;
            if (fd == tcpListener || fd == wsListener) {
                for (;;) {
                    sockaddr_in peer{};
                    socklen_t peerSize = sizeof peer;
                    int client = ::accept4(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (client < 0) break;
                    int one = 1;
                    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    auto state = std::make_unique<TClient>();
                    state->Fd = client;
                    state->Address = peer.sin_addr.s_addr;
                    state->WebSocket = fd == wsListener;
                    state->Framer = TRequestFramer(SIZE_MAX);
                    clients[client] = std::move(state);
                    watch(client, EPOLLIN, EPOLL_CTL_ADD);
                }
                continue;
            }
            auto it = clients.find(fd);
            if (it == clients.end()) continue;
            TClient& client = *it->second;
            bool alive = true;
            if (events[static_cast<size_t>(e)].events & EPOLLOUT) alive = flush(client);
            char buffer[65536];
            while (alive) {
                ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    alive = false;
                    break;
                }
                if (got < 0) break;
                if (!client.WebSocket) {
                    client.Framer.Append(buffer, static_cast<size_t>(got));
                    while (auto request = client.Framer.Next()) answer(client, *request);
                } else if (!client.Upgraded) {
                    client.Handshake.append(buffer, static_cast<size_t>(got));
                    size_t end = client.Handshake.find("\r\n\r\n");
                    if (end != std::string::npos) {
                        client.Out.push_back({nullptr, WebSocketUpgradeAnswer(HeaderValue(client.Handshake, "Sec-WebSocket-Key"))});
                        // Bytes behind the header are already frames. With 300 bytes held and the
                        // blank line found at 290, the 6 bytes from 294 on go to the reader.
                        client.Reader.Append(client.Handshake.data() + end + 4, client.Handshake.size() - end - 4);
                        client.Upgraded = true;
                    }
                } else {
                    client.Reader.Append(buffer, static_cast<size_t>(got));
                }
                // Tested apart from the branches above, so frames that came along with the
                // handshake are answered in the same pass.
                if (client.WebSocket && client.Upgraded) {
                    while (auto frame = client.Reader.Next()) {
                        if (frame->Opcode == 1) answer(client, frame->Payload);
                        else if (frame->Opcode == 9) client.Out.push_back({nullptr, WebSocketFrame(10, frame->Payload, false)});
                        else if (frame->Opcode == 8) alive = false;
                    }
                }
                // A short read suggests the socket is drained, which saves a recv; anything still
                // waiting brings another event.
                if (got < static_cast<ssize_t>(sizeof buffer)) break;
            }
            if (alive && !client.Out.empty()) alive = flush(client);
            if (!alive) drop(fd);
        }
        for (auto it = clients.begin(); it != clients.end();) {
            const int fd = it->first;
            // Advanced before drop erases the element, since erasing invalidates just that
            // element's iterator.
            ++it;
            if (clients[fd]->Dead) drop(fd);
        }
    }
    for (auto& [fd, client] : clients) ::close(fd);
    ::close(tcpListener);
    ::close(wsListener);
    ::close(epoll);
    std::cout << "baseline served " << served << " requests, " << failed << " failed" << std::endl;
    return failed == 0 ? 0 : 1;
}

}  // namespace bench
