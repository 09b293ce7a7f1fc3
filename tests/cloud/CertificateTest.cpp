#include "base/CryptGeting.h"
#include "base/OnlineState.h"
#include "base/Settings.h"
#include "cloud/ApiClasses.h"
#include "eet/CertificateStore.h"
#include "store/RestaurantClasses.h"
#include "store/TokensClasses.h"
#include "support/CloudStandIn.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// A ZIP archive in memory holding the given entries.
std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& aEntries) {
    TTempFolder dir;
    std::string path = dir.File("a.zip");
    int err = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    for (const auto& [name, content] : aEntries) {
        // The final 0 leaves ownership with the caller: libzip neither copies nor frees the bytes,
        // and reads them only in zip_close. The entries must therefore stay alive and unchanged
        // until then.
        zip_source_t* src = zip_source_buffer(zip, content.data(), content.size(), 0);
        // The name is stored as given, so an entry can be called "../../escaped.txt".
        zip_file_add(zip, name.c_str(), src, ZIP_FL_OVERWRITE);
    }
    // The archive is written to disk here; reading the file any earlier would miss its content.
    zip_close(zip);
    return ReadFileText(path);
}

class CertificateTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dir.MakeCurrent();
        setenv("QUELMAR_INI", Dir.File("Quelmar.ini").c_str(), 1);
        SetLocalSeting("api_host", "API_DEV_URL");
        SetLocalSeting("API_DEV_URL", Cloud.BaseUrl());
        // Both addresses are needed: the login follows api_host to API_DEV_URL, while the
        // archive's URL is built on API_URL whatever api_host says.
        SetLocalSeting("API_URL", Cloud.BaseUrl());
        SetLocalSeting("AppDir", Dir.File("data"));
        GetTokens().Clear();
        // Without this the download would give up before sending anything.
        SetOnline(true);
        TDataRestaurant restaurant;
        restaurant.EET.Enabled = true;
        restaurant.EET.Hash = "eet-hash-1";
        SetRestaurant(restaurant);
        // The password file has two lines on purpose, as only the first one is the password.
        Archive = MakeZip({{"certificate.p12", "P12BYTES"}, {"password.txt", "heslo-123\nsecond line\n"}});
        // The handler reads Archive when a request comes in, so a later assignment takes effect
        // without setting a new handler.
        Cloud.SetHandler([this](const TRecordedRequest& aRequest, httplib::Response& aResponse) {
            if (aRequest.Method == "POST") {
                aResponse.set_content(R"({"status":true,"new_token":{"token":"tok-cert-1","timeout":"2099-01-01 00:00:00"}})",
                                      "application/json");
            } else {
                aResponse.set_content(Archive, "application/zip");
            }
        });
    }
    void TearDown() override {
        unsetenv("QUELMAR_INI");
        // Puts an empty restaurant back so that later tests don't inherit this one.
        SetRestaurant(TDataRestaurant());
    }
    // Counts archive requests alone, leaving out logins, which use a different path.
    size_t CertificateRequests() {
        size_t n = 0;
        for (const auto& r : Cloud.Requests())
            if (r.Path.find("/eet/certificate/") != std::string::npos) ++n;
        return n;
    }

    TTempFolder Dir;
    TCloudStandIn Cloud;
    std::string Archive;
};

}  // namespace

TEST_F(CertificateTest, DownloadsAndUnpacksOnceWithOwnerOnlyFiles) {
    TRestAPI api("bar", "key-cert", "dev-cert", "BAR", "2.0");
    api.DisplayError = false;
    EXPECT_FALSE(GetRestaurant()->IsCertificateDownloded());
    ASSERT_TRUE(api.DownloadCertificate(*GetRestaurant()));

    auto requests = Cloud.Requests();
    ASSERT_EQ(requests.size(), 2u);  // the login, then the archive
    // The last part of the path is the SHA-1 of the token followed directly by the hash, here of
    // "tok-cert-1eet-hash-1". It changes with each new token.
    EXPECT_EQ(requests[1].Path, "/api/v1/tok-cert-1/eet/certificate/" + SHA1FromString("tok-cert-1eet-hash-1"));

    const std::string folder = GetRestaurant()->GetCertificateFolder();
    EXPECT_EQ(folder, Dir.File("data") + "/certs/eet-hash-1/");
    EXPECT_TRUE(GetRestaurant()->IsCertificateDownloded());
    EXPECT_EQ(ReadFileText(folder + "certificate.p12"), "P12BYTES");
    EXPECT_EQ(GetRestaurant()->GetCertificatePassword(), "heslo-123");
    // The mask keeps just the nine permission bits. The folder must be 0700 and the file 0600,
    // since they hold a private key and its password lies beside it.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(folder + "certificate.p12").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // Present: the token is still checked (valid, so no login) and nothing is downloaded.
    TRestAPI again("bar", "key-cert", "dev-cert", "BAR", "2.0");
    ASSERT_TRUE(again.DownloadCertificate(*GetRestaurant()));
    EXPECT_EQ(Cloud.RequestCount(), 2u);
}

