// A restaurant database file that was damaged (pages or its header overwritten) while the server
// was away from it: every request of that restaurant is refused with a clear error, the operator
// is told, and the file is left exactly as it was for its restoring from a copy.
#include "base/HostLib.h"
#include "support/RestaurantTest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

class DamagedDatabaseTest : public TRestaurantTest {
  protected:
    std::string DatabaseFile() const { return DataFolder + "/" + Hash + ".db"; }
    // Closes the file (checked back from its log), as when the server was stopped.
    static void ReleaseFile() {
        Db().Disconnect();
        Db().Hash.clear();
    }
    void Overwrite(size_t aOffset, size_t aSize) {
        std::fstream file(DatabaseFile(), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(aOffset));
        const std::string junk(aSize, '\x5A');
        file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
};

TEST_F(DamagedDatabaseTest, EveryRequestOfADamagedRestaurantIsRefused) {
    struct Case {
        const char* Name;
        size_t Offset, Size; // the bytes overwritten
    } cases[] = {
        {"pages overwritten", 2 * 4096, 6 * 4096},
        {"header overwritten", 0, 100},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (!first) {
            TearDown();
            SetUp();
        }
        first = false;
        std::string deskId;
        for (int n = 1; n <= 5; ++n) {
            const TJson desk = Ask("CreateDesk", R"("name":"Stůl )" + std::to_string(n) + "\"");
            ASSERT_EQ(desk.value("status", false), true) << desk.dump();
            deskId = desk["desk"].value("id", "");
        }
        ReleaseFile();
        Overwrite(c.Offset, c.Size);
        const std::string damaged = ReadFileText(DatabaseFile());

        const std::string refusal =
            R"({"error_code":"1000","error_message":"Restaurant database damaged","request_uuid":"u"})";
        EXPECT_EQ(SendText("Desks"), refusal);
        EXPECT_EQ(SendText("ListProductsInDesk", R"("desk_id":")" + deskId + "\""), refusal);
        EXPECT_EQ(SendText("CreateDesk", R"("name":"Stůl 9")"), refusal);
        EXPECT_EQ(SendText("RegisterClient"), refusal);
        EXPECT_EQ(SendText("Desks"), refusal);

        // Told to the operator and in the error log; the file is as the damage left it.
        const std::string told = "Databáze " + DatabaseFile() + " je poškozená";
        EXPECT_NE(ReadFileText(HostLogFileName()).find(told), std::string::npos);
        EXPECT_NE(ReadFileText("error.log").find(told), std::string::npos);
        ReleaseFile();
        EXPECT_TRUE(ReadFileText(DatabaseFile()) == damaged);
    }
}

} // namespace
