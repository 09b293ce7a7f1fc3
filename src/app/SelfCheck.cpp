/*
 * Runs the self-test and turns its findings into one flat list of TCheckLine values. RunSelfCheck
 * calls the check functions in a fixed order; each answers one line or a vector of lines, which
 * Append moves onto the list, and no check reads another's result. A problem found becomes a
 * warning or failure line with an instruction, and the run goes on to the next check.
 * PrintSelfCheck then prints the list and counts its levels; failures decide the exit code,
 * warnings do not.
 */
#include "app/SelfCheck.h"

#include "base/Paths.h"
#include "base/Settings.h"
#include "cloud/ApiBase.h"
#include "cloud/ApiConsts.h"
#include "cloud/HttpClient.h"
#include "cloud/PingParsers.h"
#include "eet/CertificateStore.h"
#include "eet/EETSigner.h"
#include "eet/TrustedAuthorities.h"
#include "net/StatusReport.h"
#include "net/StatusServer.h"
#include "store/DataFolder.h"
#include "store/DBClasses.h"
#include "store/RestaurantFigures.h"
#include "store/SchemaCheck.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QHostAddress>
#include <QString>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TCheckLine Ok(std::string aText) {
    return {TCheckLevel::Ok, std::move(aText), ""};
}
TCheckLine Warning(std::string aText, std::string aToDo) {
    return {TCheckLevel::Warning, std::move(aText), std::move(aToDo)};
}
TCheckLine Failure(std::string aText, std::string aToDo) {
    return {TCheckLevel::Failure, std::move(aText), std::move(aToDo)};
}

// The cast drops the fraction: 29.9 gives "29 days" and 0.5 gives "0 days".
std::string Days(double aDays) {
    return std::to_string(static_cast<long long>(aDays)) + " days";
}

// --- the settings file ---

struct TIntegerKey {
    const char* Name;
    // Both bounds are themselves accepted: CheckSettings reports a value below Min or above Max.
    long long Min, Max;
};

// Among the ports, the status port alone may be 0; StatusEndpointAnswers then asks nothing.
const TIntegerKey IntegerKeys[] = {
    {"Port", 1, 65535},
    {"WebSocketPort", 1, 65535},
    {"BroadcastPort", 1, 65535},
    {SetingStatusPort, 0, 65535},
    {"MaxTimeInOfflineMode", 0, 10000000},
    {"MaxTimeToSynchronize", 1, 1439},
    {"SendOpenedTablesToApiInterval", 1, 10},
    {"PrintTicketWidth", 50, 150},
    {"PrintTicketMargin", 0, 30},
    {"PrintFontSize", -5, 5},
    {"BackupDays", 1, 100000},
    {SetingAlertMinutes, 1, 100000},
    {"BonNumber", 0, 998},
};
const char* const BooleanKeys[] = {
    "SendOpenedTablesToApi",  "SendTakeAwayEET",          "KitchenProduction", "ForceBonPrint",
    "OtherProductsPrintBons", "GroupProductsInPrintBons", "BonCounter"};
const char* const AddressKeys[] = {"ListenAddress", SetingStatusAddress};
const char* const UrlKeys[] = {"API_URL", "API_BETA_URL", "API_DEV_URL", "EET_URL", "EET_PG_URL"};
const char* const FileKeys[] = {"ApiCAFile", "EET_TLS_CA_FILE"};

// True when the whole text is one number. std::stoll stops at the first character it cannot use,
// so "80x" yields 80 with used 2 against a size of 3 and is refused; empty text and numbers too
// large for long long throw and are refused too. aValue may have been written even when the answer
// is false, so use it after true.
bool IsInteger(const std::string& aText, long long& aValue) {
    try {
        size_t used = 0;
        aValue = std::stoll(aText, &used);
        return used == aText.size();
    } catch (const std::exception&) {
        return false;
    }
}

