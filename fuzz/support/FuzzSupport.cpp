/*
 * Builds the private surroundings the fuzz targets run in and puts them back between inputs.
 * PrepareFuzzFolder has to run first, because the settings, the data folder and the snapshot all
 * live under WorkFolder. SeedRestaurant then fills the demo database from recorded answers and
 * SnapshotRestaurant copies the closed file aside. RestoreRestaurant brings that copy back and
 * notes in Restored how the data folder then looks, which RestoreRestaurantIfChanged compares with
 * a fresh look.
 */
#include "support/FuzzSupport.h"

#include "cloud/CatalogueParsers.h"
#include "cloud/PingParsers.h"
#include "store/ClientsClasses.h"
#include "store/ConnectionPool.h"
#include "store/DBClasses.h"
#include "store/RestaurantScope.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Empty until PrepareFuzzFolder has made the folder; its guard against a second call and the
// removal at exit both test for that.
std::string WorkFolder;

std::string DataFolder() { return WorkFolder + "/data"; }
std::string DemoFile() { return DataFolder() + "/" + FuzzHash + ".db"; }

// What the data folder looked like right after the last restore. The databases are written
// through a write-ahead log, so every file of the folder counts.
struct TFolderState {
    size_t Files = 0;
    uintmax_t Size = 0;
    fs::file_time_type Written;
    bool operator==(const TFolderState&) const = default;
};
// Starts as the zero state, which a seeded folder cannot equal because it holds at least one file,
// so the first RestoreRestaurantIfChanged after seeding does restore.
TFolderState Restored;

TFolderState FolderState() {
    TFolderState state;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(DataFolder(), ec)) {
        ++state.Files;
        state.Size += entry.file_size(ec);
        state.Written = std::max(state.Written, entry.last_write_time(ec));
    }
    return state;
}

// Lies beside the data folder, not in it: RestoreRestaurant empties that folder, and FolderState
// must not count the snapshot.
std::string SnapshotFile() { return WorkFolder + "/snapshot.db"; }

// A loopback port nobody listens on: bound once by us and released.
int ClosedPort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port is still 0 at the bind, which lets the system pick a free one; getsockname then
    // writes the chosen port into the same address.
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("no loopback port");
    int port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

void RemoveWorkFolder() {
    std::error_code ec;
    // An error code instead of an exception, since one that leaves an exit handler would terminate
    // the process.
    if (!WorkFolder.empty()) fs::remove_all(WorkFolder, ec);
}

// Does not return, so callers need no error path after it.
void Fail(const std::string& aWhat) {
    std::fprintf(stderr, "fuzz set-up failed: %s\n", aWhat.c_str());
    std::abort();
}

}  // namespace

std::string FuzzSourceFile(const std::string& aRelative) { return std::string(QUELMAR_FUZZ_DIR) + "/" + aRelative; }

