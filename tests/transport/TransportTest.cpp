/*
 * Runs the transport with its request, WebSocket and broadcast ports and checks through loopback
 * terminals what it answers, broadcasts and logs. Except where a test brings its own executor,
 * requests pass through the fixture's TDispatcherProbe to the real dispatcher. Terminals use
 * different 127.0.0.x addresses, because a broadcast skips the address it came from and log lines
 * name the client. Tests wait with WaitConnections before a broadcast, since a terminal not yet
 * accepted would miss it. Work on the transport itself goes through Run, onto the service thread.
 * The settings, clock, online state and server log are shared by the process, so tests that show
 * the log hide it again.
 */
#include "DispatcherProbe.h"
#include "support/ServerUnderTest.h"
#include "support/Terminals.h"

#include "api/ServerApi.h"
#include "base/CodePage.h"
#include "base/HostLib.h"
#include "base/LoggedText.h"
#include "base/Masking.h"
#include "base/OnlineState.h"
#include "base/ServerLog.h"
#include "base/Settings.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// The method does not exist, so the dispatcher answers with a fixed error that repeats the uuid,
// and the uuid thereby ties an answer to its request. aExtra is raw JSON and must begin with a
// comma: Request("r2", R"(,"broadcast":["d2"])") ends in "request_uuid":"r2","broadcast":["d2"]}.
std::string Request(const std::string& aUuid, const std::string& aExtra = "") {
    return R"({"method":"Nope","hash":"h","request_uuid":")" + aUuid + "\"" + aExtra + "}";
}

// Compared as plain text, so the order of the keys and the spacing are part of what the tests
// expect.
std::string Answer(const std::string& aUuid) {
    return R"({"error_code":"1001","error_message":"Unknown method","request_uuid":")" + aUuid + "\"}";
}

std::string Desk(const std::string& aDesk) { return R"({"desk":")" + aDesk + "\"}"; }

// Reads the text anew every 10 ms, because the logs are written while the test thread waits.
// Returns false once aSeconds have passed without a match.
bool WaitForText(const std::function<std::string()>& aRead, const std::string& aText, int aSeconds = 10) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(aSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (aRead().find(aText) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The name has no folder, so the file is looked for in the current directory.
bool ErrorLogGets(const std::string& aText, int aSeconds = 10) {
    return WaitForText([] { return ReadFileText("error.log"); }, aText, aSeconds);
}

class TransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("QUELMAR_INI", FFolder.File("Quelmar.ini").c_str(), 1);
        // An empty function brings the real clock back, whatever an earlier test had set. The
        // online state is loaded after QUELMAR_INI names the new file, so it does not come from an
        // earlier test's settings.
        SetClockForTesting({});
        LoadOnlineState();
        SetOnline(true);  // the offline gate is open
    }
    void TearDown() override {
        // The clock functions of some tests refer to their local variables, which are gone by now,
        // so they must not stay installed.
        SetClockForTesting({});
        ::unsetenv("QUELMAR_INI");
    }

    TTempFolder FFolder;
    // A member of the fixture, so it outlives the servers, which are local to the test bodies and
    // call into it.
    TDispatcherProbe FDispatcher;
};

TEST_F(TransportTest, TcpAnswersInWindows1250AndWebSocketInUtf8) {
    TServerUnderTest server(FDispatcher.Executor());
    // "日" lies outside Windows-1250 and comes back as "?".
    const std::string request = Request("Stůl kůň 日");
    const std::string answer = Answer("Stůl kůň ?");

    TTcpTerminal tcp("127.0.0.2", server.TcpPort);
    tcp.Send(request);
    std::string tcpAnswer = tcp.ReadObject();
    EXPECT_EQ(tcpAnswer, Utf8ToAnsi(answer));
    // Checks the bytes themselves, F9 for "ů" and F2 for "ň", so the test does not rest on
    // Utf8ToAnsi alone.
    EXPECT_NE(tcpAnswer.find("St\xF9l k\xF9\xF2 ?"), std::string::npos);

    // Bytes that are not UTF-8 become "?" as well.
    tcp.Send(Request("a\xFFz"));
    // The whole answer is ASCII, so its Windows-1250 and UTF-8 forms are the same and need no
    // conversion here.
    EXPECT_EQ(tcp.ReadObject(), Answer("a?z"));

    TWebSocketTerminal ws("127.0.0.3", server.WebSocketPort);
    ws.SendText(request);
    // The text comes back in UTF-8 but still with "?" for "日": the dispatcher receives the request
    // in Windows-1250 on this channel too.
    EXPECT_EQ(ws.ReceiveText(), answer);
    EXPECT_EQ(FDispatcher.Calls, 3);
}

TEST_F(TransportTest, SplitAndJoinedRequestsAreEachAnswered) {
    TServerUnderTest server(FDispatcher.Executor());
    // The braces stand inside a string, so the server must not take them for the start or the end
    // of an object.
    const std::string first = Request("žluťoučký {}");
    const std::string second = Request("u2");
    struct Case {
        const char* Name;
        std::vector<std::string> Writes;
        std::vector<std::string> Answers;
    };
    // "ť" is C5 A5 in UTF-8, and one byte past its start the cut leaves C5 in one write and A5 in
    // the next. Decoding each read by itself would spoil the character.
    const size_t mid = first.find("\xC5\xA5") + 1;  // inside the two bytes of "ť"
    const Case cases[] = {
        {"one request over three writes", {first.substr(0, 10), first.substr(10, mid - 10), first.substr(mid)},
         {Answer("žluťoučký {}")}},
        {"two requests in one write", {first + second}, {Answer("žluťoučký {}"), Answer("u2")}},
        {"a request and a half, then the rest", {first + second.substr(0, 7), second.substr(7) + "\r\n"},
         {Answer("žluťoučký {}"), Answer("u2")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new connection for each case, so no leftover bytes of one case can complete a request
        // of the next.
        TTcpTerminal tcp("127.0.0.2", server.TcpPort);
        for (const std::string& piece : c.Writes) {
            tcp.Send(piece);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));  // separate reads on the server
        }
        // Each joined or split request must give exactly its own answer, in the order of sending.
        for (const std::string& answer : c.Answers) EXPECT_EQ(tcp.ReadObject(), Utf8ToAnsi(answer));
    }
}

