// The cloud stand-in's control side: faults, the state folder, seeds and the EET certificate.
#include "SimClient.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zip.h>

#include <filesystem>

namespace {

const char* ServerVersion = "?sv=1.0.0";

// Only the first length bytes of the digest are filled, 20 for SHA-1, which gives 40 digits.
// "%02x" keeps leading zeros, so byte 10 becomes "0a"; the buffer holds two digits and the closing
// zero.
std::string Sha1Hex(const std::string& aText) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(aText.data(), aText.size(), digest, &length, EVP_sha1(), nullptr);
    std::string hex;
    char buffer[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(buffer, sizeof buffer, "%02x", digest[i]);
        hex += buffer;
    }
    return hex;
}

// The entries of a ZIP archive held in memory: name -> content.
std::map<std::string, std::string> Unzip(const std::string& aBytes) {
    std::map<std::string, std::string> entries;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. The source reads straight from aBytes, which
    // therefore has to outlive the archive.
    zip_source_t* source = zip_source_buffer_create(aBytes.data(), aBytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    // The archive takes over the source only when opening succeeds; after a failure it still has
    // to be freed here. The caller then gets an empty map, which fails its check on the number of
    // entries.
    if (!archive) {
        if (source) zip_source_free(source);
        return entries;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, i, 0, &stat);
        std::string content(stat.size, '\0');
        zip_file_t* file = zip_fopen_index(archive, i, 0);
        zip_fread(file, content.data(), stat.size);
        zip_fclose(file);
        entries[stat.name] = content;
    }
    // Closing also releases the source, so there is no zip_source_free on this path.
    zip_close(archive);
    return entries;
}

TEST(CloudSimFaults, DownRefuseAndGarbageUntilCleared) {
    TCloudSimProcess sim;
    TSimClient client(sim);
    std::string token = client.Token();

    // The fault takes the API down but not the control side: the fault document can still be read
    // back below while ping gets 503.
    client.Control("POST", "/sim/fault", R"({"down":true})");
    auto down = client.RawGet(std::string("/api/v1/ping") + ServerVersion);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->status, 503);
    EXPECT_EQ(client.Control("GET", "/sim/fault")["down"], true);

    // Endpoints are named as in the call log, so products/{type} stands for the address with any
    // type filled in.
    client.Control("POST", "/sim/fault",
                   R"({"down":false,"refuse":["orders/bar"],"garbage":["products/{type}"]})");
    TJson refused = client.Post("/api/v1/" + token + "/orders/bar" + ServerVersion, {{"ORDER", "{}"}});
    EXPECT_EQ(refused["status"], false);
    // The body "{}" alone would be refused with 1001; the 1000 shows that the answer comes from
    // the fault.
    EXPECT_EQ(refused["error_info"]["code"], 1000);
    auto garbage = client.RawGet("/api/v1/" + token + "/products/BAR" + ServerVersion);
    ASSERT_TRUE(garbage);
    EXPECT_EQ(garbage->status, 200);
    // Parsing with exceptions switched off gives a discarded value for text that is not JSON. The
    // status of 200 above means that a caller can notice the garbage only by parsing.
    EXPECT_TRUE(TJson::parse(garbage->body, nullptr, false).is_discarded());
    EXPECT_EQ(client.Get("/api/v1/" + token + "/users/BAR" + ServerVersion)["status"], true);

    TJson cleared = client.Control("DELETE", "/sim/fault");
    // Clearing answers the complete document with its defaults, so a newly added kind of fault has
    // to be added to this text too.
    EXPECT_EQ(cleared.dump(), R"({"down":false,"delay_ms":0,"late_ms":{},"refuse":[],"garbage":[]})");
    EXPECT_EQ(client.Get("/api/v1/" + client.Token() + "/products/BAR" + ServerVersion)["status"], true);
}

TEST(CloudSimFaults, MalformedFaultDocumentsAreRefused) {
    TCloudSimProcess sim;
    // A plain HTTP client, because the status code of the refusal is what counts here.
    httplib::Client raw(sim.Host(), sim.Port());
    // Covers a wrong top-level type, wrong member types, a negative delay, an unknown member and
    // text that is not JSON. An unknown member is refused, so a misspelt fault does not pass as
    // set.
    for (const char* body : {"[]", R"({"down":"yes"})", R"({"delay_ms":-1})", R"({"refuse":"orders/bar"})",
                             R"({"explode":true})", "not json"}) {
        SCOPED_TRACE(body);
        auto result = raw.Post("/sim/fault", body, "application/json");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 400);
    }
    auto set = raw.Post("/sim/fault", R"({"delay_ms":5})", "application/json");
    ASSERT_TRUE(set);
    EXPECT_EQ(TJson::parse(set->body)["delay_ms"], 5);
}

