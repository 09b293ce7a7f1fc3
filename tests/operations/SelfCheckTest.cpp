// "quelmar-server --check" run as an administrator runs it after a fresh installation: every
// problem is a line with what to do, and the exit code tells whether anything failed.
#include "OperationsFixture.h"

#include "app/SelfCheck.h"
#include "base/Settings.h"
#include "support/CupsTestServer.h"
#include "support/EETTestKit.h"
#include "support/ServerProcess.h"

#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

// The checked program runs as a process of its own, so a test hands it its situation through the
// settings file, the data folder and the printer scheduler. All of that has to be in place before
// RunCheck; the printed lines are matched afterwards.
class SelfCheck : public OperationsTest {
  protected:
    // Runs the server binary with --check in the test's folder; its output and exit code.
    std::string RunCheck(int& aExitCode) {
        // The cd matters because the program looks for certs/ in its current folder. popen passes
        // on standard output alone, so 2>&1 adds the error output to it.
        const std::string command = "cd '" + Root.Path() + "' && QUELMAR_INI='" + Root.File("Quelmar.ini") +
                                    "' '" + ServerBinary() + "' --check 2>&1";
        std::string out;
        FILE* pipe = ::popen(command.c_str(), "r");
        char buffer[4096];
        size_t n;
        while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        const int status = pipe ? ::pclose(pipe) : -1;
        // pclose gives a wait status, not the exit code. A program ended by a signal, or a pipe
        // that did not open, gives -1, which no exit code can equal.
        aExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return out;
    }

    // The restaurant's EET certificate, valid for aDays more.
    void PutCertificate(const std::string& aEETHash, long aDays) {
        TTestIdentity taxpayer = MakeSelfSigned("CZ1212121218", 2048);
        // The extra hour keeps the count of whole days steady while the test runs: with 9 the
        // certificate ends in 9 days and 1 hour, so a check made seconds later still says 9 days.
        X509_gmtime_adj(X509_getm_notAfter(taxpayer.Cert.get()), aDays * 24 * 3600 + 3600);
        // The new end date makes the old signature invalid, so the certificate is signed again
        // with its own key.
        X509_sign(taxpayer.Cert.get(), taxpayer.Key.get(), EVP_sha256());
        const std::string folder = DataFolder + "/certs/" + aEETHash;
        fs::create_directories(folder);
        WriteBinary(folder + "/certificate.p12", taxpayer.Pkcs12("heslo-42"));
        // The password file ends with a line break that is not part of the password. The
        // certificate opens only if the reader strips it.
        WriteBinary(folder + "/password.txt", "heslo-42\r\n");
    }

    // Both texts must be found in the same line, aStart at its beginning and aPart anywhere. What
    // varies from run to run, such as a date or the free space, can thus be left out between them.
    static bool HasLine(const std::string& aOutput, const std::string& aStart, const std::string& aPart) {
        std::istringstream lines(aOutput);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(aStart, 0) == 0 && line.find(aPart) != std::string::npos) return true;
        return false;
    }
};

} // namespace