TEST_F(TransportTest, AnswersOfOneConnectionKeepTheOrderOfItsRequests) {
    TServerUnderTest server(FDispatcher.Executor());
    TTcpTerminal tcp("127.0.0.2", server.TcpPort);
    TWebSocketTerminal ws("127.0.0.3", server.WebSocketPort);
    // The thirty TCP requests go out joined in one write, while the WebSocket requests are sent
    // one by one during the same time.
    std::string burst;
    for (int i = 0; i < 30; ++i) {
        burst += Request("t" + std::to_string(i));
        ws.SendText(Request("w" + std::to_string(i)));
    }
    tcp.Send(burst);
    // Order is required within each connection only; nothing is said about which of the two
    // channels is served first.
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(tcp.ReadObject(), Answer("t" + std::to_string(i)));
        EXPECT_EQ(ws.ReceiveText(), Answer("w" + std::to_string(i)));
    }
}

// The first request is held until four more terminals have sent theirs; each later request is
// held until the first answer has arrived. The stand-in runs one request at a time, as the
// dispatcher does. An answer that waited for the service thread to go idle would arrive only after
// every waiting request had been served.
TEST_F(TransportTest, AnAnswerLeavesBeforeTheNextWaitingRequestIsServed) {
    std::mutex oneAtATime;
    std::atomic<int> calls{0};
    // heldInVain is set when a wait runs out after 5 seconds. The request is then let through, so
    // a wrong order ends as a failed check and not as a test that hangs.
    std::atomic<bool> othersSent{false}, firstArrived{false}, heldInVain{false};
    // Returns the flag's value at the end of the wait, so false means that the time ran out.
    auto waitFor = [](const std::atomic<bool>& aFlag) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!aFlag && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return aFlag.load();
    };
    TServerUnderTest server([&](const std::string&, const std::string&, const std::string& aMessage,
                                TAnswerText& aResponseContent,
                                std::unique_ptr<TServerAPIResponse>& aResponse) {
        std::lock_guard<std::mutex> one(oneAtATime);
        // The first call waits for othersSent and each later one for firstArrived. The counter is
        // raised under the lock, so exactly one call can be the first.
        if (++calls == 1 ? !waitFor(othersSent) : !waitFor(firstArrived)) heldInVain = true;
        // Echoes the request, so the tests below compare each answer with the request that was
        // sent.
        aResponseContent = TAnswerText(aMessage);
        aResponse = std::make_unique<TServerAPIResponse>();
        return false;
    });
    TTcpTerminal first("127.0.0.2", server.TcpPort);
    std::vector<std::unique_ptr<TTcpTerminal>> tcp;
    for (int i = 0; i < 2; ++i)
        tcp.push_back(std::make_unique<TTcpTerminal>("127.0.0.3", server.TcpPort));
    std::vector<std::unique_ptr<TWebSocketTerminal>> ws;
    for (int i = 0; i < 2; ++i)
        ws.push_back(std::make_unique<TWebSocketTerminal>("127.0.0.4", server.WebSocketPort));
    ASSERT_TRUE(server.WaitConnections(5));

    first.Send(Request("first"));
    while (calls == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (size_t i = 0; i < tcp.size(); ++i)
        tcp[i]->Send(Request("tcp" + std::to_string(i)));
    for (size_t i = 0; i < ws.size(); ++i)
        ws[i]->SendText(Request("ws" + std::to_string(i)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // waiting at the server
    othersSent = true;

    // While this is read the other four requests are already waiting. If the answer were kept back
    // until they had been served, the second call would wait out its 5 seconds for firstArrived.
    EXPECT_EQ(first.ReadObject(), Request("first"));
    // The count may already be 2, because the next request can enter as soon as the first has
    // left. It cannot go further, since that one is held until firstArrived is set on the next
    // line.
    EXPECT_LE(calls.load(), 2); // the others still wait
    firstArrived = true;
    for (size_t i = 0; i < tcp.size(); ++i)
        EXPECT_EQ(tcp[i]->ReadObject(), Request("tcp" + std::to_string(i)));
    for (size_t i = 0; i < ws.size(); ++i)
        EXPECT_EQ(ws[i]->ReceiveText(), Request("ws" + std::to_string(i)));
    EXPECT_EQ(calls.load(), 5);
    // No wait ran out, so the first answer really arrived before any later request was served.
    EXPECT_FALSE(heldInVain);
}

// Which channel the broadcasting request comes on.
class BroadcastTest : public TransportTest, public ::testing::WithParamInterface<bool> {};

TEST_P(BroadcastTest, ReachesEveryOtherAddressOnWebSocketAndBroadcastPortOnly) {
    // False sends the broadcasting request over TCP, true over WebSocket; the expected receivers
    // are the same.
    const bool requestOnWebSocket = GetParam();
    TServerUnderTest server(FDispatcher.Executor());
    TTcpTerminal requesterTcp("127.0.0.2", server.TcpPort);
    TWebSocketTerminal wsSameAddress("127.0.0.2", server.WebSocketPort);
    TTcpTerminal barSameAddress("127.0.0.2", server.BroadcastPort);
    TWebSocketTerminal wsOther("127.0.0.3", server.WebSocketPort);
    TTcpTerminal barOther("127.0.0.4", server.BroadcastPort);
    TTcpTerminal requestPortOnly("127.0.0.5", server.TcpPort);
    TTcpTerminal secondRequester("127.0.0.6", server.TcpPort);
    // All seven must be accepted first, or a missing broadcast could simply mean that the terminal
    // was not connected yet.
    ASSERT_TRUE(server.WaitConnections(7));

    const std::string request = Request("r1", R"(,"broadcast":["Stůl 5"])");
    if (requestOnWebSocket) {
        wsSameAddress.SendText(request);
        EXPECT_EQ(wsSameAddress.ReceiveText(), Answer("r1"));
    } else {
        requesterTcp.Send(request);
        EXPECT_EQ(requesterTcp.ReadObject(), Answer("r1"));
    }
    // The same broadcast goes out in UTF-8 on the WebSocket and in Windows-1250 on the broadcast
    // port.
    EXPECT_EQ(wsOther.ReceiveText(), Desk("Stůl 5"));
    EXPECT_EQ(barOther.ReadObject(), Utf8ToAnsi(Desk("Stůl 5")));

    // A second broadcast from another address: the first thing the skipped terminals receive is
    // this one, so the first never reached them.
    secondRequester.Send(Request("r2", R"(,"broadcast":["d2"])"));
    EXPECT_EQ(secondRequester.ReadObject(), Answer("r2"));
    EXPECT_EQ(wsSameAddress.ReceiveText(), Desk("d2"));
    EXPECT_EQ(barSameAddress.ReadObject(), Desk("d2"));
    EXPECT_EQ(wsOther.ReceiveText(), Desk("d2"));
    EXPECT_EQ(barOther.ReadObject(), Desk("d2"));

    // The request port carries answers only.
    for (TTcpTerminal* t : {&requesterTcp, &requestPortOnly}) {
        // A broadcast sent to the request port by mistake would lie ahead of this answer and be
        // read in its place.
        t->Send(Request("own"));
        EXPECT_EQ(t->ReadObject(), Answer("own"));
    }
}

INSTANTIATE_TEST_SUITE_P(RequestChannel, BroadcastTest, ::testing::Values(false, true),
                         [](const auto& aInfo) { return aInfo.param ? "WebSocket" : "Tcp"; });

// Each receiver gets its line; the content, the same for all of them, is logged once.
TEST_F(TransportTest, ABroadcastsContentIsLoggedOnceHoweverManyReceiveIt) {
    // The sink receives the lines meant for the window; an empty one discards them.
    GetFormServerLog().SetSink([](const std::string&) {});
    GetFormServerLog().SetVisible(true);
    TServerUnderTest server(FDispatcher.Executor());
    TWebSocketTerminal ws1("127.0.0.3", server.WebSocketPort);
    TWebSocketTerminal ws2("127.0.0.4", server.WebSocketPort);
    TWebSocketTerminal ws3("127.0.0.5", server.WebSocketPort);
    TTcpTerminal bar("127.0.0.6", server.BroadcastPort);
    TTcpTerminal requester("127.0.0.2", server.TcpPort);
    ASSERT_TRUE(server.WaitConnections(5));

    requester.Send(Request("r", R"(,"broadcast":["Stůl 77"])"));
    EXPECT_EQ(requester.ReadObject(), Answer("r"));
    for (TWebSocketTerminal* ws : {&ws1, &ws2, &ws3}) EXPECT_EQ(ws->ReceiveText(), Desk("Stůl 77"));
    EXPECT_EQ(bar.ReadObject(), Utf8ToAnsi(Desk("Stůl 77")));

    auto hostLog = [] { return ReadFileText(HostLogFileName()); };
    const std::string content = "Obsah broadcastu: \n" + Desk("Stůl 77");
    // The file is written while the test goes on, so the first copy of the content is waited for.
    ASSERT_TRUE(WaitForText(hostLog, content));
    // Gives a second copy time to appear; counting at once could miss it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Counts the places where the text occurs, moving on by one character after each find.
    auto count = [](const std::string& aText, const std::string& aWhat) {
        size_t n = 0;
        for (size_t at = aText.find(aWhat); at != std::string::npos; at = aText.find(aWhat, at + 1)) ++n;
        return n;
    };
    const std::string log = hostLog();
    EXPECT_EQ(count(log, content), 1u) << log;
    // The three WebSocket receivers have one line each, in contrast to the single line with the
    // content.
    for (const char* address : {"127.0.0.3", "127.0.0.4", "127.0.0.5"})
        EXPECT_EQ(count(log, std::string("Posilam broadcast do ") + address), 1u) << address;
    GetFormServerLog().SetVisible(false);
    GetFormServerLog().ClearPending();
}

// The lines of a broadcast are in the host log when its tick has ended, each with its level: the
// receivers' lines (level 1) in the host log only, the others in the window too, every one in its
// place. The offline refusal's lines likewise.
TEST_F(TransportTest, ATicksLinesReachTheLogsInOrderWithTheirLevels) {
    TServerLog& log = GetFormServerLog();
    log.SetSink([](const std::string&) {});
    log.ClearPending();
    log.SetVisible(true);
    // The clock stands still at a known time, so the stamps in both logs can be predicted. It is
    // atomic because the service thread may read it while the test moves it on.
    const TDateTime start = EncodeDate(2024, 5, 7) + EncodeTime(14, 3, 7, 125);
    std::atomic<TDateTime> clock{start};
    SetClockForTesting([&clock] { return clock.load(); });
    TServerUnderTest server(FDispatcher.Executor());
    std::vector<std::unique_ptr<TWebSocketTerminal>> receivers;
    for (const char* address : {"127.0.0.3", "127.0.0.4", "127.0.0.5"})
        receivers.push_back(std::make_unique<TWebSocketTerminal>(address, server.WebSocketPort));
    TTcpTerminal bar("127.0.0.6", server.BroadcastPort);
    ASSERT_TRUE(server.WaitConnections(4));
    // Accepting the terminals has already written lines. Both the file and the window's waiting
    // lines are emptied, so what follows holds the broadcasts alone.
    std::filesystem::remove(HostLogFileName());
    log.ClearPending();

    server.Run([](TServerTransport& t) {
        for (const char* desk : {"Stůl 1", "Stůl 2"}) t.BroadcastQueue().Add(TBroadcastQueueItem("127.0.0.9", Desk(desk), 0));
        t.BroadcastTimerTimer();
    });
    std::vector<std::string> lines;
    const std::string text = ReadFileText(HostLogFileName());
    const std::string stamp = "2024-05-07 14:03:07.125 ";
    // An entry can contain a line break, as "Obsah broadcastu: \n..." does. The text is therefore
    // cut only where a line break is followed by the stamp, and a content entry stays in one
    // piece.
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n' + stamp, at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // A break before the next stamp is left out by the cut itself; only the last entry still
        // has its own at the end.
        if (line.ends_with('\n')) line.pop_back();
        if (line.starts_with(stamp)) lines.push_back(line.substr(stamp.size()));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    std::vector<std::string> expected;
    std::vector<std::string> shown;
    // Each broadcast gives five entries: the notice, three receivers and the content.
    for (const char* desk : {"Stůl 1", "Stůl 2"}) {
        expected.push_back("Existuje broadcast, ktery je potřeba odeslat");
        for (const char* address : {"127.0.0.3", "127.0.0.4", "127.0.0.5"})
            expected.push_back(std::string("Posilam broadcast do ") + address);
        expected.push_back("Obsah broadcastu: \n" + Desk(desk));
        // The window gets only the notice and the content. The front of the list is always the
        // first desk's notice, but the text is the same for the second desk. Each shown line is
        // followed by an empty one.
        for (const std::string& line : {expected.front(), expected.back()}) {
            shown.push_back("14:03:07.125: " + line);
            shown.push_back("");
        }
    }
    // The receivers are served in no particular order.
    ASSERT_EQ(lines.size(), expected.size()) << text;
    // Sorts just the three receiver entries of each broadcast, at positions 1 to 3 and 6 to 8. The
    // positions of the notice and the content are still compared as they were logged.
    for (std::ptrdiff_t first = 1; first < std::ssize(lines); first += 5)
        std::sort(lines.begin() + first, lines.begin() + first + 3);
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(log.PendingLines(), shown);
    for (auto& receiver : receivers)
        for (const char* desk : {"Stůl 1", "Stůl 2"}) EXPECT_EQ(receiver->ReceiveText(), Desk(desk));

    // The offline refusal: the request, the refusal and the answer, in this order.
    SetLocalSeting("MaxTimeInOfflineMode", 5);
    // Going online and then offline records the present clock as the last time online. Moved on by
    // 10 minutes, the clock is past the limit of 5.
    SetOnline(true);
    SetOnline(false);
    clock = start + MinutesSpan(10);
    const std::string later = "2024-05-07 14:13:07.125 ";
    const std::string refusal = TServerTransport::OfflineRefusal;
    TTcpTerminal tcp("127.0.0.2", server.TcpPort);
    tcp.Send(Request("offline"));
    EXPECT_EQ(tcp.ReadObject(), refusal);
    // The three entries are searched for as one text, so a line between them or another order
    // fails the check.
    EXPECT_TRUE(WaitForText([] { return ReadFileText(HostLogFileName()); },
                            later + "Klient 127.0.0.2 posílá požadavek: " + Request("offline") + "\n" + later +
                                "!!!!!! Jste příliš dlouho v offline režimu !!!!!!\n" + later +
                                "Odpověď klientovi 127.0.0.2: " + refusal + "\n"))
        << ReadFileText(HostLogFileName());
    SetOnline(true);
    log.SetVisible(false);
    log.ClearPending();
    // Takes the sink away again, as the log outlives the test.
    log.SetSink({});
}

TEST_F(TransportTest, OneTickSendsEveryQueuedBroadcastOldestFirst) {
    TServerUnderTest server(FDispatcher.Executor());
    TWebSocketTerminal ws("127.0.0.3", server.WebSocketPort);
    TTcpTerminal bar("127.0.0.4", server.BroadcastPort);
    ASSERT_TRUE(server.WaitConnections(2));

    // Starts at a value other than the expected one, so the 0 can only come from the queue itself.
    size_t left = 99;
    server.Run([&left](TServerTransport& t) {
        for (const char* desk : {"1", "2", "3"}) t.BroadcastQueue().Add(TBroadcastQueueItem("127.0.0.9", Desk(desk), 0));
        // A single tick has to empty the queue; the count is taken before the service thread can
        // do anything else.
        t.BroadcastTimerTimer();
        left = t.BroadcastQueue().Count();
    });
    EXPECT_EQ(left, 0u);
    for (const char* desk : {"1", "2", "3"}) {
        EXPECT_EQ(ws.ReceiveText(), Desk(desk));
        EXPECT_EQ(bar.ReadObject(), Desk(desk));
    }
}

TEST_F(TransportTest, OfflineGateRefusesWithoutTheDispatcher) {
    SetLocalSeting("MaxTimeInOfflineMode", 5);
    // The clock is moved by hand, so minutes offline pass without waiting.
    std::atomic<TDateTime> clock{EncodeDateTime({2024, 5, 7, 14, 0, 0, 0})};
    SetClockForTesting([&clock] { return clock.load(); });
    const TDateTime lastOnline = clock;
    TServerUnderTest server(FDispatcher.Executor());
    TTcpTerminal tcp("127.0.0.2", server.TcpPort);
    TWebSocketTerminal ws("127.0.0.3", server.WebSocketPort);
    TTcpTerminal bar("127.0.0.4", server.BroadcastPort);
    // The broadcast terminal in particular must be connected now, because the last part of the
    // test reads everything it was sent since.
    ASSERT_TRUE(server.WaitConnections(3));
    const std::string refusal = R"({"status":false,"error_code":1011,"error_message":"Too long in offline mode"})";

    struct Case {
        bool Online;
        double MinutesSinceOnline;
        bool Refused;
    };
    // The limit is 5 minutes and the time offline is rounded to whole minutes: 5.4 counts as 5 and
    // passes, 5.6 counts as 6 and is refused. When online, even 600 minutes do not matter.
    const Case cases[] = {{false, 6, true}, {false, 5, false}, {false, 5.4, false}, {false, 5.6, true},
                          {true, 600, false}};
    int answered = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "online " << c.Online << ", " << c.MinutesSinceOnline << " min");
        // The order counts: with the clock set back, SetOnline(true) records lastOnline, then the
        // case's state is set, and only then does the clock move on. Moving it earlier would make
        // the time offline zero.
        clock = lastOnline;
        SetOnline(true);
        SetOnline(c.Online);
        clock = lastOnline + MinutesSpan(c.MinutesSinceOnline);
        // A marker value: a refused request must leave it untouched, while an answered one
        // replaces it with the time of the activity.
        ServerAPI().LastActivity = 1.0;
        const int calls = FDispatcher.Calls;

        tcp.Send(Request("t"));
        // Asks for a broadcast as well, so that the end of the test can tell whether a refused
        // request still caused one.
        ws.SendText(Request("w", R"(,"broadcast":["x"])"));
        if (c.Refused) {
            EXPECT_EQ(tcp.ReadObject(), refusal);
            EXPECT_EQ(ws.ReceiveText(), refusal);
            // The count is unchanged, so the refusal was given before the dispatcher was reached.
            EXPECT_EQ(FDispatcher.Calls, calls);
            EXPECT_EQ(ServerAPI().LastActivity, 1.0);
        } else {
            EXPECT_EQ(tcp.ReadObject(), Answer("t"));
            EXPECT_EQ(ws.ReceiveText(), Answer("w"));
            EXPECT_EQ(FDispatcher.Calls, calls + 2);
            EXPECT_NE(ServerAPI().LastActivity, 1.0);
            ++answered;
        }
    }
    // Only the answered requests queued their broadcast: the refused ones are not followed by any.
    SetOnline(true);
    tcp.Send(Request("end", R"(,"broadcast":["end"])"));
    EXPECT_EQ(tcp.ReadObject(), Answer("end"));
    // Three of the cases are answered, so three "x" broadcasts come and then "end". One from a
    // refused request would also lie before "end" and be read in its place.
    for (int i = 0; i < answered; ++i) EXPECT_EQ(bar.ReadObject(), Desk("x"));
    EXPECT_EQ(bar.ReadObject(), Desk("end"));
}

