// A request of 100 MB sent to the server binary over TCP and over WebSocket (one huge frame, and
// many fragments): the connection is closed, the server's memory stays far below the request's
// size, and another terminal is served afterwards. The 100 MB are streamed, never held.
#include "support/CloudStandIn.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"
#include "support/Terminals.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>

namespace {

constexpr uint64_t RequestSize = 100ull * 1024 * 1024;
constexpr size_t Chunk = 64 * 1024;
// What the server may grow by while it refuses one such request.
constexpr long MemoryBoundKb = 100 * 1024 / 4;

// VmRSS and VmHWM of a process, in kB.
struct TMemory {
    long Rss = 0;
    long Peak = 0;
};

TMemory MemoryOf(pid_t aPid) {
    TMemory m;
    std::istringstream in(ReadFileText("/proc/" + std::to_string(aPid) + "/status"));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0) m.Rss = std::stol(line.substr(6));
        if (line.rfind("VmHWM:", 0) == 0) m.Peak = std::stol(line.substr(6));
    }
    return m;
}

// Writes the pieces aNext gives (until it gives an empty one) to aFd. Stops early when the peer
// closes, or when it takes nothing for 20 s. Answers the bytes written.
uint64_t Stream(int aFd, const std::function<std::string()>& aNext) {
    uint64_t written = 0;
    for (std::string piece = aNext(); !piece.empty(); piece = aNext()) {
        for (size_t done = 0; done < piece.size();) {
            pollfd p{aFd, POLLOUT, 0};
            if (::poll(&p, 1, 20000) <= 0) return written;
            ssize_t n = ::send(aFd, piece.data() + done, piece.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) return written;
            done += static_cast<size_t>(n);
            written += static_cast<uint64_t>(n);
        }
    }
    return written;
}

// aSize bytes of "x" as a WebSocket client sends them (masked), for a payload offset divisible by 4.
std::string MaskedX(size_t aSize) {
    std::string out(aSize, 'x');
    for (size_t i = 0; i < aSize; ++i)
        out[i] = static_cast<char>(out[i] ^ TWebSocketTerminal::FrameMask[i % 4]);
    return out;
}

size_t Count(const std::string& aText, const std::string& aPart) {
    size_t n = 0;
    for (size_t at = aText.find(aPart); at != std::string::npos; at = aText.find(aPart, at + 1))
        ++n;
    return n;
}

class HugeRequestTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Port = FreeLoopbackPort();
        WebSocketPort = FreeLoopbackPort();
        const uint16_t broadcastPort = FreeLoopbackPort();
        WriteFileText(Folder.File("Quelmar.ini"),
                      "[Seting]\nListenAddress=127.0.0.1\nPort=" + std::to_string(Port) + "\nWebSocketPort=" +
                          std::to_string(WebSocketPort) + "\nBroadcastPort=" + std::to_string(broadcastPort) +
                          "\napi_host=API_DEV_URL\nAPI_DEV_URL=" + Cloud.BaseUrl() +
                          "\nAPI_URL=" + Cloud.BaseUrl() + "\nAppDir=" + Folder.File("data") + "\n");
        // What the server frees waits in AddressSanitizer's quarantine (256 MB by default) and would
        // count as resident; a small one lets VmRSS show what the server holds.
        const char* asan = std::getenv("ASAN_OPTIONS");
        SavedAsanOptions = asan ? std::optional<std::string>(asan) : std::nullopt;
        ::setenv("ASAN_OPTIONS",
                 ((asan && *asan ? std::string(asan) + ":" : "") + "quarantine_size_mb=4").c_str(), 1);
        Server = std::make_unique<TServerProcess>(Folder);
        if (SavedAsanOptions)
            ::setenv("ASAN_OPTIONS", SavedAsanOptions->c_str(), 1);
        else
            ::unsetenv("ASAN_OPTIONS");
        ASSERT_TRUE(Server->Started()) << ServerBinary();
        // Both channels have served once before the baseline is taken.
        auto tcp = ConnectWhenListening<TTcpTerminal>("127.0.0.2", Port);
        tcp->Send(GoodRequest);
        ASSERT_EQ(tcp->ReadObject(), GoodAnswer);
        auto ws = ConnectWhenListening<TWebSocketTerminal>("127.0.0.3", WebSocketPort);
        ws->SendText(GoodRequest);
        ASSERT_EQ(ws->ReceiveText(), GoodAnswer);
    }
    void TearDown() override {
        if (Server) {
            EXPECT_EQ(Server->Terminate(), 0) << Server->Output();
        }
    }

    // A terminal on another address is served as usual.
    void ExpectAnotherTerminalServed() {
        TTcpTerminal tcp("127.0.0.4", Port);
        tcp.Send(GoodRequest);
        EXPECT_EQ(tcp.ReadObject(), GoodAnswer);
        TWebSocketTerminal ws("127.0.0.5", WebSocketPort);
        ws.SendText(GoodRequest);
        EXPECT_EQ(ws.ReceiveText(), GoodAnswer);
    }

    const std::string GoodRequest = R"({"method":"Nope","hash":"huge-test","request_uuid":"1"})";
    const std::string GoodAnswer =
        R"({"error_code":"1001","error_message":"Unknown method","request_uuid":"1"})";
    TTempFolder Folder{"quelmar-huge-"};
    TCloudStandIn Cloud;
    uint16_t Port = 0, WebSocketPort = 0;
    std::unique_ptr<TServerProcess> Server;
    std::optional<std::string> SavedAsanOptions;
};