TEST(CloudSimState, ReceivedDataSurvivesARestartInTheStateFolder) {
    TTempFolder state("quelmar-cloudsim-state-");
    std::string order =
        R"({"order":{"internal_id":"1"},"invoice":{},"items":[],"eet":{"uuid":"a"},"totals":{}})";
    {
        // The block ends the first process before its file is read and before a second one opens
        // the same folder.
        TCloudSimProcess sim({"--state", state.Path()});
        TSimClient client(sim);
        client.Post("/api/v1/" + client.Token() + "/orders/bar" + ServerVersion, {{"ORDER", order}});
        EXPECT_EQ(sim.Stop(), 0) << sim.Output(); // SIGTERM ends it cleanly
    }
    TJson file = TJson::parse(ReadFileText(state.File("orders.json")));
    ASSERT_EQ(file.size(), 1u);
    EXPECT_EQ(file[0]["quelmar_id"], "1");

    TCloudSimProcess sim({"--state", state.Path()});
    TSimClient client(sim);
    EXPECT_EQ(client.Control("GET", "/sim/received/orders").size(), 1u);
    std::string other =
        R"({"order":{"internal_id":"2"},"invoice":{},"items":[],"eet":{"uuid":"b"},"totals":{}})";
    TJson answer =
        client.Post("/api/v1/" + client.Token() + "/orders/bar" + ServerVersion, {{"ORDER", other}});
    // Numbering goes on from the stored order: a counter that started again would give "1" twice.
    EXPECT_EQ(answer["data"]["order"]["quelmar_id"], "2");

    client.Control("DELETE", "/sim/received");
    EXPECT_TRUE(client.Control("GET", "/sim/received/orders").empty());
    // Deleting reaches the file as well, otherwise the orders would be back after the next start.
    EXPECT_EQ(TJson::parse(ReadFileText(state.File("orders.json"))).size(), 0u);
}

TEST(CloudSimSeed, SeedFileReplacesTheDemo) {
    TTempFolder folder("quelmar-cloudsim-seed-");
    // The first account has an empty device list, which admits any device. The second lists T1
    // only, so T2 is refused below.
    TJson seed = {{"restaurants",
                   {{{"accounts", {{{"login", "a"}, {"app_key", "key-a"}, {"devices", TJson::array()}}}},
                     {"restaurant", {{"restaurant_hash", "first"}, {"name", "První"}}},
                     {"products", {{{"product_id", "1"}}, {{"product_id", "2"}}}}},
                    {{"accounts", {{{"login", "b"}, {"app_key", "key-b"}, {"devices", {"T1"}}}}},
                     {"restaurant", {{"restaurant_hash", "second"}, {"name", "Druhá"}}}}}}};
    WriteFileText(folder.File("seed.json"), seed.dump());
    TCloudSimProcess sim({"--seed", folder.File("seed.json")});
    TSimClient client(sim);

    TJson first = client.Login("a", "key-a", "any-device-at-all");
    EXPECT_EQ(first["data"]["restaurant"]["restaurant_hash"], "first");
    std::string token = first["new_token"]["token"];
    EXPECT_EQ(client.Get("/api/v1/" + token + "/products/BAR" + ServerVersion)["data"]["products"].size(),
              2u);
    EXPECT_EQ(client.Login("b", "key-b", "T1")["data"]["restaurant"]["name"], "Druhá");
    EXPECT_EQ(client.Login("b", "key-b", "T2")["error_info"]["code"], 1002);
    EXPECT_EQ(client.Login()["error_info"]["code"], 1002); // the demo is gone

    // A seed put at run time replaces the restaurants and ends every token.
    httplib::Client raw(sim.Host(), sim.Port());
    // Sends a bare restaurant without the restaurants list around it, which is refused. The seed
    // in force stays as it was, so the next lines can still read entry 1 from it.
    auto put =
        raw.Put("/sim/seed", client.Control("GET", "/sim/seed")["restaurants"][1].dump(), "application/json");
    ASSERT_TRUE(put);
    EXPECT_EQ(put->status, 400);
    TJson one = {{"restaurants", {client.Control("GET", "/sim/seed")["restaurants"][1]}}};
    put = raw.Put("/sim/seed", one.dump(), "application/json");
    ASSERT_TRUE(put);
    EXPECT_EQ(put->status, 200);
    EXPECT_EQ(client.Get("/api/v1/" + token + "/products/BAR" + ServerVersion)["error_info"]["code"], 1002);
    EXPECT_EQ(client.Login("a", "key-a", "x")["error_info"]["code"], 1002);
}

