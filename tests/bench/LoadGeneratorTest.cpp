// The load generator and its baseline server (bin/quelmar-bench) against the real server binary
// and the cloud stand-in: correctness of what they send, check and answer, not speed.
#include "support/CloudSimProcess.h"
#include "support/ServerProcess.h"
#include "support/Terminals.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>
#include <thread>
#include <chrono>
#include <spawn.h>
#include <sys/wait.h>

namespace {

std::string BenchBinary() { return QuelmarBinDir() + "/quelmar-bench"; }

// An exit code of -1 means that the program did not start or was ended by a signal.
struct TRun {
    int ExitCode = -1;
    std::string Output;  // standard output and error
};

// Runs the program through the shell, which splits aArguments into words, and returns when the
// program has ended. Standard error is joined in, so a failed check can print the program's own
// message.
TRun RunBench(const std::string& aArguments) {
    TRun run;
    FILE* pipe = ::popen((BenchBinary() + " " + aArguments + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.Output.append(buffer.data(), n);
    // Called after the output has been read to its end, so the program cannot hang on a full pipe.
    // The answer is a wait status, not an exit code, and has to be decoded.
    int status = ::pclose(pipe);
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The number after "aKey=" in a load line.
double Figure(const std::string& aLine, const std::string& aKey) {
    // The leading space keeps "first_ms" from matching inside "all_first_ms", and the "=" keeps
    // "sent" apart from "sent_answered_in_window". The 2 added to the key's length skips these two
    // characters: in " errors=2" the number starts 8 after the space. A missing key gives -1,
    // which fails the checks for 0 and for more than 0 alike.
    size_t at = aLine.find(" " + aKey + "=");
    return at == std::string::npos ? -1 : std::stod(aLine.substr(at + aKey.size() + 2));
}

// The catalogue size, shared by the seed, the synchronisation and the checks of the product list.
constexpr int Products = 40;

// One stand-in with a generated catalogue and one server for all the tests here.
class LoadGeneratorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Folder = new TTempFolder("quelmar-bench-test-");
        std::string seed;
        ASSERT_EQ(RunCloudSimToEnd({"--print-seed"}, &seed), 0);
        WriteFileText(Folder->File("demo.json"), seed);
        TRun demo = RunBench("seed --demo " + Folder->File("demo.json") + " --products " + std::to_string(Products) +
                   " --out " + Folder->File("seed.json"));
        ASSERT_EQ(demo.ExitCode, 0) << demo.Output;
        Cloud = new TCloudSimProcess({"--seed", Folder->File("seed.json")});
        // Ports that are free at this moment instead of fixed ones, so that another server on the
        // machine does not get in the way.
        Port = FreeLoopbackPort();
        WebSocketPort = FreeLoopbackPort();
        const uint16_t broadcastPort = FreeLoopbackPort();
        WriteFileText(Folder->File("Quelmar.ini"),
                      "[Seting]\nListenAddress=127.0.0.1\nPort=" + std::to_string(Port) +
                          "\nWebSocketPort=" + std::to_string(WebSocketPort) +
                          "\nBroadcastPort=" + std::to_string(broadcastPort) + "\napi_host=API_DEV_URL\nAPI_DEV_URL=" +
                          Cloud->BaseUrl() + "\nAPI_URL=" + Cloud->BaseUrl() + "\nAppDir=" + Folder->File("data") +
                          "\n");
        Server = new TServerProcess(*Folder);
        ASSERT_TRUE(Server->Started());
        TRun sync = RunBench("sync --port " + std::to_string(Port) + " --database " + Database() + " --products " +
                        std::to_string(Products) + " --timeout 60");
        // The exit code alone is not enough: the check after it makes sure that all 40 products
        // were counted.
        ASSERT_EQ(sync.ExitCode, 0) << sync.Output;
        ASSERT_NE(sync.Output.find("products=" + std::to_string(Products)), std::string::npos) << sync.Output;
    }

    static void TearDownTestSuite() {
        delete Server;
        delete Cloud;
        delete Folder;
    }

    // The file the running server works on. The tests open it read-only beside the server.
    static std::string Database() { return Folder->File("data/quelmar-bench.db"); }

    // The setup port is the real server's TCP port in every run, even when the load itself goes to
    // a WebSocket port or a baseline. A run is short, 0.2 s of warm-up and 0.6 s of measuring, and
    // each terminal works with 5 items, the number the desk checks expect.
    static std::string Load(const std::string& aMethod, bool aWebSocket, int aTerminals, int aTargetPort,
                            const std::string& aMore = "") {
        return "load --setup-port " + std::to_string(Port) + " --port " + std::to_string(aTargetPort) +
               (aWebSocket ? " --ws" : "") + " --method " + aMethod + " --terminals " + std::to_string(aTerminals) +
               " --items 5 --warmup 0.2 --seconds 0.6 " + aMore;
    }

    // Shared by the whole suite, so a test also sees the desks and stock movements that earlier
    // tests left in the database.
    static TTempFolder* Folder;
    static TCloudSimProcess* Cloud;
    static TServerProcess* Server;
    static uint16_t Port, WebSocketPort;
};

TTempFolder* LoadGeneratorTest::Folder = nullptr;
TCloudSimProcess* LoadGeneratorTest::Cloud = nullptr;
TServerProcess* LoadGeneratorTest::Server = nullptr;
uint16_t LoadGeneratorTest::Port = 0;
uint16_t LoadGeneratorTest::WebSocketPort = 0;

TEST_F(LoadGeneratorTest, DrivesEachRequestKindOverBothChannelsWithoutErrors) {
    for (const char* method : {"ProductsList", "ListProductsInDesk", "CloseDesk"}) {
        for (bool webSocket : {false, true}) {
            SCOPED_TRACE(std::string(method) + (webSocket ? " ws" : " tcp"));
            // The port has to match the channel: the WebSocket port goes with the "--ws" that Load
            // adds.
            TRun run = RunBench(Load(method, webSocket, 3, webSocket ? WebSocketPort : Port,
                                "--expect-products " + std::to_string(Products)));
            EXPECT_EQ(run.ExitCode, 0) << run.Output;
            EXPECT_EQ(Figure(run.Output, "errors"), 0) << run.Output;
            EXPECT_GT(Figure(run.Output, "requests"), 0) << run.Output;
            EXPECT_GT(Figure(run.Output, "p99_ms"), 0) << run.Output;
            // The first round: every terminal's first answer came, the first of them first.
            EXPECT_GT(Figure(run.Output, "first_ms"), 0) << run.Output;
            EXPECT_GE(Figure(run.Output, "all_first_ms"), Figure(run.Output, "first_ms")) << run.Output;
        }
    }
    // Each terminal's desk holds its items, every piece added by the rounds confirmed.
    SQLite::Database db(Database(), SQLite::OPEN_READONLY);
    // `count` minus `closed_count` is what is still open of an item, so a sum of 0 means that
    // every piece on the desk was closed. COUNT(*) gives the items per desk.
    SQLite::Statement desks(db, "SELECT d.`name`, COUNT(*), SUM(i.`count` - i.`closed_count`) FROM `desks` d "
                                "JOIN `orders_items` i ON i.`id_desk` = d.`id` WHERE d.`name` LIKE 'Bench %' "
                                "GROUP BY d.`id` ORDER BY d.`name`");
    int count = 0;
    while (desks.executeStep()) {
        ++count;
        EXPECT_EQ(desks.getColumn(1).getInt(), 5) << desks.getColumn(0).getString();
        EXPECT_EQ(desks.getColumn(2).getDouble(), 0) << desks.getColumn(0).getString();
    }
    // Three terminals with one desk each: the six runs above are expected to use the same desks
    // again instead of adding new ones.
    EXPECT_EQ(count, 3);
    // Closing desks has to leave stock movements behind, not just change the items.
    EXPECT_GT(db.execAndGet("SELECT COUNT(*) FROM `warehouse`").getInt(), 0);
}

TEST_F(LoadGeneratorTest, CountsAWrongAnswerAsAnError) {
    // Expects 41 products where the server lists 40, so each answer is wrong in the eyes of the
    // load generator.
    TRun run = RunBench(Load("ProductsList", false, 2, Port, "--expect-products " + std::to_string(Products + 1)));
    EXPECT_EQ(run.ExitCode, 1) << run.Output;
    // Two terminals and two errors: a terminal is expected to count its first wrong answer and
    // stop, not to add one error for every further round.
    EXPECT_EQ(Figure(run.Output, "errors"), 2) << run.Output;
    EXPECT_NE(run.Output.find("ProductsList listed " + std::to_string(Products) + " products"), std::string::npos)
        << run.Output;
}

// A baseline started on aDatabase for aMethod, answering the bytes in aAnswer; ended by its pid.
class TBaseline {
public:
    // Starts the program and waits until it has written its ports to aPortFile. When the start
    // fails or the wait runs out, the ports stay 0, which is why the tests check for a port above
    // 0 before they go on.
    TBaseline(const std::string& aDatabase, const std::string& aMethod, bool aWebSocket, const std::string& aAnswer,
              const std::string& aPortFile, const std::string& aBroadcasts = "") {
        std::string binary = BenchBinary();
        std::vector<std::string> args = {binary,  "baseline", "--database", aDatabase, "--method", aMethod,
                                         aWebSocket ? "--ws-answer" : "--tcp-answer", aAnswer, "--port-file",
                                         aPortFile};
        // Has to come before the pointers below are taken, because a growing vector moves its
        // strings.
        if (!aBroadcasts.empty()) args.insert(args.end(), {"--ws-broadcasts", aBroadcasts});
        std::vector<char*> argv;
        // The pointers refer to the strings in args, which stay alive until the end of the
        // constructor.
        for (auto& a : args) argv.push_back(a.data());
        // posix_spawn finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        // Started directly and not through a shell, so FPid is the baseline itself and SIGTERM
        // reaches it. An FPid of -1 tells the wait below and Stop that there is no process.
        if (::posix_spawn(&FPid, binary.c_str(), nullptr, nullptr, argv.data(), nullptr) != 0) FPid = -1;
        std::string ports;
        // Up to 400 tries 25 ms apart, so about 10 seconds. An empty text counts as not ready yet.
        for (int i = 0; i < 400 && ports.empty() && FPid > 0; ++i) {
            ports = ReadFileText(aPortFile);
            if (ports.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        // The TCP port comes first in the file, then the WebSocket port.
        std::sscanf(ports.c_str(), "%d %d", &TcpPort, &WebSocketPort);
    }
    // Ends the process also when a failed ASSERT leaves the test early.
    ~TBaseline() { Stop(); }
    // Ends it; answers its exit code (-1 when it did not end by itself after SIGTERM).
    int Stop() {
        // A second call, such as the destructor's after a test has called Stop itself, returns the
        // stored code and sends no signal.
        if (FPid <= 0) return FExit;
        ::kill(FPid, SIGTERM);
        int status = 0;
        ::waitpid(FPid, &status, 0);
        // After waitpid the number may belong to another process, so it must not be signalled
        // again.
        FPid = -1;
        FExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return FExit;
    }
    int TcpPort = 0, WebSocketPort = 0;

private:
    pid_t FPid = -1;
    int FExit = -1;
};

TEST_F(LoadGeneratorTest, BaselineAnswersTheServersBytesAfterRunningTheStatements) {
    for (bool webSocket : {false, true}) {
        SCOPED_TRACE(webSocket ? "ws" : "tcp");
        const std::string answer = Folder->File(webSocket ? "answer-ws" : "answer-tcp");
        // The first run goes to the real server and records an answer. The baseline is then given
        // that file, and a second run records what the baseline sends, so the two files can be
        // compared byte by byte.
        TRun server = RunBench(Load("CloseDesk", webSocket, 2, webSocket ? WebSocketPort : Port, "--record " + answer));
        ASSERT_EQ(server.ExitCode, 0) << server.Output;
        ASSERT_NE(ReadFileText(answer).find("\"status\":true"), std::string::npos);

        SQLite::Database db(Database(), SQLite::OPEN_READONLY);
        // Earlier tests left movements in the table, so just the difference counts.
        const int movementsBefore = db.execAndGet("SELECT COUNT(*) FROM `warehouse`").getInt();
        // Works on the same database as the real server, which lets the queries below check its
        // rounds the way they would check the server's.
        TBaseline baseline(Database(), "CloseDesk", webSocket, answer,
                           Folder->File(webSocket ? "baseline-ws.ports" : "baseline-tcp.ports"));
        ASSERT_GT(baseline.TcpPort, 0);
        const std::string baselineAnswer = answer + "-baseline";
        TRun run = RunBench(Load("CloseDesk", webSocket, 2, webSocket ? baseline.WebSocketPort : baseline.TcpPort,
                                 "--record " + baselineAnswer));
        // It ran the statements of every request without a failure ...
        EXPECT_EQ(baseline.Stop(), 0);
        EXPECT_EQ(run.ExitCode, 0) << run.Output;
        const double rounds = Figure(run.Output, "requests");
        EXPECT_GT(rounds, 0) << run.Output;
        // ... and answered the server's very bytes.
        EXPECT_EQ(ReadFileText(baselineAnswer), ReadFileText(answer));
        // Its rounds did what the server's do: each desk keeps its items, every piece added is
        // confirmed, and each round recorded one stock movement.
        SQLite::Statement desks(db, "SELECT d.`name`, COUNT(*), SUM(i.`count` - i.`closed_count`) FROM `desks` d "
                                    "JOIN `orders_items` i ON i.`id_desk` = d.`id` WHERE d.`name` LIKE 'Bench %' "
                                    "GROUP BY d.`id`");
        // The same rules as for the real server: 5 items on a desk and nothing left open.
        while (desks.executeStep()) {
            EXPECT_EQ(desks.getColumn(1).getInt(), 5) << desks.getColumn(0).getString();
            EXPECT_EQ(desks.getColumn(2).getDouble(), 0) << desks.getColumn(0).getString();
        }
        // At least as many, not exactly as many: the warm-up may add movements beyond the counted
        // requests.
        EXPECT_GE(db.execAndGet("SELECT COUNT(*) FROM `warehouse`").getInt() - movementsBefore, rounds);
    }
}

// On WebSocket a desk round's broadcasts reach the other terminals: the load generator records the
// two the first terminal got from another's round, and the baseline sends those very frames to every
// other terminal after each round, never back to the terminal whose round it was.
TEST_F(LoadGeneratorTest, BaselineSendsTheOtherWebSocketTerminalsTheServersBroadcasts) {
    const std::string answer = Folder->File("answer-broadcasts");
    TRun server = RunBench(Load("CloseDesk", true, 2, WebSocketPort, "--record " + answer));
    ASSERT_EQ(server.ExitCode, 0) << server.Output;
    // Recording puts the broadcasts into a second file, named after the answer file with
    // ".broadcasts" added.
    const std::string frames = ReadFileText(answer + ".broadcasts");
    ASSERT_FALSE(frames.empty());
    EXPECT_NE(frames.find("\"request_uuid\":\"abeec2c5-0e66-4442-936f-f55b0297fe19\""), std::string::npos);
    EXPECT_NE(frames.find("\"desks\""), std::string::npos) << "the desk list is one of them";

    struct TCase {
        int Terminals;
        bool Received;
    };
    // With two terminals the first receives the frames of the other's round. With one there is
    // nobody else to receive them, so an empty recording shows that the baseline does not send a
    // terminal its own broadcasts.
    for (const TCase& c : {TCase{2, true}, TCase{1, false}}) {
        SCOPED_TRACE(c.Terminals);
        TBaseline baseline(Database(), "CloseDesk", true, answer,
                           Folder->File("baseline-broadcasts-" + std::to_string(c.Terminals) + ".ports"),
                           answer + ".broadcasts");
        ASSERT_GT(baseline.WebSocketPort, 0);
        const std::string received = answer + "-baseline-" + std::to_string(c.Terminals);
        TRun run = RunBench(Load("CloseDesk", true, c.Terminals, baseline.WebSocketPort, "--record " + received));
        EXPECT_EQ(baseline.Stop(), 0);
        EXPECT_EQ(run.ExitCode, 0) << run.Output;
        // The direct answer has to be the same in both cases; just the broadcasts depend on the
        // number of terminals.
        EXPECT_EQ(ReadFileText(received), ReadFileText(answer));
        EXPECT_EQ(ReadFileText(received + ".broadcasts"), c.Received ? frames : "");
    }
}

TEST_F(LoadGeneratorTest, BaselineWhoseStatementsFailAnswersAFailureAndExitsWithOne) {
    const std::string answer = Folder->File("answer-list");
    // A good answer from the real server, so the failure below comes from the statements and not
    // from a missing answer file.
    ASSERT_EQ(RunBench(Load("ListProductsInDesk", false, 1, Port, "--record " + answer)).ExitCode, 0);
    // A copy of the restaurant without its terminals: no request passes the terminal check.
    const std::string copy = Folder->File("no-terminals.db");
    {
        SQLite::Database db(Database(), SQLite::OPEN_READONLY);
        // VACUUM INTO writes a consistent copy of the database while the server keeps it open,
        // which a plain file copy would not ensure.
        db.exec("VACUUM INTO '" + copy + "'");
    }
    // Changes the copy alone; the server's own database keeps its terminals for the other tests.
    SQLite::Database(copy, SQLite::OPEN_READWRITE).exec("DELETE FROM `clients`");
    TBaseline baseline(copy, "ListProductsInDesk", false, answer, Folder->File("baseline-fail.ports"));
    ASSERT_GT(baseline.TcpPort, 0);
    TRun run = RunBench(Load("ListProductsInDesk", false, 1, baseline.TcpPort));
    // The baseline reports failed statements in its exit code, which is what makes the 0 in the
    // other tests meaningful.
    EXPECT_EQ(baseline.Stop(), 1);
    EXPECT_EQ(run.ExitCode, 1) << run.Output;
    // One terminal, so one error, as in the test with the wrong product count.
    EXPECT_EQ(Figure(run.Output, "errors"), 1) << run.Output;
    EXPECT_NE(run.Output.find("answer without success"), std::string::npos) << run.Output;
}

TEST_F(LoadGeneratorTest, ReportsTheRequestsSentInTheWindowAndHowLateTheLastWereAnswered) {
    TRun run = RunBench(Load("ListProductsInDesk", false, 3, Port));
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    // Requests sent inside the measured window, and those of them that were also answered before
    // it ended. The second number cannot be larger than the first.
    const double sent = Figure(run.Output, "sent"), answered = Figure(run.Output, "sent_answered_in_window");
    EXPECT_GT(sent, 0) << run.Output;
    EXPECT_GE(sent, answered) << run.Output;
    // Requests answered late are sampled too, so slow answers at the end are not left out of the
    // figures.
    EXPECT_EQ(Figure(run.Output, "sampled"), sent) << run.Output;
    // At most one request per terminal is still out when the window ends: each is listed with how
    // many ms after the end its answer came.
    const size_t at = run.Output.find(" late_ms=");
    ASSERT_NE(at, std::string::npos) << run.Output;
    // The 9 is the length of " late_ms=". The value runs to the next space or line end, so
    // "late_ms=1.2,3.4" followed by a space gives "1.2,3.4".
    std::string late = run.Output.substr(at + 9, run.Output.find_first_of(" \n", at + 9) - at - 9);
    // A "-" stands for an empty list; otherwise there is one more answer than commas, so "1.2,3.4"
    // counts as 2.
    const double listed = late == "-" ? 0 : static_cast<double>(std::count(late.begin(), late.end(), ',') + 1);
    // Nothing may be lost: with 120 sent and 118 answered in the window, two late answers have to
    // be listed.
    EXPECT_EQ(answered + listed, sent) << run.Output;
    // Three terminals, each with at most one request on the way.
    EXPECT_LE(listed, 3) << run.Output;
}

}  // namespace