TEST_F(HugeRequestTest, IsRefusedWithoutTheServerHoldingIt) {
    struct Case {
        const char* Name;
        bool WebSocket;
        // What "error.log" says about the closed connection.
        const char* Logged;
        // The next piece of the request; empty when all is sent. aSent: payload bytes so far.
        std::function<std::string(uint64_t& aSent)> Next;
    };
    const std::string object = R"({"method":"Nope","hash":"h","padding":")";
    const std::string xs(Chunk, 'x');
    const std::string maskedXs = MaskedX(Chunk);
    const Case cases[] = {
        {"one JSON object over TCP", false, "127.0.0.6 uzavřeno: požadavek je delší než 1048576 bajtů",
         [&](uint64_t& aSent) {
             if (aSent >= RequestSize) return std::string();
             std::string piece = aSent == 0 ? object + xs.substr(object.size()) : xs;
             aSent += piece.size();
             return piece;
         }},
        {"one WebSocket frame", true, "127.0.0.6 uzavřeno: 1009",
         [&](uint64_t& aSent) {
             if (aSent >= RequestSize) return std::string();
             std::string piece = maskedXs;
             if (aSent == 0)
                 piece = TWebSocketTerminal::FrameHead(TWebSocketTerminal::Text, RequestSize) + piece;
             aSent += Chunk;
             return piece;
         }},
        {"bytes that are no JSON over TCP", false, "127.0.0.6 uzavřeno: požadavek je delší než 1048576 bajtů",
         [&](uint64_t& aSent) {
             if (aSent >= RequestSize) return std::string();
             aSent += Chunk;
             return xs;
         }},
        {"WebSocket fragments of 64 kB", true, "127.0.0.6 uzavřeno: 1009",
         [&](uint64_t& aSent) {
             if (aSent >= RequestSize) return std::string();
             const uint8_t opcode = aSent == 0 ? TWebSocketTerminal::Text : TWebSocketTerminal::Continuation;
             aSent += Chunk;
             return TWebSocketTerminal::FrameHead(opcode, Chunk, aSent >= RequestSize) + maskedXs;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const size_t logged = Count(ReadFileText(Folder.File("error.log")), c.Logged);
        const TMemory before = MemoryOf(Server->Pid());
        uint64_t sent = 0;
        auto next = [&] { return c.Next(sent); };
        bool closed = false;
        uint64_t written = 0;
        if (c.WebSocket) {
            TWebSocketTerminal terminal("127.0.0.6", WebSocketPort);
            written = Stream(terminal.Fd(), next);
            closed = terminal.WaitClosed();
        } else {
            TTcpTerminal terminal("127.0.0.6", Port);
            written = Stream(terminal.Fd(), next);
            closed = terminal.WaitClosed();
        }
        const TMemory after = MemoryOf(Server->Pid());
        EXPECT_TRUE(closed);
        // The server may log the refusal just after the connection is gone: a bounded wait for it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Count(ReadFileText(Folder.File("error.log")), c.Logged) <= logged &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(Count(ReadFileText(Folder.File("error.log")), c.Logged), logged + 1);
        EXPECT_LT(written, RequestSize);
        EXPECT_LT(after.Peak - before.Peak, MemoryBoundKb) << "VmHWM " << before.Peak << " -> " << after.Peak;
        EXPECT_LT(after.Rss - before.Rss, MemoryBoundKb) << "VmRSS " << before.Rss << " -> " << after.Rss;
        ExpectAnotherTerminalServed();
    }
}

// Requests of 1 MB each, within the bound, sent faster than they are served (40 MB in all): every
// one is answered, and the server keeps none of them waiting in its memory.
TEST_F(HugeRequestTest, ManyLargeRequestsAreAnsweredWithoutTheServerKeepingThem) {
    constexpr int Count = 40;
    // Requests this large take a while in a debug build; a generous bound on each wait.
    constexpr int AnswerWaitMs = 120000;
    std::string request = R"({"method":"Nope","hash":"h","padding":")";
    request += std::string(1000 * 1000 - request.size() - 2, 'x') + "\"}";
    std::string frame = TWebSocketTerminal::FrameHead(TWebSocketTerminal::Text, request.size());
    for (size_t i = 0; i < request.size(); ++i)
        frame += static_cast<char>(request[i] ^ TWebSocketTerminal::FrameMask[i % 4]);
    const std::string answer = R"({"error_code":"1001","error_message":"Unknown method","request_uuid":""})";

    for (bool viaWebSocket : {false, true}) {
        SCOPED_TRACE(viaWebSocket ? "over WebSocket" : "over TCP");
        const TMemory before = MemoryOf(Server->Pid());
        int sent = 0;
        auto next = [&] { return sent++ < Count ? (viaWebSocket ? frame : request) : std::string(); };
        if (viaWebSocket) {
            TWebSocketTerminal terminal("127.0.0.6", WebSocketPort);
            EXPECT_EQ(Stream(terminal.Fd(), next), Count * frame.size());
            for (int i = 0; i < Count; ++i) {
                ASSERT_EQ(terminal.ReceiveText(AnswerWaitMs), answer) << i;
            }
        } else {
            TTcpTerminal terminal("127.0.0.6", Port);
            EXPECT_EQ(Stream(terminal.Fd(), next), Count * request.size());
            for (int i = 0; i < Count; ++i) {
                ASSERT_EQ(terminal.ReadObject(AnswerWaitMs), answer) << i;
            }
        }
        const TMemory after = MemoryOf(Server->Pid());
        EXPECT_LT(after.Peak - before.Peak, MemoryBoundKb) << "VmHWM " << before.Peak << " -> " << after.Peak;
        EXPECT_LT(after.Rss - before.Rss, MemoryBoundKb) << "VmRSS " << before.Rss << " -> " << after.Rss;
        ExpectAnotherTerminalServed();
    }
}

} // namespace
