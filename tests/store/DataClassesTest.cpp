/*
 * Checks how records are loaded, copied, cleared and deleted through TData, using a sample class
 * for the timeline table. Tests that need rows open a new database, insert through AddAction and
 * load by id or by query; a found row reaches the record through the virtual GetDataOfRow. The
 * record methods take no connection, so the database has to be open before they are called.
 * Failures do not reach the caller as exceptions: they show in Exists, in the result of Delete or
 * in the log.
 */
#include "StoreFixture.h"

#include "base/Conversions.h"
#include "store/DataClasses.h"

namespace {

// A small record of the timeline table, written the way record classes are.
class TDataAction : public TData {
public:
    // The constructor calls ClearData itself because a virtual call made while the TData part is
    // being built would not reach this class's version.
    TDataAction() {
        TableName = "timeline";
        ClearData();
    }
    TTextN<10> Action;
    int UserID = 0;

    // Resets its own fields and leaves ID and Exists to the base, so the base call must stay.
    void ClearData() override {
        Action = "";
        UserID = 0;
        TData::ClearData();
    }
    // The base fields are copied from any record. The cast gives null for a record of another
    // class, and then Action and UserID keep their values.
    void Assign(const TData& aData) override {
        TData::Assign(aData);
        if (auto* other = dynamic_cast<const TDataAction*>(&aData)) {
            Action = other->Action;
            UserID = other->UserID;
        }
    }
    std::unique_ptr<TData> Clone() const override { return CloneAs<TDataAction>(); }
    // A column that is absent throws, perhaps after some fields have been filled. Clearing
    // everything in the handler keeps a half-read record from looking loaded; callers see just
    // Exists as false.
    void GetDataOfRow(const TDataSet& aRow) override {
        TData::GetDataOfRow(aRow);
        try {
            Action = aRow.FieldByName("action").AsString();
            UserID = aRow.FieldByName("user_id").AsInteger();
        } catch (const std::exception&) {
            ClearData();
        }
    }
};

class DataClassesTest : public StoreTest {
protected:
    // Returns the id of the new row as a 64-bit number, which the tests narrow to the int that
    // records use.
    long long AddAction(TMyConnection& aDb, const std::string& aAction, int aUser) {
        return aDb.ExecuteInsert("INSERT INTO `timeline` (`action`, `user_id`, `created`) VALUES (?, ?, ?)",
                                 {aAction, aUser, DateTimeToISOStr(Now())});
    }
};

}  // namespace

TEST_F(DataClassesTest, LoadsByIDAndClearsFirst) {
    TMyConnection& db = OpenNew();
    int id = static_cast<int>(AddAction(db, "open desk", 3));
    TDataAction a;
    EXPECT_FALSE(a.Exists);
    a.GetDataOfID(id);
    EXPECT_TRUE(a.Exists);
    EXPECT_EQ(a.ID, id);
    EXPECT_EQ(a.Action, "open desk");
    EXPECT_EQ(a.UserID, 3);

    for (int missing : {0, -1, id + 100}) {
        TDataAction b;
        b.GetDataOfID(id);
        // The record is loaded with a real row first, so the checks below prove that a failed load
        // by id empties it.
        b.GetDataOfID(missing);
        EXPECT_FALSE(b.Exists) << missing;
        EXPECT_EQ(b.ID, 0) << missing;
        EXPECT_EQ(b.Action, "") << missing;
    }
}

TEST_F(DataClassesTest, GetDataKeepsTheRecordWhenNothingIsFoundAndLogsFailures) {
    TMyConnection& db = OpenNew();
    int id = static_cast<int>(AddAction(db, "pay", 2));
    TDataAction a;
    a.GetDataOfID(id);
    // Unlike GetDataOfID, a query without a result leaves the loaded record as it was.
    a.GetData("SELECT * FROM timeline WHERE user_id = ?", {999});
    EXPECT_TRUE(a.Exists);
    EXPECT_EQ(a.Action, "pay");

    // Starts with no log, so the text found below can come only from the next query. The entry
    // joins the statement and the error message with a point and a space.
    std::filesystem::remove("error.log");
    a.GetData("SELECT * FROM nosuchtable");
    EXPECT_TRUE(a.Exists);
    EXPECT_NE(ReadFileText("error.log").find("SELECT * FROM nosuchtable. "), std::string::npos);
    EXPECT_NE(ReadFileText("error.log").find("no such table: nosuchtable"), std::string::npos);
}