TEST_F(SelfCheck, FreshInstallWithItsProblemsNamed) {
    TCupsTestServer* cups = TCupsTestServer::Get();
    ASSERT_TRUE(cups) << TCupsTestServer::Reason();
    // The scheduler is shared with other tests, so the queue is started again right after the run,
    // ahead of the checks.
    ASSERT_TRUE(cups->SetQueueEnabled("zebra", false));
    const int closedPort = FreePort();
    // The address is found in two steps: api_host names another setting, and that one holds the
    // URL.
    SetLocalSeting("api_host", std::string("API_DEV_URL"));
    SetLocalSeting("API_DEV_URL", "http://127.0.0.1:" + std::to_string(closedPort) + "/api/v1");
    // Nothing listens on this port, which leads to the warning that no server runs.
    SetLocalSeting("StatusPort", FreePort());
    PutCertificate("eet-expiring", 9);
    // No certs/ in the folder, and none installed beside this build's programs.

    int exitCode = 0;
    const std::string out = RunCheck(exitCode);
    cups->SetQueueEnabled("zebra", true);
    EXPECT_EQ(exitCode, 1) << out;
    EXPECT_TRUE(HasLine(out, "ok       settings: ", "is readable and every value is valid")) << out;
    EXPECT_TRUE(HasLine(out, "ok       data folder " + DataFolder + " is writable, ", " MiB free")) << out;
    EXPECT_TRUE(HasLine(out, "ok       restaurant databases: none yet", "")) << out;
    EXPECT_TRUE(HasLine(
        out, "failure  cloud http://127.0.0.1:" + std::to_string(closedPort) + "/api/v1/ping does not answer",
        "-- check the network"))
        << out;
    EXPECT_TRUE(
        HasLine(out, "failure  trusted EET authorities missing in ",
                "trusted_CA_pg.der, trusted_CA_prod.der, trusted_CA_prod_ROOT.der: sales are not registered "
                "with EET -- install the package's copies"))
        << out;
    EXPECT_TRUE(HasLine(out, "warning  EET certificate eet-expiring (CZ1212121218) opens; valid until ",
                        ": expires in 9 days -- have the restaurant's EET certificate renewed"))
        << out;
    EXPECT_TRUE(HasLine(out, "failure  printer queue zebra is stopped -- start it: cupsenable zebra", ""))
        << out;
    EXPECT_TRUE(HasLine(out, "warning  no server runs with these settings -- start it", "")) << out;
    // The three failures are the cloud, the missing authorities and the stopped queue. The
    // expiring certificate and the absent server are warnings and do not count as failed.
    EXPECT_TRUE(HasLine(out, "", " checks: 3 failed, ")) << out;
    // The password was read to open the certificate but must not show up in the output.
    EXPECT_EQ(out.find("heslo-42"), std::string::npos);
    // It writes nothing: no log, no error log, no database.
    for (const auto& entry : fs::directory_iterator(Root.Path()))
        EXPECT_TRUE(entry.path().filename() == "Quelmar.ini" || entry.path().filename() == "data")
            << entry.path();
}

TEST_F(SelfCheck, DatabasesSettingsAndTheAuthoritiesInTheCurrentFolder) {
    ASSERT_TRUE(TCupsTestServer::Get()) << TCupsTestServer::Reason();
    // The process id keeps the name apart from that of another run at the same time.
    const std::string hash = "selfcheck" + std::to_string(::getpid());
    MakeRestaurant(hash);
    SetLocalSeting("API_URL", "http://127.0.0.1:" + std::to_string(FreePort()) + "/api/v1");
    // A database of an earlier version lacks later columns; a broken file fails.
    WriteBinary(DataFolder + "/broken.db", std::string(8192, 'x'));
    // The setter stores the value without judging it. It is the check that compares 400 with the
    // range 50 to 150.
    SetLocalSeting("PrintTicketWidth", 400);
    SetLocalSeting("api_host", std::string("API_TEST"));
    fs::create_directories(Root.File("certs"));
    // These are the three files the test above expects to be reported missing. Here they lie in
    // the folder the program is started in.
    for (const char* name : {"trusted_CA_pg.der", "trusted_CA_prod.der", "trusted_CA_prod_ROOT.der"})
        fs::copy_file(fs::path(QUELMAR_SOURCE_DIR) / "certs" / name, Root.File(std::string("certs/") + name));

    int exitCode = 0;
    const std::string out = RunCheck(exitCode);
    fs::remove_all(Root.File("certs"));
    EXPECT_EQ(exitCode, 1);
    EXPECT_TRUE(HasLine(out, "failure  settings: invalid value PrintTicketWidth=400 (a whole number 50..150)",
                        "-- correct it in"))
        << out;
    EXPECT_TRUE(HasLine(out, "failure  settings: invalid value api_host=API_TEST", "")) << out;
    // MakeRestaurant has just created this database through the program's own code, so its schema
    // has to be the current one.
    EXPECT_TRUE(HasLine(
        out, "ok       database " + hash + ".db passes its integrity check; its schema is current", ""))
        << out;
    // 8192 equal letters hold no database header, so the file cannot be opened. The healthy
    // database beside it must still get its own line.
    EXPECT_TRUE(HasLine(out, "failure  database broken.db cannot be opened", "restore a copy from backups/"))
        << out;
    // The shipped authorities: present; the production authority expired in February 2026.
    EXPECT_TRUE(HasLine(out, "", "trusted EET authorities in " + Root.File("certs") + " are present")) << out;
    EXPECT_TRUE(HasLine(out, "warning  copies of " + hash + ": none yet", "")) << out;
}
