// A restaurant "hash" that cannot name a database file, sent by a terminal over TCP and WebSocket to
// the real dispatcher: refused with an error answer, no file made anywhere, the selected
// restaurant left as it was, and the connection serving the next good request.
#include "base/CodePage.h"
#include "store/DBClasses.h"
#include "support/RestaurantTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

// Every database file and every folder below aRoot, relative to it.
std::set<std::string> DatabasesAndFolders(const std::string& aRoot) {
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(aRoot)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory() || name.find(".db") != std::string::npos)
            found.insert(fs::relative(entry.path(), aRoot).string());
    }
    return found;
}

size_t EntriesBelow(const std::string& aRoot) {
    size_t n = 0;
    for (auto it = fs::recursive_directory_iterator(aRoot); it != fs::recursive_directory_iterator(); ++it)
        ++n;
    return n;
}

class RestaurantHashTest : public TRestaurantTest {
  protected:
    // A CreateDesk request whose "hash" member is aHashJson, written into the text as it stands; with
    // an empty aHashJson, a request without "hash".
    static std::string CreateDeskWithHash(const std::string& aHashJson, const std::string& aUuid) {
        std::string text = RequestText("CreateDesk", {{"hash", "@HASH@"}, {"name", "Vetřelec"}}, aUuid);
        if (aHashJson.empty())
            text.erase(text.find(R"("hash":"@HASH@",)"), std::string(R"("hash":"@HASH@",)").size());
        else
            text.replace(text.find("\"@HASH@\""), 8, aHashJson);
        return text;
    }
    static int DeskCount() {
        auto result = Db().Query("SELECT COUNT(*) FROM `desks`");
        return result->Field(0).AsInteger();
    }

    TTempFolder Outside{"quelmar-outside-"};
};

TEST_F(RestaurantHashTest, AHashThatIsNoPlainFileNameIsRefusedAndTheSelectedRestaurantKept) {
    const TJson created = TJson::parse(Send("CreateDesk", {{"name", "Stůl 1"}}));
    ASSERT_EQ(created.value("status", false), true) << created.dump();
    const std::string desksRequest = RequestText("DeskByID", {{"id", created["desk"]["id"]}}, "desk");
    const std::string desks = Terminal->Request(desksRequest);
    ASSERT_NE(desks.find("Stůl 1"), std::string::npos) << desks;
    const std::set<std::string> files = DatabasesAndFolders(Dir.Path());
    // From the TCP terminal's address, so that no broadcast comes between request and answer.
    auto webSocket = Listener("127.0.0.2");

    struct Case {
        std::string Name;
        std::string HashJson; // the member's value as JSON text
        bool IsJson;          // false: the request text itself is no JSON and gets no answer
    };
    const Case cases[] = {
        {"parent folder", R"("../x")", true},
        {"sub-folder", R"("a/b")", true},
        {"backslash parent", R"("..\\x")", true},
        {"absolute path", "\"" + Outside.File("abs") + "\"", true},
        {"escaped NUL", R"("x\u0000y")", true},
        {"raw NUL", std::string("\"x\0y\"", 5), false},
        {"one character too long", "\"" + std::string(129, 'a') + "\"", true},
        {"very long", "\"" + std::string(100000, 'a') + "\"", true},
        {"null", "null", true},
        {"number", "7", true},
        {"fraction", "7.5", true},
        {"boolean", "true", true},
        {"array", R"(["quelmar"])", true},
        {"object", R"({"hash":"quelmar"})", true},
        {"no hash member", "", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        for (bool viaWebSocket : {false, true}) {
            SCOPED_TRACE(c.Name + (viaWebSocket ? " over WebSocket" : " over TCP"));
            const std::string uuid = "bad-" + std::to_string(++n);
            const std::string request = CreateDeskWithHash(c.HashJson, uuid);
            const std::string refusal =
                R"({"error_code":"1002","error_message":"Unknown input data","request_uuid":")" + uuid +
                "\"}";
            // The good request right behind it shows that nothing else was answered in between.
            std::string first, second;
            if (viaWebSocket) {
                webSocket->SendText(request);
                if (c.IsJson) first = webSocket->ReceiveText();
                webSocket->SendText(desksRequest);
                second = webSocket->ReceiveText();
            } else {
                Terminal->Send(request);
                if (c.IsJson) first = AnsiToUtf8(Terminal->ReadObject());
                second = Terminal->Request(desksRequest);
            }
            if (c.IsJson) {
                EXPECT_EQ(first, refusal);
            }
            EXPECT_EQ(second, desks);

            EXPECT_EQ(GetConnection()->Hash, Hash);
            EXPECT_EQ(DeskCount(), 1);
            EXPECT_EQ(DatabasesAndFolders(Dir.Path()), files);
            EXPECT_EQ(EntriesBelow(Outside.Path()), 0u);
            EXPECT_FALSE(fs::exists(fs::path(Dir.Path()).parent_path() / "x.db"));
        }
    }
}

} // namespace