TEST_F(TransportTest, StopClosesTheRequestPortAndStartOpensItAgain) {
    GetFormServerLog().SetSink([](const std::string&) {});
    GetFormServerLog().SetVisible(true);
    TServerUnderTest server(FDispatcher.Executor());
    TTcpTerminal tcp("127.0.0.2", server.TcpPort);
    ASSERT_TRUE(server.WaitConnections(1));
    // Kept because the port may be another one after the restart, and the log lines of both are
    // checked at the end.
    const uint16_t oldPort = server.TcpPort;

    // Starts as true, so the false expected below must come from IsStarted.
    bool started = true;
    server.Run([&started](TServerTransport& t) {
        t.Stop();
        started = t.IsStarted();
    });
    EXPECT_FALSE(started);
    // Stopping also ends the connections that were already open on the request port; it does not
    // merely refuse new ones.
    EXPECT_TRUE(tcp.WaitClosed());
    // Constructing a terminal connects it, so the closed port shows as an exception.
    EXPECT_THROW(TTcpTerminal("127.0.0.2", oldPort), std::runtime_error);

    // The WebSocket and broadcast ports go on serving.
    TWebSocketTerminal ws("127.0.0.3", server.WebSocketPort);
    ws.SendText(Request("ws"));
    EXPECT_EQ(ws.ReceiveText(), Answer("ws"));
    TTcpTerminal bar("127.0.0.4", server.BroadcastPort);

    uint16_t newPort = 0;
    // The port is asked for again after Start, as it was not necessarily given the same number.
    server.Run([&](TServerTransport& t) {
        started = t.Start();
        newPort = t.TcpPort();
    });
    ASSERT_TRUE(started);
    TTcpTerminal again("127.0.0.2", newPort);
    again.Send(Request("again"));
    EXPECT_EQ(again.ReadObject(), Answer("again"));

    std::string hostLog = ReadFileText(HostLogFileName());
    // Opening and closing are logged with the port number, which ties each line to the first or
    // the second start.
    EXPECT_NE(hostLog.find("Socket " + std::to_string(oldPort) + " opened ..."), std::string::npos) << hostLog;
    EXPECT_NE(hostLog.find("Socket " + std::to_string(oldPort) + " closed ..."), std::string::npos) << hostLog;
    EXPECT_NE(hostLog.find("Socket " + std::to_string(newPort) + " opened ..."), std::string::npos) << hostLog;
    GetFormServerLog().SetVisible(false);
    GetFormServerLog().ClearPending();
}