// A missing or unreadable file ends the check with one line. Otherwise the wrong values of all
// keys are collected first, so that one run shows everything to correct, each as its own failure
// line. A key with empty text is skipped.
std::vector<TCheckLine> CheckSettings() {
    const std::string file = LocalSettingsFile();
    std::error_code ec;
    if (!fs::exists(file, ec))
        return {Warning("settings: " + file + " does not exist; every setting has its default",
                        "copy /usr/share/quelmar/Quelmar.ini there, or set QUELMAR_INI")};
    // An existing file may still deny access, so it is opened for reading here; the stream closes
    // again with the if statement.
    if (std::ifstream in(file); !in)
        return {
            Failure("settings: " + file + " cannot be read", "give the user running the server read access")};

    std::vector<std::string> bad;
    for (const TIntegerKey& key : IntegerKeys) {
        const std::string text = GetLocalSeting(key.Name, std::string());
        long long value = 0;
        if (text.empty()) continue;
        // IsInteger comes first because it sets the value that the range tests read. "Port=70000"
        // is reported as "Port=70000 (a whole number 1..65535)".
        if (!IsInteger(text, value) || value < key.Min || value > key.Max)
            bad.push_back(std::string(key.Name) + "=" + text + " (a whole number " + std::to_string(key.Min) +
                          ".." + std::to_string(key.Max) + ")");
    }
    for (const char* key : BooleanKeys) {
        const std::string text = GetLocalSeting(key, std::string());
        long long value = 0;
        if (!text.empty() && !IsInteger(text, value))
            bad.push_back(std::string(key) + "=" + text + " (1 or 0)");
    }
    for (const char* key : AddressKeys) {
        const std::string text = GetLocalSeting(key, std::string());
        // QHostAddress parses numeric addresses and stays null for other text, so a host name such
        // as "localhost" is reported.
        if (!text.empty() && QHostAddress(QString::fromStdString(text)).isNull())
            bad.push_back(std::string(key) + "=" + text + " (an IP address)");
    }
    for (const char* key : UrlKeys) {
        const std::string text = GetLocalSeting(key, std::string());
        if (!text.empty() && text.rfind("http://", 0) != 0 && text.rfind("https://", 0) != 0)
            bad.push_back(std::string(key) + "=" + text + " (an http:// or https:// address)");
    }
    for (const char* key : FileKeys) {
        const std::string text = GetLocalSeting(key, std::string());
        // With ec a path that cannot be examined gives false instead of an exception, and a folder
        // is reported like a missing file.
        if (!text.empty() && !fs::is_regular_file(text, ec))
            bad.push_back(std::string(key) + "=" + text + " (no such file)");
    }
    const std::string host = GetLocalSeting("api_host", std::string());
    // api_host holds the name of one of the URL keys, not an address; an address written here is
    // reported.
    if (!host.empty() && host != "API_URL" && host != "API_BETA_URL" && host != "API_DEV_URL")
        bad.push_back("api_host=" + host + " (API_URL, API_BETA_URL or API_DEV_URL)");
    if (bad.empty()) return {Ok("settings: " + file + " is readable and every value is valid")};
    std::vector<TCheckLine> lines;
    for (const std::string& entry : bad)
        lines.push_back(Failure("settings: invalid value " + entry, "correct it in " + file));
    return lines;
}

// --- the data folder ---

TCheckLine CheckDataFolder() {
    const std::string folder = GetDataFolder();
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return Failure("data folder " + folder + " does not exist",
                       "create it for the user running the server, or set AppDir");
    // Write access is tried out with a real file instead of being read from permission bits. The
    // process id in the name keeps two checks running at once from sharing a probe.
    const std::string probe = (fs::path(folder) / (".quelmar-check-" + std::to_string(::getpid()))).string();
    {
        std::ofstream out(probe);
        if (!out || !(out << "check")) {
            return Failure("data folder " + folder + " is not writable",
                           "give the user running the server write access to it");
        }
    }
    // The inner block has closed the stream, so the probe is removed before the free space is
    // measured.
    fs::remove(probe, ec);
    const fs::space_info space = fs::space(folder, ec);
    // The folder has already proved writable, so an unknown amount of free space is left out and
    // not counted against it.
    if (ec) return Ok("data folder " + folder + " is writable");
    // available is what an unprivileged process may use, which can be less than the free space of
    // the disk.
    const double freeMiB = static_cast<double>(space.available) / (1024.0 * 1024.0);
    // A reported capacity of 0 would divide by zero; 100 % then leaves the decision to the MiB
    // limits.
    const double share =
        space.capacity ? 100.0 * static_cast<double>(space.available) / static_cast<double>(space.capacity)
                       : 100.0;
    const std::string text = "data folder " + folder + " is writable, " +
                             std::to_string(static_cast<long long>(freeMiB)) + " MiB free (" +
                             std::to_string(static_cast<int>(share)) + " %)";
    // The absolute limit comes first: 150 MiB free is a failure whatever the share. 2048 MiB free
    // of 102400 MiB passes both MiB limits but is 2 %, so it gets the warning.
    if (freeMiB < 200) return Failure(text, "free disk space: the databases and their copies need room");
    if (freeMiB < 1024 || share < 5) return Warning(text, "free disk space soon");
    return Ok(text);
}