// A row that is found but lacks a column empties the record, whereas no row at all leaves it
// alone.
TEST_F(DataClassesTest, MissingColumnClearsTheRecord) {
    TMyConnection& db = OpenNew();
    int id = static_cast<int>(AddAction(db, "pay", 2));
    TDataAction a;
    a.GetDataOfID(id);
    a.GetData("SELECT id, action FROM timeline WHERE id = ?", {id});  // no user_id
    EXPECT_FALSE(a.Exists);
    EXPECT_EQ(a.ID, 0);
    EXPECT_EQ(a.Action, "");

    // The base class follows the same rule when its own id column is absent, even if ID and Exists
    // were set by hand.
    TData base;
    base.ID = 5;
    base.Exists = true;
    base.GetData("SELECT action FROM timeline");  // no id
    EXPECT_FALSE(base.Exists);
    EXPECT_EQ(base.ID, 0);
}

TEST_F(DataClassesTest, CloneAndAssignCopyTheirOwnClassOnly) {
    TDataAction a;
    a.ID = 4;
    a.Exists = true;
    a.Action = "close";
    a.UserID = 9;
    std::unique_ptr<TData> copy = a.Clone();
    auto* typed = dynamic_cast<TDataAction*>(copy.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->ID, 4);
    EXPECT_EQ(typed->Action, "close");
    EXPECT_EQ(typed->UserID, 9);
    EXPECT_EQ(typed->TableName, "timeline");

    TData plain;
    plain.Assign(a);
    EXPECT_EQ(plain.ID, 4);
    EXPECT_TRUE(plain.Exists);
    TDataAction b;
    b.Action = "keep";
    b.Assign(plain);  // not of its class: only the base fields
    EXPECT_EQ(b.ID, 4);
    EXPECT_EQ(b.Action, "keep");
}

TEST_F(DataClassesTest, DeleteAndLastInsertID) {
    TMyConnection& db = OpenNew();
    long long first = AddAction(db, "one", 1);
    long long second;
    {
        // The insert and the question for its id run under one hold, as another insert in between
        // would change the answer. The block ends the hold before the records are used.
        TDBHold hold = db.Hold();
        ASSERT_TRUE(hold.Owned());
        db.Execute("INSERT INTO `timeline` (`action`, `user_id`, `created`) VALUES (?, ?, ?)", {"two", 1, "x"});
        TData probe;
        second = probe.GetLastInsertID();
    }
    EXPECT_EQ(second, first + 1);

    TDataAction a;
    a.GetDataOfID(static_cast<int>(first));
    // Delete tells whether the statement ran, not whether a row was removed, so the second call
    // also returns true and both are logged.
    EXPECT_TRUE(a.Delete());
    EXPECT_TRUE(a.Delete());  // the row is gone already
    TDataAction gone;
    gone.GetDataOfID(static_cast<int>(first));
    EXPECT_FALSE(gone.Exists);
    EXPECT_EQ(CountLogLines("SQL: DELETE FROM `timeline` WHERE `id` = ? ... DONE!"), 2);

    TData noTable;
    noTable.ID = 1;
    EXPECT_FALSE(noTable.Delete());  // no table name: the statement fails and says so
}

// Length is cut in characters: twelve "Ř" are 24 bytes in UTF-8 and ten of them, 20 bytes, remain.
// Characters the field cannot hold become one question mark each. Assignment and construction must
// give the same result.
TEST(TextFields, NarrowedAndCut) {
    struct Case {
        std::string In, Out;
    } cases[] = {
        {"krátký", "krátký"},
        {"123456789012", "1234567890"},
        {"ŘŘŘŘŘŘŘŘŘŘŘŘ", "ŘŘŘŘŘŘŘŘŘŘ"},  // characters, not bytes
        {"中文", "??"},
        {"€uro", "€uro"},
    };
    for (const Case& c : cases) {
        TTextN<10> field;
        field = c.In;
        EXPECT_EQ(field.str(), c.Out) << c.In;
        EXPECT_EQ(TTextN<10>(c.In), c.Out);
    }
}