TEST_F(TransportTest, StartOnAPortInUseFailsAndLogs) {
    TServerUnderTest first(FDispatcher.Executor());
    TTransportConfig config;
    config.ListenAddress = QHostAddress(QHostAddress::LocalHost);
    // The port on which the first server is listening at this moment, so the second one cannot
    // bind to it.
    config.Port = first.TcpPort;
    bool started = true;
    // The second transport is created, started and destroyed within one piece of work on the
    // service thread. Its own lifetime thus stays on a thread that runs Qt's event loop.
    first.Run([&](TServerTransport&) {
        TServerTransport second(config);
        started = second.Start();
    });
    EXPECT_FALSE(started);
    EXPECT_TRUE(ErrorLogGets("address is already in use")) << ReadFileText("error.log");
}

TEST_F(TransportTest, ConnectionsAndTrafficAreLoggedWithSecretsMasked) {
    TServerLog& log = GetFormServerLog();
    log.SetSink([](const std::string&) {});
    log.SetVisible(true);
    {
        TServerUnderTest server(FDispatcher.Executor());
        TTcpTerminal tcp("127.0.0.7", server.TcpPort);
        // The password is an ordinary member of the request; it must reach the dispatcher's
        // channel but not the log.
        tcp.Send(Request("logged", R"(,"password":"tajneheslo")"));
        EXPECT_EQ(tcp.ReadObject(), Answer("logged"));
        tcp.Close();
        auto hostLog = [] { return ReadFileText(HostLogFileName()); };
        // The line about the disconnection is the last one for this client, so once it is there
        // the earlier ones can be checked without waiting.
        EXPECT_TRUE(WaitForText(hostLog, "Klient 127.0.0.7 (127.0.0.7) se odpojil!")) << hostLog();
        std::string text = hostLog();
        EXPECT_NE(text.find("Klient 127.0.0.7 (127.0.0.7) se připojil!"), std::string::npos);
        EXPECT_NE(text.find("Klient 127.0.0.7 posílá požadavek: "), std::string::npos);
        EXPECT_NE(text.find("Odpověď klientovi 127.0.0.7: " + Answer("logged")), std::string::npos);
        // The host log must not contain the password anywhere, neither with the request nor with
        // the answer.
        EXPECT_EQ(text.find("tajneheslo"), std::string::npos);
    }
    log.SetVisible(false);
    log.ClearPending();
}