TEST_F(CertificateTest, ArchiveThatWouldLeaveTheFolderIsRefused) {
    // The first two entries are sound; the third alone must cause the refusal of all of them.
    Archive = MakeZip({{"certificate.p12", "P12"}, {"password.txt", "x"}, {"../../escaped.txt", "evil"}});
    TRestAPI api("bar", "key-cert", "dev-cert", "BAR", "2.0");
    EXPECT_FALSE(api.DownloadCertificate(*GetRestaurant()));
    EXPECT_FALSE(GetRestaurant()->IsCertificateDownloded());
    // From data/certs/eet-hash-1/, two steps up lead to data/escaped.txt. The next line covers a
    // landing one step up.
    EXPECT_FALSE(fs::exists(Dir.File("data/escaped.txt")));
    EXPECT_FALSE(fs::exists(Dir.File("data/certs/escaped.txt")));

    // Something that is no archive at all.
    Archive = "not a zip";
    EXPECT_FALSE(api.DownloadCertificate(*GetRestaurant()));
}

TEST_F(CertificateTest, ArchiveOrDownloadBeyondTheBoundsIsRefusedWhole) {
    const std::pair<std::string, std::string> certificate{"certificate.p12", "P12"}, password{"password.txt", "x"};
    std::vector<std::pair<std::string, std::string>> many{certificate, password};
    // Together with the certificate and the password this makes 1002 entries, each of the extra
    // ones empty, so that their number and not their size is what is too large.
    for (int i = 0; i < 1000; ++i) many.emplace_back("extra" + std::to_string(i), "");
    struct Case {
        const char* Name;
        std::string Archive;
    } cases[] = {
        {"too many entries", MakeZip(many)},
        // 64 MiB of zeros packs into some 64 KiB.
        {"an entry unpacking too large", MakeZip({certificate, password, {"bomb", std::string(64u << 20, '\0')}})},
        {"the certificate unpacking too large", MakeZip({password, {"certificate.p12", std::string(64u << 20, 'A')}})},
        {"a download beyond the bound", std::string(20u << 20, 'Z')},
    };
    TRestAPI api("bar", "key-cert", "dev-cert", "BAR", "2.0");
    const std::string folder = Dir.File("data/certs/eet-hash-1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Archive = c.Archive;
        // All cases share one api object and one folder, so anything left behind by one case would
        // show up in the next.
        EXPECT_FALSE(api.DownloadCertificate(*GetRestaurant()));
        EXPECT_FALSE(GetRestaurant()->IsCertificateDownloded());
        // Nothing of it was unpacked.
        std::error_code ec;
        // With the error code given, a missing folder yields an empty loop instead of an
        // exception, so both no folder and a folder with just the downloaded archive pass.
        for (const auto& entry : fs::directory_iterator(folder, ec))
            EXPECT_EQ(entry.path().filename(), "certificate.zip");
    }
    // The same road with a sound archive unpacks it.
    Archive = MakeZip({certificate, password});
    EXPECT_TRUE(api.DownloadCertificate(*GetRestaurant()));
    EXPECT_EQ(ReadFileText(folder + "/certificate.p12"), "P12");
}

TEST_F(CertificateTest, NoCertificateWithoutEetOrUsableHash) {
    // Each case breaks one condition: EET switched off, an empty hash, and a hash that would lead
    // out of the certificate folder.
    struct Case {
        bool Enabled;
        const char* Hash;
    } cases[] = {{false, "eet-hash-1"}, {true, ""}, {true, "../x"}};
    for (const auto& c : cases) {
        TDataRestaurant r;
        r.EET.Enabled = c.Enabled;
        r.EET.Hash = c.Hash;
        EXPECT_FALSE(r.IsCertificateDownloded()) << c.Hash;
    }
    TDataRestaurant outside = *GetRestaurant();
    outside.EET.Hash = "../up";
    SetRestaurant(outside);
    TRestAPI api("bar", "key-cert", "dev-cert", "BAR", "2.0");
    EXPECT_FALSE(api.DownloadCertificate(*GetRestaurant()));
    // Only archive requests must be absent; the check leaves open whether a login went out.
    EXPECT_EQ(CertificateRequests(), 0u);
}

TEST_F(CertificateTest, OfflineDoesNothing) {
    SetOnline(false);
    TRestAPI api("bar", "key-cert", "dev-cert", "BAR", "2.0");
    EXPECT_FALSE(api.DownloadCertificate(*GetRestaurant()));
    // Offline, not even the login is tried.
    EXPECT_EQ(Cloud.RequestCount(), 0u);
}