TEST(CloudSimSeed, BadSeedsStopTheStart) {
    TTempFolder folder("quelmar-cloudsim-seed-");
    struct TCase {
        const char* What;
        std::string Seed;
    } cases[] = {
        {"not JSON", "{"},
        {"no restaurants", "{}"},
        {"no hash", R"({"restaurants":[{"accounts":[{"login":"a","app_key":"k"}],"restaurant":{}}]})"},
        {"no account", R"({"restaurants":[{"restaurant":{"restaurant_hash":"h"}}]})"},
        {"products not an array",
         R"({"restaurants":[{"accounts":[{"login":"a","app_key":"k"}],"restaurant":{"restaurant_hash":"h"},"products":{}}]})"},
    };
    // Each seed overwrites the same file. The program has to end by itself with code 2 and name
    // itself in its output; port 0 leaves the choice of port to the system.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        WriteFileText(folder.File("seed.json"), c.Seed);
        std::string output;
        EXPECT_EQ(RunCloudSimToEnd({"--port", "0", "--seed", folder.File("seed.json")}, &output), 2);
        EXPECT_NE(output.find("quelmar-cloud-sim:"), std::string::npos) << output;
    }
}

TEST(CloudSimCertificate, ArchiveForTheRightStampOnly) {
    TTempFolder folder("quelmar-cloudsim-eet-");
    // The length is given because of the zero byte inside: without it the string would end after
    // three bytes and the test would not show that binary content comes through unchanged.
    std::string p12("\x30\x82\x0a\x00 not really a certificate \xff", 30);
    WriteFileText(folder.File("test.p12"), p12);
    TCloudSimProcess sim({"--eet-p12", folder.File("test.p12"), "--eet-password", "tajné heslo"});
    TSimClient client(sim);
    TJson login = client.Login();
    const TJson& eet = login["data"]["restaurant"]["eet"];
    ASSERT_EQ(eet["enabled"], true);
    std::string eetHash = eet["hash"];
    EXPECT_FALSE(eetHash.empty());
    std::string token = login["new_token"]["token"];

    // The stamp is the SHA-1 of the token followed directly by the hash from the login answer, so
    // it fits this token only.
    auto archive =
        client.RawGet("/api/v1/" + token + "/eet/certificate/" + Sha1Hex(token + eetHash) + ServerVersion);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->status, 200);
    EXPECT_EQ(archive->get_header_value("Content-Type"), "application/zip");
    auto entries = Unzip(archive->body);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries["certificate.p12"], p12);
    std::string password = entries["password.txt"];
    // Compares up to the first line break. Without one, find_first_of gives npos and substr keeps
    // the whole text.
    EXPECT_EQ(password.substr(0, password.find_first_of("\r\n")), "tajné heslo");

    TJson wrong =
        client.Get("/api/v1/" + token + "/eet/certificate/" + Sha1Hex(token + "other") + ServerVersion);
    EXPECT_EQ(wrong["error_info"]["code"], 1004);
}

TEST(CloudSimCertificate, DemoWithoutCertificateHasEETOffAndNoArchive) {
    TCloudSimProcess sim;
    TSimClient client(sim);
    std::string token = client.Token();
    // The token is good and the stamp has the right form, yet the answer is 1004, the same code
    // that a wrong stamp gets.
    TJson answer = client.Get("/api/v1/" + token + "/eet/certificate/" + Sha1Hex(token) + ServerVersion);
    EXPECT_EQ(answer["status"], false);
    EXPECT_EQ(answer["error_info"]["code"], 1004);
}

TEST(CloudSimCertificate, CertificateWithoutPasswordStopsTheStart) {
    TTempFolder folder("quelmar-cloudsim-eet-");
    WriteFileText(folder.File("test.p12"), "x");
    EXPECT_EQ(RunCloudSimToEnd({"--port", "0", "--eet-p12", folder.File("test.p12")}), 2);
    // The reverse case: the password is given but the file does not exist. Both end the start with
    // code 2.
    EXPECT_EQ(
        RunCloudSimToEnd({"--port", "0", "--eet-p12", folder.File("missing.p12"), "--eet-password", "p"}), 2);
}

} // namespace