// --- the restaurant databases ---

std::vector<TCheckLine> CheckDatabases() {
    std::vector<TCheckLine> lines;
    const std::vector<std::string> files = RestaurantDatabaseFiles();
    if (files.empty()) return {Ok("restaurant databases: none yet (made at the first terminal request)")};
    for (const std::string& file : files) {
        const std::string name = "database " + fs::path(file).filename().string();
        // The try block stands inside the loop, so a file that raises an error gets its own
        // failure line and the remaining files are still checked.
        try {
            SQLite::Database db(file, SQLite::OPEN_READONLY);
            // A running server may hold a lock on the file; SQLite retries for up to 5 seconds
            // before it raises a busy error, which the catch below would report.
            db.setBusyTimeout(5000);
            // quick_check answers a single row "ok" for a sound file, otherwise rows that describe
            // problems. The first row is enough for the report.
            SQLite::Statement quick(db, "PRAGMA quick_check");
            std::string result = quick.executeStep() ? quick.getColumn(0).getString() : "no answer";
            if (result != "ok") {
                lines.push_back(Failure(name + " fails its integrity check: " + result,
                                        "stop the server and restore the newest good copy from backups/"));
                continue;
            }
            // Reached for files that passed the integrity check; a damaged one has already left
            // the loop body. An older schema is a warning, not a failure.
            const std::vector<std::string> missing = MissingSchemaParts(db);
            if (!missing.empty()) {
                std::string list;
                for (const std::string& part : missing)
                    list += (list.empty() ? "" : ", ") + part;
                lines.push_back(
                    Warning(name + " passes its integrity check; its schema is older (lacks " + list + ")",
                            "the server brings it up to date at its next use of the database"));
                continue;
            }
            lines.push_back(Ok(name + " passes its integrity check; its schema is current"));
        } catch (const std::exception& e) {
            // SQLite reads a file's content at the first statement, not on opening, so a file that
            // is no database also ends here, from the integrity check.
            lines.push_back(
                Failure(name + " cannot be opened: " + e.what(),
                        "give the user running the server access, or restore a copy from backups/"));
        }
    }
    return lines;
}

// --- the cloud ---

TCheckLine CheckCloud() {
    // Two failures are told apart because their remedies differ: no completed exchange points to
    // the network, while a completed one with the wrong content points to the configured address.
    const std::string url = ApiBaseUrl() + "/ping";
    THttpRequest request;
    request.Url = url;
    request.UserAgent = ApiUserAgent;
    request.ConnectTimeoutMs = ApiReadTimeoutMs;
    request.ReadTimeoutMs = ApiReadTimeoutMs;
    request.TotalTimeoutMs = 2 * ApiReadTimeoutMs;
    request.CAFile = GetLocalSeting("ApiCAFile", std::string());
    const THttpResult answer = HttpExchange(request);
    if (!answer.Completed)
        return Failure("cloud " + url + " does not answer: " + answer.Error,
                       "check the network, the firewall (outgoing HTTPS) and api_host / API_URL");
    // The body decides: a parser that raises and a parser whose Status is false both fall through
    // to the same failure below.
    try {
        TProcessorCheckPing parser(answer.Body);
        parser.Execute();
        if (parser.Status) return Ok("cloud " + url + " answers its ping");
    } catch (const std::exception&) {
    }
    return Failure("cloud " + url + " answers, but not as the Quelmar API does",
                   "check api_host and the address it names (API_URL, API_BETA_URL, API_DEV_URL)");
}

// --- EET ---

