// The status endpoint over real HTTP: the figures of each restaurant's own file, the Prometheus
// text read by the reference parser, the page in a real browser, and who may read it.
#include "OperationsFixture.h"
#include "store/RestaurantScope.h"

#include "base/Masking.h"
#include "base/Settings.h"
#include "net/StatusReport.h"
#include "net/StatusServer.h"
#include "net/TerminalRegistry.h"
#include "store/DBClasses.h"
#include "support/CupsTestServer.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The process id keeps names apart between test processes running at once, and the counter keeps
// them apart within one process, so no two tests share a restaurant file.
std::string NewHash() {
    static std::atomic<int> counter{0};
    return "status" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

// Runs a shell command; its standard output, and its exit status into aStatus.
std::string RunCommand(const std::string& aCommand, int& aStatus) {
    std::string out;
    FILE* pipe = ::popen(aCommand.c_str(), "r");
    if (!pipe) {
        aStatus = -1;
        return out;
    }
    char buffer[4096];
    size_t n;
    // Reads to the end of the output before pclose. Closing earlier could cut off a command that
    // is still writing. Appending by count keeps zero bytes too.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int status = ::pclose(pipe);
    // Exit statuses run from 0 to 255, so -1 can't be mistaken for one. It stands for a pipe that
    // did not open or a shell that did not end normally.
    aStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// Gives each test a free port, written to the settings before any server starts. The tests call
// Start themselves, so they can first prepare restaurants, the printer queue and further settings.
class StatusEndpoint : public OperationsTest {
  protected:
    void SetUp() override {
        OperationsTest::SetUp();
        Port = FreePort();
        SetLocalSeting(SetingStatusPort, Port);
        // May be null when no CUPS test server is to be had. Only the tests that look at the
        // printer insist on it, and they print Reason(); the others run without it.
        Cups = TCupsTestServer::Get();
        if (Cups) Cups->SetQueueEnabled("zebra", true);
    }
    void TearDown() override {
        // Runs after a failed ASSERT or a skip as well, so Stop also meets a server that was never
        // started. It comes before the base class's TearDown so that no request is served while
        // the fixture is taken apart.
        Server.Stop();
        // Some tests stop the queue. Enabling it here as well as in SetUp keeps a stopped printer
        // from leaking into the next test.
        if (Cups) Cups->SetQueueEnabled("zebra", true);
        OperationsTest::TearDown();
    }

    int Port = 0;
    TCupsTestServer* Cups = nullptr;
    TStatusServer Server;
};

} // namespace

// Each kind of pending upload has a different count in the busy restaurant (3, 2, 4, 5, 6), so two
// figures swapped in the report would fail. The quiet restaurant shows that figures are not mixed
// between files.
TEST_F(StatusEndpoint, JsonShowsTheFiguresOfEachRestaurantFile) {
    ASSERT_TRUE(Cups) << TCupsTestServer::Reason();
    const std::string hash = NewHash();
    MakeRestaurant(hash);
    const std::string quiet = NewHash();
    { TRestaurantScope scope(quiet); scope.Connection(); } // a second restaurant with nothing waiting
    ASSERT_TRUE(Cups->SetQueueEnabled("zebra", false));
    // Only the address of this variable matters: it identifies the connection in the three
    // registry calls. Its value is not used.
    int terminal = 0;
    GetTerminalRegistry().Connected(&terminal, "192.168.1.20", "websocket");
    // The terminal is tied to a restaurant by the hash inside its request, which is what the
    // "restaurant" check below relies on.
    GetTerminalRegistry().Requested(&terminal, R"({"method":"DesksList","hash":")" + hash + R"("})");
    ASSERT_TRUE(Server.Start());

    int status = 0;
    const nlohmann::json j = nlohmann::json::parse(HttpGet(Port, "/status.json", status));
    // Done before the checks, because a failing ASSERT returns at once and would leave the
    // registry with an entry for a local variable that is gone.
    GetTerminalRegistry().Disconnected(&terminal);
    ASSERT_EQ(status, 200);
    EXPECT_EQ(j["version"], QUELMAR_VERSION);
    EXPECT_FALSE(j["online"].get<bool>());
    ASSERT_EQ(j["restaurants"].size(), 2u);
    nlohmann::json busy, idle;
    // The order of the restaurants is not assumed; they are told apart by hash. One that is
    // missing stays null and is caught by the ASSERTs below, before its fields are read.
    for (const auto& r : j["restaurants"])
        (r["hash"] == hash ? busy : idle) = r;
    ASSERT_FALSE(busy.is_null());
    ASSERT_FALSE(idle.is_null());
    EXPECT_EQ(busy["pending_uploads"]["orders"], 3);
    EXPECT_EQ(busy["pending_uploads"]["closures"], 2);
    EXPECT_EQ(busy["pending_uploads"]["storno_rows"], 4);
    EXPECT_EQ(busy["pending_uploads"]["timeline_rows"], 5);
    EXPECT_EQ(busy["pending_uploads"]["stock_movements"], 6);
    EXPECT_EQ(busy["eet_unconfirmed"], 1);
    // The oldest unconfirmed sale is two hours old, 7200 s. The two minutes of tolerance cover the
    // time between preparing the data and reading the report.
    EXPECT_NEAR(busy["eet_oldest_unconfirmed_age_seconds"].get<double>(), 7200, 120);
    EXPECT_TRUE(busy["eet_waits_too_long"].get<bool>());
    EXPECT_TRUE(busy["uploads_wait_too_long"].get<bool>());
    EXPECT_GT(busy["database_bytes"].get<long long>(), 0);
    EXPECT_TRUE(busy["last_backup"].is_null());
    EXPECT_EQ(idle["pending_uploads"]["orders"], 0);
    EXPECT_EQ(idle["eet_unconfirmed"], 0);
    EXPECT_FALSE(idle["eet_waits_too_long"].get<bool>());

    // Without this flag the loop would pass on an empty list. The terminal is looked up by
    // address, so other entries do no harm.
    bool seen = false;
    for (const auto& t : j["terminals"])
        if (t["address"] == "192.168.1.20") {
            seen = true;
            EXPECT_EQ(t["channel"], "websocket");
            EXPECT_EQ(t["restaurant"], hash);
            EXPECT_FALSE(t["last_request"].is_null());
        }
    EXPECT_TRUE(seen);
    ASSERT_EQ(j["printers"].size(), 1u);
    EXPECT_EQ(j["printers"][0]["queue"], "zebra");
    EXPECT_EQ(j["printers"][0]["state"], "stopped");
    EXPECT_FALSE(j["printers"][0]["ready"].get<bool>());

    // The alert limit is a setting.
    SetLocalSeting(SetingAlertMinutes, 180);
    // The server is not restarted, so the new limit has to count from the next request. 180
    // minutes are 10800 s, more than the 7200 s the sale has waited, so nothing is late any more.
    const nlohmann::json later = nlohmann::json::parse(HttpGet(Port, "/status.json", status));
    for (const auto& r : later["restaurants"])
        EXPECT_FALSE(r["eet_waits_too_long"].get<bool>());
}

// The figures read by the Prometheus project's own parser of the text format.
TEST_F(StatusEndpoint, MetricsParseAndEqualTheDatabaseCounts) {
    int python = 0;
    // Only the exit status counts. It is also nonzero when python3 itself is missing, so both
    // cases skip the test.
    RunCommand("/usr/bin/python3 -c 'import prometheus_client' 2>&1", python);
    if (python != 0)
        GTEST_SKIP() << "python3-prometheus-client is not installed (scripts/deps.sh installs it)";
    const std::string hash = NewHash();
    MakeRestaurant(hash);
    ASSERT_TRUE(Server.Start());
    int status = 0;
    const std::string metrics = HttpGet(Port, "/metrics", status);
    ASSERT_EQ(status, 200);
    const std::string file = Root.File("metrics.txt");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // Python opens it. The script below is written the same way.
    std::ofstream(file) << metrics;

    // One line per sample: name, labels as JSON, value.
    const std::string parser = R"(
import json, sys
from prometheus_client.parser import text_string_to_metric_families
for family in text_string_to_metric_families(open(sys.argv[1]).read()):
    for s in family.samples:
        print(s.name + "\t" + json.dumps(s.labels, sort_keys=True) + "\t" + repr(s.value))
)";
    std::ofstream(Root.File("parse.py")) << parser;
    const std::string parsed = RunCommand("/usr/bin/python3 " + Root.File("parse.py") + " " + file, python);
    // Text the parser rejects raises an exception, which ends the script with a nonzero status.
    ASSERT_EQ(python, 0) << parsed;
    std::map<std::string, double> samples;
    std::istringstream lines(parsed);
    for (std::string line; std::getline(lines, line);) {
        const size_t a = line.find('\t'), b = line.rfind('\t');
        // The key is everything before the last tab, name and labels together:
        // "quelmar_online\t{}\t0.0" is stored as "quelmar_online\t{}" with 0. A tab inside a label
        // can't mislead this, since json.dumps escapes it.
        samples[line.substr(0, b)] = std::stod(line.substr(b + 1));
        (void)a;
    }
    // A missing sample is reported with the whole text and answered as -1, which no check below
    // accepts, so the test goes on and shows the other figures too.
    auto sample = [&](const std::string& aName, const std::string& aLabels) {
        auto it = samples.find(aName + "\t" + aLabels);
        EXPECT_NE(it, samples.end()) << aName << " " << aLabels << "\n" << metrics;
        return it == samples.end() ? -1.0 : it->second;
    };
    // Labels are compared as text, so they must be spelled as json.dumps writes them: a space
    // after each colon and comma, and keys sorted, "kind" before "restaurant".
    const std::string r = "\"restaurant\": \"" + hash + "\"";
    const std::pair<const char*, double> kinds[] = {
        {"orders", 3}, {"closures", 2}, {"storno_rows", 4}, {"timeline_rows", 5}, {"stock_movements", 6}};
    for (const auto& [kind, count] : kinds)
        EXPECT_EQ(sample("quelmar_pending_uploads", "{\"kind\": \"" + std::string(kind) + "\", " + r + "}"),
                  count)
            << kind;
    EXPECT_EQ(sample("quelmar_eet_unconfirmed_sales", "{" + r + "}"), 1);
    EXPECT_NEAR(sample("quelmar_eet_oldest_unconfirmed_age_seconds", "{" + r + "}"), 7200, 120);
    EXPECT_EQ(sample("quelmar_database_readable", "{" + r + "}"), 1);
    // A restaurant without a backup reads 0 here, where the JSON has null, because a sample needs
    // a number.
    EXPECT_EQ(sample("quelmar_last_backup_timestamp_seconds", "{" + r + "}"), 0);
    EXPECT_GT(sample("quelmar_database_bytes", "{" + r + "}"), 0);
    EXPECT_EQ(sample("quelmar_online", "{}"), 0);
    EXPECT_EQ(sample("quelmar_build_info", "{\"version\": \"" QUELMAR_VERSION "\"}"), 1);
}