TEST_F(TransportTest, LongRequestsAndAnswersAreLoggedCutWithTheirLength) {
    TServerLog& log = GetFormServerLog();
    std::vector<std::string> console;
    // Collects the lines that reach the window. It refers to a local vector, so it is taken away
    // again before the test ends.
    log.SetSink([&console](const std::string& aLine) { console.push_back(aLine); });
    log.SetVisible(true);
    std::filesystem::remove(HostLogFileName());
    // A request of more than 100000 bytes asks for an answer of more than 300000, so both are
    // longer than a logged text may be.
    const std::string request =
        Request("long", R"(,"answer_padding":300000,"note":")" + std::string(100000, 'n') + "\"");
    {
        TServerUnderTest server(FDispatcher.Executor());
        TWebSocketTerminal ws("127.0.0.8", server.WebSocketPort);
        ws.SendText(request);
        const std::string answer = ws.ReceiveText();
        ASSERT_GT(answer.size(), 300000u);
        auto hostLog = [] { return ReadFileText(HostLogFileName()); };
        // The marker gives the length of the whole text, not of the part that was kept, so the
        // request and the answer can be told apart by it.
        const std::string answerMarker = "[zkráceno, celá délka " + std::to_string(answer.size()) + " bajtů]";
        ASSERT_TRUE(WaitForText(hostLog, answerMarker)) << hostLog().size();
        const std::string text = hostLog();
        EXPECT_NE(text.find("[zkráceno, celá délka " + std::to_string(request.size()) + " bajtů]"),
                  std::string::npos);
        // Two cut texts take about twice the limit; below three times leaves room for the
        // remaining lines but not for an uncut answer.
        EXPECT_LT(text.size(), 3 * MaxLoggedTextBytes);
        // The waiting lines are handed to the sink on the service thread, tick after tick, until a
        // tick reports that there is nothing more to show.
        server.Run([&](TServerTransport&) {
            while (log.TimerShowLogsTick()) {
            }
        });
    }
    size_t shown = 0;
    for (const std::string& line : console) {
        // The 200 bytes of allowance are for the time, the caption and the marker around a cut
        // text.
        EXPECT_LT(line.size(), MaxLoggedTextBytes + 200);
        shown += line.size();
    }
    // The sum is above twice the limit, so both long texts reached the window and were cut there,
    // not left out.
    EXPECT_GT(shown, 2 * MaxLoggedTextBytes);
    log.SetVisible(false);
    log.ClearPending();
    log.SetSink({});
}