TCheckLine CheckTrustStore() {
    // Completeness is tested before expiry: an incomplete store is a failure, while a complete one
    // with expired authorities is a warning that names them.
    const TTrustStore store = InspectTrustedAuthorities();
    if (!store.Complete())
        return Failure("trusted EET authorities " + store.Problem() + ": sales are not registered with EET",
                       "install the package's copies in " + InstalledTrustedAuthoritiesFolder() +
                           ", or put all three DER files in " + JoinPath(CurrentFolder(), "certs"));
    const std::string expired = store.ExpiredNames();
    if (!expired.empty())
        return Warning("trusted EET authorities in " + store.Folder + " are present; expired: " + expired,
                       "replace them with the authorities I.CA issues now");
    return Ok("trusted EET authorities in " + store.Folder + " are present and valid");
}

std::vector<TCheckLine> CheckRestaurantCertificates() {
    std::vector<TCheckLine> lines;
    const fs::path certs = fs::path(GetDataFolder()) / "certs";
    std::error_code ec;
    // The error code keeps a missing certs folder from throwing: the loop body then never runs and
    // the "none downloaded yet" line is given. A failed increment ends the loop the same way.
    for (fs::directory_iterator it(certs, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_directory(ec)) continue;
        // The slash is needed because the certificate's file name is appended to folder by plain
        // concatenation.
        const std::string folder = it->path().string() + "/";
        const std::string name = "EET certificate " + it->path().filename().string();
        if (!CertificateFilesExist(folder)) {
            lines.push_back(
                Warning(name + ": certificate.p12 or password.txt is missing",
                        "the server downloads it again at the next terminal request; check the cloud"));
            continue;
        }
        try {
            TEETSigner signer;
            signer.LoadPFXCertFromFile(folder + CertificateFileName, ReadCertificatePassword(folder));
            signer.SetActive(true);
            // Inside the try block this end is the certificate's last day and hides the loop's end
            // iterator.
            const TDateTime end = signer.PrivKeyInfo().notValidAfter;
            // TDateTime differences count days. With the limit of 30, a left of -0.1 is expired,
            // 29.9 warns with "29 days" and exactly 30 is ok.
            const double left = end - Now();
            const std::string text =
                name + " (" + signer.PrivKeyInfo().Subject + ") opens; valid until " + DateTimeToISOStr(end);
            if (left < 0)
                lines.push_back(Failure(text + ": expired",
                                        "have the restaurant's EET certificate renewed in the cloud"));
            else if (left < CertificateWarningDays)
                lines.push_back(Warning(text + ": expires in " + Days(left),
                                        "have the restaurant's EET certificate renewed in the cloud"));
            else
                lines.push_back(Ok(text));
        } catch (const std::exception& e) {
            lines.push_back(Failure(name + " cannot be opened: " + e.what(),
                                    "delete its folder; the server downloads it again from the cloud"));
        }
    }
    if (lines.empty()) lines.push_back(Ok("EET certificates: none downloaded yet"));
    return lines;
}

// --- printers, copies, the running server ---

std::vector<TCheckLine> CheckPrinters() {
    std::vector<TCheckLine> lines;
    // State is compared as text, so these words must match the ones PrinterStates produces; an
    // unmatched state of a queue that is not ready is reported as a scheduler problem. With no
    // printer states there is no line at all.
    for (const TPrinterState& p : PrinterStates()) {
        const std::string name = "printer queue " + p.Queue;
        if (p.Ready)
            lines.push_back(Ok(name + " exists and accepts jobs (" + p.State + ")"));
        else if (p.State == "missing")
            lines.push_back(Failure(name + " does not exist", "add it in CUPS (lpadmin -p " + p.Queue +
                                                                  " ...) or choose another queue "
                                                                  "(BonsPrinter, BonsOtherProductsPrinter)"));
        else if (p.State == "stopped")
            lines.push_back(Failure(name + " is stopped", "start it: cupsenable " + p.Queue));
        else if (p.State == "rejecting jobs")
            lines.push_back(Failure(name + " rejects jobs", "let it accept jobs: cupsaccept " + p.Queue));
        else
            lines.push_back(Failure(name + ": the print scheduler cannot be asked (" + p.Problem + ")",
                                    "start CUPS (systemctl start cups)"));
    }
    return lines;
}