// Gives the bytes exactly as stored: binary mode changes no line ends and the buffer iterators
// skip no white space. An empty file gives an empty string, an unreadable one ends the process.
std::string ReadWholeFile(const std::string& aPath) {
    std::ifstream in(aPath, std::ios::binary);
    if (!in) Fail("cannot read " + aPath);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void PrepareFuzzFolder() {
    if (!WorkFolder.empty()) return;
    char pattern[] = "/tmp/quelmar-fuzz-XXXXXX";
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array; WorkFolder is
    // set only once the folder exists.
    if (!::mkdtemp(pattern)) Fail("mkdtemp");
    WorkFolder = pattern;
    // Registered after WorkFolder was constructed, so the handler runs before that string is
    // destroyed.
    std::atexit(RemoveWorkFolder);
    fs::create_directories(DataFolder());
    ::setenv("HOME", WorkFolder.c_str(), 1);
    ::unsetenv("HOMEPATH");
    ::unsetenv("PROGRAMDATA");
    ::setenv("QUELMAR_INI", (WorkFolder + "/Quelmar.ini").c_str(), 1);
    ::setenv("QUELMAR_REGISTRY", (WorkFolder + "/registry.ini").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The ticket layouts, as an installation has them in the current folder (without them a print
    // job waits seconds before it gives up).
    for (const char* layout : {"BonTicket.fr3", "BonTicketBar.fr3"})
        fs::copy_file(std::string(QUELMAR_FUZZ_DIR) + "/../layouts/" + layout, layout,
                      fs::copy_options::skip_existing);

    const std::string closed = "127.0.0.1:" + std::to_string(ClosedPort());
    const std::string api = "http://" + closed + "/api/v1";
    const std::string eet = "https://" + closed + "/eet/services/EETServiceSOAP/v3";
    // The stream is flushed and closed when the function returns, so the settings are complete
    // only then.
    std::ofstream ini(WorkFolder + "/Quelmar.ini");
    ini << "[Seting]\n"
        << "AppDir=" << DataFolder() << "\n"
        << "api_host=API_URL\nAPI_URL=" << api << "\nAPI_BETA_URL=" << api << "\nAPI_DEV_URL=" << api << "\n"
        << "EET_URL=" << eet << "\nEET_PG_URL=" << eet << "\n"
        << "SendOpenedTablesToApi=0\nKitchenProduction=0\nOtherProductsPrintBons=0\n";
}

void SeedRestaurant() {
    // Held to the end of the function, so that every Save below runs inside this restaurant's
    // scope.
    TRestaurantScope scope(FuzzHash);
    TProcessorCheckToken login(ReadWholeFile(FuzzSourceFile("corpus/CloudAnswerFuzz/login.json")));
    if (!login.Execute() || !login.Status) Fail("login answer");
    // The snapshot is copied from the file named after FuzzHash, so the recorded login must belong
    // to that restaurant.
    if (login.GetRestaurant().Hash != FuzzHash) Fail("the login answer names another restaurant");

    TClient client;
    client.Assign(TJson{{"api_login", "demo"},
                        {"api_app_key", "demo-app-key"},
                        {"device_id", "BAR-01"},
                        {"application_type", "BAR"},
                        {"app_ver", "1.0"}});
    client.Restaurant().Assign(login.GetRestaurant());
    if (!client.Save()) Fail("terminal");

    // The login answer is read a second time, now for the currencies it carries beside the
    // restaurant.
    TProcessorQuelmarCurrencies currencies(ReadWholeFile(FuzzSourceFile("corpus/CloudAnswerFuzz/login.json")));
    TProcessorQuelmarUsers users(ReadWholeFile(FuzzSourceFile("corpus/CloudAnswerFuzz/users.json")));
    TProcessorQuelmarCategories categories(ReadWholeFile(FuzzSourceFile("corpus/CloudAnswerFuzz/categories.json")));
    TProcessorQuelmarProducts products(ReadWholeFile(FuzzSourceFile("corpus/CloudAnswerFuzz/products.json")));
    // All four answers are processed before the first catalogue record is saved; the chain stops
    // at the first that fails.
    if (!currencies.Execute() || !users.Execute() || !categories.Execute() || !products.Execute())
        Fail("catalogue answers");
    for (auto& currency : currencies.Records) currency->Save();
    for (auto& user : users.Records) user->Save();
    // The records are moved into the list, so categories.Records must not be used after this; the
    // same goes for the products below.
    TListCategories{std::move(categories.Records)}.Save();
    TListProducts{std::move(products.Records)}.Save();
}

void SnapshotRestaurant() {
    // Closed first, so the file alone holds the data.
    CloseAllConnections();
    fs::copy_file(DemoFile(), SnapshotFile(), fs::copy_options::overwrite_existing);
}

void RestoreRestaurant() {
    // Connections go before the files: on a POSIX system an open handle would keep working on the
    // deleted database.
    CloseAllConnections();
    std::error_code ec;
    // Clears the side files too, as a write-ahead log left by the last input must not meet the
    // restored database.
    for (const auto& entry : fs::directory_iterator(DataFolder(), ec)) fs::remove_all(entry.path(), ec);
    fs::copy_file(SnapshotFile(), DemoFile(), fs::copy_options::overwrite_existing);
    {
        // Opened again (and kept open by the pool), as the inputs find it.
        TRestaurantScope scope(FuzzHash);
        GetConnection();
    }
    // Taken after the reopening, since opening the database may itself add or touch files; an
    // earlier look could make every later comparison differ.
    Restored = FolderState();
}

void RestoreRestaurantIfChanged() {
    if (FolderState() == Restored) return;
    RestoreRestaurant();
}

void TrimLogs() {
    static unsigned calls = 0;
    // Acts on calls 1000, 2000 and so on; the calls between them only count.
    if (++calls % 1000 != 0) return;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::current_path(), ec)) {
        const std::string name = entry.path().filename().string();
        // rfind from position 0 tests for a prefix, so "Quelmar_bar.log" matches and "Quelmar.ini"
        // does not. Files are emptied rather than deleted, so a writer that has one open keeps its
        // file.
        if (name == "error.log" || (name.rfind("Quelmar_", 0) == 0 && entry.path().extension() == ".log"))
            fs::resize_file(entry.path(), 0, ec);
    }
}