// A request, its answer and a broadcast are logged, in the host log and in the window, as their
// caption and their log form (LoggedText), masked once: masking the line again would take a cut
// that falls inside a masked value for an unfinished value and mask the cut's marker away.
TEST_F(TransportTest, TrafficIsLoggedInItsLogFormMaskedOnce) {
    TServerLog& log = GetFormServerLog();
    log.SetSink([](const std::string&) {});
    log.ClearPending();
    log.SetVisible(true);
    // A fixed time, so whole lines including their stamp can be compared.
    SetClockForTesting([] { return EncodeDate(2024, 5, 7) + EncodeTime(14, 3, 7, 125); });
    // A registered value is masked wherever it occurs; here it stands in the middle of "note",
    // whose name gives no hint of a secret.
    RegisterSecret("transport log test", "registrovany-klic-12345");
    // The answer is the request itself.
    TServerUnderTest server([](const std::string&, const std::string&, const std::string& aMessage,
                               TAnswerText& aResponseContent, std::unique_ptr<TServerAPIResponse>& aResponse) {
        aResponseContent = TAnswerText(aMessage);
        aResponse = std::make_unique<TServerAPIResponse>();
        return false;
    });
    TTcpTerminal tcp("127.0.0.7", server.TcpPort);
    TWebSocketTerminal ws("127.0.0.8", server.WebSocketPort);
    ASSERT_TRUE(server.WaitConnections(2));

    const std::string head = R"({"method":"Nope","request_uuid":"u","note":"klic registrovany-klic-12345 )";
    // Starts with the quote that ends the "note" value, so the filling characters before it belong
    // to that note.
    const std::string password = R"(","password":)";
    // The masked text's 64 KiB cut falls after the first two characters of the password's mask.
    const std::string cutInsideTheMask =
        head + std::string(MaxLoggedTextBytes - 3 - MaskSecrets(head).size() - password.size(), 'n') + password +
        R"("tajne-heslo-pokladny","tail":"konec"})";
    // Makes sure the case is what it claims to be. After masking, the head, the filling and the
    // password key together are 3 bytes short of the limit; the opening quote and two mask
    // characters use those up. A change to the limit or the mask that moves the cut stops the test
    // here.
    ASSERT_NE(LoggedText(cutInsideTheMask).find(R"("password":"** … [zkráceno, celá délka )"), std::string::npos);
    struct Case {
        const char* Name;
        std::string Text;
    };
    const Case cases[] = {
        {"short", head + R"(","password":"tajne-heslo-pokladny","pin":"4321"})"},
        {"cut inside a masked value", cutInsideTheMask},
    };
    auto hostLog = [] { return ReadFileText(HostLogFileName()); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The expected form is computed once from the text. A line masked a second time would
        // differ from it in the case with the cut.
        const std::string logged = LoggedText(c.Text);
        const std::string request = "Klient 127.0.0.7 posílá požadavek: " + logged;
        const std::string answer = "Odpověď klientovi 127.0.0.7: " + logged;
        const std::string content = "Obsah broadcastu: \n" + logged;
        tcp.Send(c.Text);
        // Masking and cutting concern the log alone: the terminal gets the text back whole and
        // unchanged.
        EXPECT_EQ(tcp.ReadObject(), c.Text);
        // The same text is also sent as a broadcast, queued by hand so that its content is exactly
        // the case's text.
        server.Run([&c](TServerTransport& t) {
            t.BroadcastQueue().Add(TBroadcastQueueItem("127.0.0.9", c.Text, 0));
            t.BroadcastTimerTimer();
        });
        EXPECT_EQ(ws.ReceiveText(), c.Text);
        // The tick has already ended with Run, but the line with the answer is written apart from
        // it and has to be waited for.
        ASSERT_TRUE(WaitForText(hostLog, answer + "\n"));
        const std::string text = hostLog();
        for (const std::string& line : {request, answer, content})
            EXPECT_NE(text.find("2024-05-07 14:03:07.125 " + line + "\n"), std::string::npos) << line.substr(0, 80);
        const std::vector<std::string> shown = log.PendingLines();
        // The window's lines must equal the expected ones in full, with the time alone as their
        // stamp, where the file has the date too.
        for (const std::string& line : {request, answer, content})
            EXPECT_NE(std::find(shown.begin(), shown.end(), "14:03:07.125: " + line), shown.end()) << line.substr(0, 80);
        // Covers the registered value and the two values that are masked by the name of their
        // member.
        for (const char* secret : {"registrovany-klic", "tajne-heslo", "4321"})
            EXPECT_EQ(text.find(secret), std::string::npos) << secret;
        // Emptied between the cases, so a line of the first cannot satisfy the check of the
        // second.
        log.ClearPending();
    }
    RegisterSecret("transport log test", "");
    log.SetVisible(false);
    log.SetSink({});
}