std::vector<TCheckLine> CheckBackups() {
    std::vector<TCheckLine> lines;
    // Taken once, so that the ages of all restaurants' copies are measured from the same moment.
    const TDateTime now = Now();
    for (const TRestaurantFigures& r : ReadAllRestaurantFigures()) {
        const std::string name = "copies of " + r.Hash;
        if (!IsDateTimeSet(r.LastBackup)) {
            lines.push_back(
                Warning(name + ": none yet", "the running server copies each database once a day"));
            continue;
        }
        // A difference of 2.5 days becomes 60 hours and warns. The text drops the fraction but the
        // comparison does not: 48.5 hours reads "48 h ago" and still exceeds the limit of 48.
        const double hours = (now - r.LastBackup) * 24;
        const std::string text = name + ": the newest is from " + DateTimeToISOStr(r.LastBackup) + " (" +
                                 std::to_string(static_cast<long long>(hours)) + " h ago)";
        if (hours > BackupWarningHours)
            lines.push_back(
                Warning(text, "keep the server running; see error.log and the host log for failed copies"));
        else
            lines.push_back(Ok(text));
    }
    return lines;
}

// A server of another user (the service) holds no lock of ours, but answers on its status port.
bool StatusEndpointAnswers() {
    const int port = GetLocalSeting(SetingStatusPort, DefaultStatusPort);
    if (port <= 0 || port > 65535) return false;
    THttpRequest request;
    request.Url = "http://127.0.0.1:" + std::to_string(port) + "/status.json";
    // Short limits, as the request stays on this machine: a port that accepts but stays silent
    // delays the check by about 3 seconds at most.
    request.ConnectTimeoutMs = 1000;
    request.TotalTimeoutMs = 3000;
    const THttpResult answer = HttpExchange(request);
    // Looks for a key of the status report, so that another program answering on this port is not
    // taken for the server.
    return answer.Completed && answer.Body.find("\"uptime_seconds\"") != std::string::npos;
}

// The lock's answer is used first and the status port is asked when it says no. A server that is
// not running is a warning, so it does not by itself make the exit code 1.
TCheckLine CheckInstance(bool aOtherInstance) {
    if (aOtherInstance) return Ok("a server runs with these settings");
    if (StatusEndpointAnswers()) return Ok("a server answers on the status port");
    return Warning("no server runs with these settings",
                   "start it: systemctl start quelmar-server, or the tray application");
}

// aMore is taken by value, so a check's temporary result is moved in and its strings are moved on
// without copying.
void Append(std::vector<TCheckLine>& aLines, std::vector<TCheckLine> aMore) {
    for (TCheckLine& line : aMore)
        aLines.push_back(std::move(line));
}

} // namespace

// Returns after the last check, so the caller has nothing to print until the network waits of
// CheckCloud and CheckInstance are over.
std::vector<TCheckLine> RunSelfCheck(bool aOtherInstance) {
    std::vector<TCheckLine> lines;
    Append(lines, CheckSettings());
    lines.push_back(CheckDataFolder());
    Append(lines, CheckDatabases());
    lines.push_back(CheckCloud());
    lines.push_back(CheckTrustStore());
    Append(lines, CheckRestaurantCertificates());
    Append(lines, CheckPrinters());
    Append(lines, CheckBackups());
    lines.push_back(CheckInstance(aOtherInstance));
    return lines;
}

// The labels are padded to nine characters, so the texts start in the same column. Failure leaves
// the switch and is built by the last return, which gives the function a result on every path.
std::string CheckLineText(const TCheckLine& aLine) {
    switch (aLine.Level) {
    case TCheckLevel::Ok:
        return "ok       " + aLine.Text;
    case TCheckLevel::Warning:
        return "warning  " + aLine.Text + " -- " + aLine.ToDo;
    case TCheckLevel::Failure:
        break;
    }
    return "failure  " + aLine.Text + " -- " + aLine.ToDo;
}

int PrintSelfCheck(const std::vector<TCheckLine>& aLines, std::ostream& aOut) {
    int warnings = 0, failures = 0;
    for (const TCheckLine& line : aLines) {
        aOut << CheckLineText(line) << '\n';
        // Each comparison adds 1 or 0. Twelve lines with two warnings and no failure print "12
        // checks: 0 failed, 2 warnings" and answer 0.
        warnings += line.Level == TCheckLevel::Warning;
        failures += line.Level == TCheckLevel::Failure;
    }
    aOut << aLines.size() << " checks: " << failures << " failed, " << warnings << " warnings\n";
    return failures ? 1 : 0;
}
