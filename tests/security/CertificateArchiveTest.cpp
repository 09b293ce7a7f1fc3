// A certificate archive whose entries would leave the certificate folder, fetched the way the
// server fetches it: a terminal registers over TCP with the real dispatcher, the cloud stand-in
// names a restaurant with EET and serves the crafted archive. The whole archive is refused,
// nothing lands outside the folder and the certificate file already there is kept.
#include "base/CodePage.h"
#include "base/HostLib.h"
#include "base/OnlineState.h"
#include "base/ServerLog.h"
#include "base/Settings.h"
#include "store/ConnectionPool.h"
#include "store/DBClasses.h"
#include "store/RestaurantClasses.h"
#include "store/RestaurantScope.h"
#include "store/TokensClasses.h"
#include "support/CloudStandIn.h"
#include "support/ServerUnderTest.h"
#include "support/TempFolder.h"
#include "support/Terminals.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The name goes into the archive as it stands, so it may climb out of a folder or be absolute.
struct TEntry {
    std::string Name;
    std::string Content; // for a link: its target
    bool IsLink = false;
};

// A ZIP archive holding the entries under the names given, as bytes.
std::string MakeZip(const std::vector<TEntry>& aEntries) {
    TTempFolder dir("quelmar-zip-");
    const std::string path = dir.File("a.zip");
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) throw std::runtime_error("zip_open failed");
    for (const TEntry& e : aEntries) {
        // The last argument 0 leaves the buffer with the caller. libzip reads it only in
        // zip_close, so aEntries must stay unchanged until then.
        zip_source_t* source = zip_source_buffer(zip, e.Content.data(), e.Content.size(), 0);
        // The overwrite flag replaces an entry of the same name, so each name occurs once in the
        // archive.
        zip_int64_t index = zip_file_add(zip, e.Name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) throw std::runtime_error("zip_file_add failed for " + e.Name);
        // With the Unix system set, the upper 16 bits of the attributes hold the file mode.
        // S_IFLNK there makes the entry a symbolic link whose content is its target.
        if (e.IsLink)
            zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
    // The archive is written to disk here, so the bytes can be read only after this call.
    if (zip_close(zip) != 0) throw std::runtime_error("zip_close failed");
    return ReadFileText(path);
}

// The entry names as stored in the archive.
std::vector<std::string> EntryNames(const std::string& aArchive) {
    TTempFolder dir("quelmar-zip-");
    WriteFileText(dir.File("a.zip"), aArchive);
    int error = 0;
    zip_t* zip = zip_open(dir.File("a.zip").c_str(), ZIP_RDONLY, &error);
    std::vector<std::string> names;
    // The raw flag returns the names without conversion. An archive that cannot be opened leaves
    // zip null and the list empty.
    for (zip_int64_t i = 0; zip && i < zip_get_num_entries(zip, 0); ++i)
        names.emplace_back(zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW));
    // Closes the archive without writing anything back.
    if (zip) zip_discard(zip);
    return names;
}

// Every file below aRoot, relative to it.
std::set<std::string> FilesBelow(const std::string& aRoot) {
    std::set<std::string> files;
    // A root that cannot be opened sets ec and gives the end iterator, so the result is an empty
    // set and not an exception.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(aRoot, ec); it != fs::recursive_directory_iterator();
         ++it)
        if (!it->is_directory()) files.insert(fs::relative(it->path(), aRoot).string());
    return files;
}

// The terminal's request and the cloud's login answer both name this restaurant, so they stay in
// agreement.
constexpr const char* RestaurantHash = "sec-cert";
// Also the name of the restaurant's folder below data/certs.
constexpr const char* EetHash = "eet-sec-1";

class CertificateArchiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Dir.MakeCurrent();
        ::setenv("QUELMAR_INI", Dir.File("Quelmar.ini").c_str(), 1);
        ::setenv("QUELMAR_REGISTRY", Dir.File("registry.ini").c_str(), 1);
        SetLocalSeting("api_host", "API_DEV_URL");
        SetLocalSeting("API_DEV_URL", Cloud.BaseUrl());
        SetLocalSeting("API_URL", Cloud.BaseUrl());
        SetLocalSeting("AppDir", Dir.File("data"));
        GetTokens().Clear();
        {
            // Empties the restaurant's record, so that no certificate data of an earlier test is
            // left in it. The scope ends with the block.
            TRestaurantScope scope(RestaurantHash);
            SetRestaurant(TDataRestaurant());
        }
        SetOnline(true);
        // The refusals are written to the host log while the log window is open.
        GetFormServerLog().SetVisible(true);
        Cloud.SetHandler([this](const TRecordedRequest& aRequest, httplib::Response& aResponse) {
            // Archive is read at the time of the request, so a test changes what is served by
            // assigning it before it registers.
            if (aRequest.Path.find("/eet/certificate/") != std::string::npos) {
                aResponse.set_content(Archive, "application/zip");
                return;
            }
            std::string data;
            // The login turns EET on and names its hash, which leads the registration to ask for
            // the certificate. Other calls get only the status and a token.
            if (aRequest.Method == "POST" && aRequest.Path == "/api/v1")
                data =
                    std::string(R"("data":{"restaurant":{"restaurant_hash":")") + RestaurantHash +
                    R"(","name":"U Brány","city":"Praha","street":"Dlouhá 1","phone":"1","www":"w","zip":"11000",)"
                    R"("default_currency_id":"1","eet_enabled":true,"eet_hash":")" +
                    EetHash + R"("},"currencies":[]},)";
            aResponse.set_content(R"({"status":true,)" + data +
                                      R"("new_token":{"token":"tok-sec","timeout":"2099-01-01 00:00:00"}})",
                                  "application/json");
        });
        // The server starts after the settings and the handler are in place, and the terminal
        // after it because it needs the port.
        Server = std::make_unique<TServerUnderTest>();
        Terminal = std::make_unique<TTcpTerminal>("127.0.0.2", Server->TcpPort);
    }
    void TearDown() override {
        // The terminal and the server go first, while the connections, the log and the settings
        // they use still exist.
        Terminal.reset();
        Server.reset();
        GetFormServerLog().SetVisible(false);
        GetFormServerLog().ClearPending();
        CloseAllConnections();
        TRestaurantScope scope(RestaurantHash);
        SetRestaurant(TDataRestaurant());
        ::unsetenv("QUELMAR_INI");
        ::unsetenv("QUELMAR_REGISTRY");
    }

    // The terminal registers; the registration fetches the certificate when it is missing.
    std::string Register() {
        return Terminal->Request(
            std::string(R"({"method":"RegisterClient","api_login":"sec","api_app_key":"sec-app-key",)"
                        R"("device_id":"BAR-SEC","application_type":"BAR","app_ver":"1.0","hash":")") +
            RestaurantHash + R"(","request_uuid":"r"})");
    }
    // Counts the downloads by a part of the path, since the token and the hash stand around it.
    size_t ArchiveRequests() const {
        size_t n = 0;
        for (const auto& r : Cloud.Requests())
            if (r.Path.find("/eet/certificate/") != std::string::npos) ++n;
        return n;
    }
    // Counts the places where the text occurs. The log keeps the lines of earlier cases, so a test
    // compares the count before and after and does not just look for the text.
    static size_t HostLogCount(const std::string& aPart) {
        const std::string log = ReadFileText(HostLogFileName());
        size_t n = 0;
        for (size_t at = log.find(aPart); at != std::string::npos; at = log.find(aPart, at + 1))
            ++n;
        return n;
    }

    TTempFolder Dir{"quelmar-cert-archive-"};
    // A real folder apart from Dir, so that the absolute entry and the links have somewhere to
    // land and a file written there is noticed.
    TTempFolder Outside{"quelmar-outside-"};
    TCloudStandIn Cloud;
    std::string Archive;
    std::unique_ptr<TServerUnderTest> Server;
    std::unique_ptr<TTcpTerminal> Terminal;
};