// The page as a phone shows it, in headless Chromium: the figures it must show, the restaurant
// with a sale EET has not confirmed for too long in red, the stopped printer.
TEST_F(StatusEndpoint, PageInARealBrowser) {
    std::string chromium;
    // When both exist, the later candidate is used.
    for (const char* candidate : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (fs::exists(candidate)) chromium = candidate;
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (scripts/deps.sh installs it)";
    ASSERT_TRUE(Cups) << TCupsTestServer::Reason();
    const std::string hash = NewHash();
    MakeRestaurant(hash);
    ASSERT_TRUE(Cups->SetQueueEnabled("zebra", false));
    ASSERT_TRUE(Server.Start());

    // A profile of its own in the test's folder keeps the run apart from the user's browser and
    // from earlier runs.
    const std::string profile = Root.File("chromium-profile");
    const std::string flags = " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
                              " --disable-background-networking --disable-component-update --disable-sync"
                              " --user-data-dir=" +
                              profile + " --window-size=412,1100";
    const std::string url = "http://127.0.0.1:" + std::to_string(Port) + "/";
    int status = 0;
    // Chromium prints the page as it stands after loading, so the checks see what the browser made
    // of the HTML. Its own messages go to stderr and are dropped.
    const std::string dom = RunCommand(chromium + flags + " --dump-dom " + url + " 2>/dev/null", status);
    ASSERT_EQ(status, 0);
    // Class and id are matched in one piece, which ties the red card to this very restaurant.
    EXPECT_NE(dom.find("<div class=\"card bad\" id=\"restaurant-" + hash), std::string::npos) << dom;
    EXPECT_NE(dom.find("<tr class=\"bad\"><td>EET unconfirmed sales</td><td class=\"n\">1 (oldest 2 h)"),
              std::string::npos)
        << dom;
    // The match starts at the cell, not the row, so it leaves open whether this row is red.
    EXPECT_NE(dom.find("<td>Orders for the cloud</td><td class=\"n\">3 (oldest 2 h)"), std::string::npos);
    EXPECT_NE(dom.find("<td>Closures for the cloud</td><td class=\"n\">2</td>"), std::string::npos);
    EXPECT_NE(dom.find("<td>Storno rows</td><td class=\"n\">4</td>"), std::string::npos);
    EXPECT_NE(dom.find("<td>Timeline rows</td><td class=\"n\">5</td>"), std::string::npos);
    EXPECT_NE(dom.find("<td>Stock movements</td><td class=\"n\">6</td>"), std::string::npos);
    EXPECT_NE(dom.find("<tr class=\"bad\"><td>Printer zebra</td><td class=\"n\">stopped</td>"),
              std::string::npos);
    EXPECT_NE(dom.find("<meta http-equiv=\"refresh\""), std::string::npos);

    const std::string shot = Root.File("status.png");
    RunCommand(chromium + flags + " --screenshot=" + shot + " " + url + " 2>/dev/null", status);
    ASSERT_EQ(status, 0);
    // A missing file makes file_size throw, which fails the test as well; the limit only rules out
    // an empty or broken picture.
    ASSERT_GT(fs::file_size(shot), 1000u);
    // Kept for a look: QUELMAR_SCREENSHOT_DIR names where.
    if (const char* keep = std::getenv("QUELMAR_SCREENSHOT_DIR"))
        fs::copy_file(shot, fs::path(keep) / "status-page.png", fs::copy_options::overwrite_existing);
}

// Checks the rule alone, without a server. Loopback is allowed even when a token is set and none
// is presented. Any other peer needs a configured token and exactly that token: an empty setting
// admits nobody, and neither a wrong last character nor a mere beginning is enough.
TEST(StatusAccess, OtherMachinesNeedTheToken) {
    struct TCase {
        const char* Peer;
        const char* Token;
        const char* Presented;
        bool Allowed;
    } cases[] = {
        {"127.0.0.1", "", "", true},
        {"::1", "", "", true},
        {"127.0.0.1", "s3cret-token", "", true},
        {"192.168.1.7", "", "", false},
        {"192.168.1.7", "", "anything", false},
        {"192.168.1.7", "s3cret-token", "", false},
        {"192.168.1.7", "s3cret-token", "s3cret-tokex", false},
        {"192.168.1.7", "s3cret-token", "s3cret-token", true},
        {"::ffff:192.168.1.7", "s3cret-token", "s3cret", false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(StatusAccessAllowed(c.Peer, c.Token, c.Presented), c.Allowed)
            << c.Peer << " " << c.Token << " " << c.Presented;
}

TEST_F(StatusEndpoint, OtherAddressesOnlyWithATokenWhichIsMasked) {
    // Without a token the endpoint stays on loopback.
    SetLocalSeting(SetingStatusAddress, std::string("0.0.0.0"));
    ASSERT_TRUE(Server.Start());
    EXPECT_EQ(Server.Address(), "127.0.0.1");
    int status = 0;
    HttpGet(Port, "/status.json", status);
    EXPECT_EQ(status, 200);
    // The port setting stays the same, so Stop must free the port for the second Start.
    Server.Stop();

    // With one it listens where it is told; the token never reaches a log.
    const std::string token = "tok-" + std::to_string(::getpid()) + "-operations";
    SetLocalSeting(SetingStatusToken, token);
    ASSERT_TRUE(Server.Start());
    EXPECT_EQ(Server.Address(), "0.0.0.0");
    // MaskSecrets is given only the text, so it has to recognise the token by itself. What it puts
    // in its place is left open.
    EXPECT_EQ(MaskSecrets("token " + token).find(token), std::string::npos);
    HttpGet(Port, "/metrics", status);
    EXPECT_EQ(status, 200); // from loopback
}