TEST_F(TransportTest, TerminalsGoingAwayLeaveNoErrorLogEntry) {
    TServerUnderTest server(FDispatcher.Executor());
    // The file may already hold entries, so the test compares it before and after instead of
    // expecting it to be empty.
    const std::string errorLog = ReadFileText("error.log");
    {
        TTcpTerminal orderly("127.0.0.2", server.TcpPort);
        TTcpTerminal reset("127.0.0.3", server.TcpPort);
        TTcpTerminal bar("127.0.0.4", server.BroadcastPort);
        TWebSocketTerminal ws("127.0.0.5", server.WebSocketPort);
        ASSERT_TRUE(server.WaitConnections(4));
        // Twelve bytes are an unfinished request, and the reset then breaks the connection off
        // while the server still waits for the rest.
        reset.Send(Request("half").substr(0, 12));
        reset.Reset();
        orderly.Send(Request("whole"));
        EXPECT_EQ(orderly.ReadObject(), Answer("whole"));
    }
    // Waits until the server has noticed all four departures; comparing the log earlier could pass
    // before an entry was written.
    ASSERT_TRUE(server.WaitConnections(0));
    EXPECT_EQ(ReadFileText("error.log"), errorLog);
}

// Misbehaving terminals: each is served or dropped, the failure is logged where there is one, and
// the other terminals are served on.
TEST_F(TransportTest, BadInputNeverStopsTheServer) {
    TServerUnderTest server(FDispatcher.Executor());
    // Abuse creates its own terminals, so they are gone when it returns and the loop can wait for
    // the server to have no connections.
    struct Case {
        const char* Name;
        std::function<void()> Abuse;
        const char* Logged;  // in error.log; empty when there is nothing to log
    };
    const Case cases[] = {
        {"garbage bytes",
         [&] {
             TTcpTerminal t("127.0.0.2", server.TcpPort);
             // The length is given because the bytes contain a zero, at which a plain literal
             // would end: three bytes, a space, seven letters, the zero and a last space make 13.
             t.Send(std::string("\x01\x02\xFF garbage\0 ", 13));
             t.Send(R"({"no":"method"} [1,2] "text" )");  // not requests: no answer
             t.Send(Request("after garbage"));                 // the same connection still serves
             EXPECT_EQ(t.ReadObject(), Answer("after garbage"));
         },
         "Error (TServerAPI.ExecuteCommand)"},
        {"an endless object",
         [&] {
             TTcpTerminal t("127.0.0.2", server.TcpPort);
             try {
                 // The object is never closed, so the server cannot find its end and must stop
                 // collecting once the limit is passed. It may drop the connection during the
                 // send, and the exception this causes is expected.
                 t.Send(R"({"method":")" + std::string(TServerTransport::MaxRequestBytes + 4096, 'x'));
             } catch (const std::runtime_error&) {
             }
             EXPECT_TRUE(t.WaitClosed());
         },
         "bajtů"},
        {"disconnect in the middle of a request",
         [&] {
             TTcpTerminal t("127.0.0.2", server.TcpPort);
             // The terminal goes away at the end of this block with its request unfinished, so
             // there is no answer to read.
             t.Send(Request("never finished").substr(0, 20));
         },
         ""},
        {"a terminal that never reads its answers",
         [&] {
             TTcpTerminal t("127.0.0.2", server.TcpPort, 4096);
             // Every request asks for an answer of more than 1 MiB, so the 40 of them amount to
             // far more than the server is willing to keep for one terminal.
             const std::string request = Request("big", R"(,"answer_padding":1048576)");
             try {
                 // The server may drop the terminal before all requests are sent; the exception
                 // then ends the loop and is part of the case.
                 for (int i = 0; i < 40; ++i) t.Send(request);
             } catch (const std::runtime_error&) {
             }
             // Not a byte read until the server has given up (WaitClosed reads). Each answer goes
             // to the network at once, so the network's buffers fill before the bound is passed:
             // a dozen answers of a megabyte, which a loaded machine builds slowly.
             EXPECT_TRUE(ErrorLogGets("nepřebírá data", 120));
             EXPECT_TRUE(t.WaitClosed());
         },
         "nepřebírá data"},
        {"a WebSocket binary frame",
         [&] {
             TWebSocketTerminal w("127.0.0.3", server.WebSocketPort);
             // The binary message gets no answer, and the connection stays open: the next thing
             // received belongs to the text after it.
             w.SendFrame(TWebSocketTerminal::Binary, Request("binary"));
             w.SendText(Request("text after binary"));
             EXPECT_EQ(w.ReceiveText(), Answer("text after binary"));
         },
         "binární zprávu"},
        {"a WebSocket text frame that is not UTF-8",
         [&] {
             TWebSocketTerminal w("127.0.0.3", server.WebSocketPort);
             // Over WebSocket such bytes end the connection with close code 1007, the protocol's
             // code for data that does not fit its type. On the request port they would become "?"
             // instead.
             w.SendText(Request("bad \xFF\xFE"));
             EXPECT_TRUE(w.WaitClosed());
         },
         "127.0.0.3 uzavřeno: 1007"},
        {"broadcast terminals that never read",
         [&] {
             TTcpTerminal bar("127.0.0.4", server.BroadcastPort, 4096);
             TWebSocketTerminal w("127.0.0.5", server.WebSocketPort, 4096);
             ASSERT_TRUE(server.WaitConnections(2));
             const std::string big = Desk(std::string(1024 * 1024, 'b'));
             server.Run([&big](TServerTransport& t) {
                 // Fourteen broadcasts of about 1 MiB each are sent in a single tick to terminals
                 // that read nothing, so the data piles up at the server until it drops them.
                 for (int i = 0; i < 14; ++i) t.BroadcastQueue().Add(TBroadcastQueueItem("127.0.0.9", big, 0));
                 t.BroadcastTimerTimer();
             });
             EXPECT_TRUE(bar.WaitClosed());
             EXPECT_TRUE(w.WaitClosed());
             // This case has two messages, one for each kind of terminal. The one about the
             // broadcast port is checked here, the one about the WebSocket by the loop through
             // Logged.
             EXPECT_TRUE(ErrorLogGets("Chyba při rozesílání broadcastu k barům."));
         },
         "Chyba při rozesílání broadcastu do BirdSocketu."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Abuse();
        if (*c.Logged) {
            EXPECT_TRUE(ErrorLogGets(c.Logged)) << ReadFileText("error.log");
        }
        // The connections of the case must be gone before the next terminals come, so the count
        // starts from zero for each case.
        ASSERT_TRUE(server.WaitConnections(0));
        // New terminals on both request channels show that the server goes on serving after each
        // kind of misbehaviour, not merely that it is still running.
        TTcpTerminal tcp("127.0.0.6", server.TcpPort);
        tcp.Send(Request("still served"));
        EXPECT_EQ(tcp.ReadObject(), Answer("still served"));
        TWebSocketTerminal ws("127.0.0.7", server.WebSocketPort);
        ws.SendText(Request("still served"));
        EXPECT_EQ(ws.ReceiveText(), Answer("still served"));
    }
}

}  // namespace