TEST_F(CertificateArchiveTest, AnEntryLeavingTheFolderRefusesTheWholeArchive) {
    // An earlier download left the certificate without its password.
    const std::string folder = Dir.File("data/certs/") + EetHash;
    // With password.txt missing the certificate counts as missing, so each registration below
    // downloads it again.
    fs::create_directories(folder);
    WriteFileText(folder + "/certificate.p12", "OLD-P12");

    // The content differs from OLD-P12, so a replaced file can be told from the kept one.
    const TEntry certificate{"certificate.p12", "NEW-P12"}, password{"password.txt", "heslo\n"};
    struct Case {
        std::string Name;
        TEntry Entry;
    };
    const Case cases[] = {
        {"parent folder", {"../x", "evil"}},
        {"absolute path", {Outside.File("abs"), "evil"}},
        {"down and up out of the folder", {"a/../../x", "evil"}},
        {"certificate as a link", {"certificate.p12", Outside.File("target"), true}},
        {"link to a folder outside", {"out", Outside.Path(), true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The bad entry comes last, so unpacking one by one would already have written the good
        // files before meeting it. For "../x" the order is certificate.p12, password.txt, ../x.
        // The linked certificate takes the place of the good one, since both have the same name.
        std::vector<TEntry> entries{password, c.Entry};
        if (c.Entry.Name != certificate.Name) entries.insert(entries.begin(), certificate);
        Archive = MakeZip(entries);
        ASSERT_EQ(EntryNames(Archive).back(), c.Entry.Name); // stored as written
        // Both counts are taken before the registration, because the requests and the log add up
        // over the cases.
        const size_t requests = ArchiveRequests();
        const size_t refusals =
            HostLogCount("Archiv s certifikatem obsahuje nepovolenou cestu: " + c.Entry.Name);

        const TJson answer = TJson::parse(Register());
        // A refused archive does not fail the registration itself.
        EXPECT_EQ(answer.value("status", false), true) << answer.dump();
        EXPECT_GT(ArchiveRequests(), requests);
        EXPECT_GT(HostLogCount("Archiv s certifikatem obsahuje nepovolenou cestu: " + c.Entry.Name),
                  refusals);

        // Nothing of the archive was unpacked; the old certificate is as it was.
        EXPECT_EQ(FilesBelow(folder), (std::set<std::string>{"certificate.p12", "certificate.zip"}));
        // The downloaded certificate.zip stays beside it, but the p12 keeps its old content and no
        // password.txt appears.
        EXPECT_EQ(ReadFileText(folder + "/certificate.p12"), "OLD-P12");
        // The absolute entry and both links point here, so one file would show that one of them
        // was followed.
        EXPECT_TRUE(FilesBelow(Outside.Path()).empty());
        // Files of the server elsewhere in data are passed over; whatever lies below certs must be
        // in this certificate's own folder.
        for (const std::string& file : FilesBelow(Dir.File("data")))
            EXPECT_TRUE(file.rfind("certs/", 0) != 0 ||
                        file.rfind(std::string("certs/") + EetHash + "/", 0) == 0)
                << file;
        // From data/certs/eet-sec-1 both "../x" and "a/../../x" lead to data/certs/x. The next two
        // checks cover one and two levels higher.
        EXPECT_FALSE(fs::exists(Dir.File("data/certs/x")));
        EXPECT_FALSE(fs::exists(Dir.File("data/x")));
        EXPECT_FALSE(fs::exists(Dir.File("x")));
    }

    // The same road with a sound archive unpacks it: the refusals above were the entries' doing.
    Archive = MakeZip({certificate, password});
    // The password is still missing after the refusals, so this registration downloads again, and
    // now the old certificate is replaced.
    EXPECT_EQ(TJson::parse(Register()).value("status", false), true);
    EXPECT_EQ(ReadFileText(folder + "/certificate.p12"), "NEW-P12");
    EXPECT_EQ(ReadFileText(folder + "/password.txt"), "heslo\n");
}

} // namespace
