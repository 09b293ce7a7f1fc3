#include "StoreFixture.h"

#include "store/Record.h"

#include <stdexcept>
#include <string>

namespace {

// A record of the timeline table built on the shared record base: one column list drives its read,
// its INSERT and its UPDATE.
struct TActionFields {
    TTextN<10> Action = std::string("none");
    int UserID = 0;
    std::string Created;
    std::string Extra; // what a list query may add
};

class TDataAction : public TRecord<TDataAction, TActionFields> {
public:
    static const TRecordColumns<TActionFields>& Columns() {
        using F = TActionFields;
        static const TRecordColumns<F> columns("timeline", {
            Column<&F::Action>("action"),
            Column<&F::UserID>("user_id"),
            Column<&F::Created>("created").UpdatedAsNow(),
            Column<&F::Extra>("extra").IfPresent().ReadOnly(),
        });
        return columns;
    }
    void Save() { SaveRow(); }
    int RowsNotRead = 0;

protected:
    void RowNotRead(const std::exception&) override { ++RowsNotRead; }
};

class RecordColumnsTest : public StoreTest {};

std::string ActionRow(TMyConnection& aDb, int aID) {
    auto rows = aDb.Query("SELECT `action` || '|' || `user_id` || '|' || `created` FROM `timeline` WHERE `id` = ?",
                          {aID});
    return rows->Eof() ? "" : rows->Field(0).AsString();
}

}  // namespace

TEST_F(RecordColumnsTest, TheStatementsComeFromTheOneList) {
    const auto& columns = TDataAction::Columns();
    EXPECT_EQ(columns.Table(), "timeline");
    EXPECT_EQ(columns.InsertSQL(), "INSERT INTO `timeline` (`action`, `user_id`, `created`) VALUES (?, ?, ?)");
    EXPECT_EQ(columns.UpdateSQL(), "UPDATE `timeline` SET `action` = ?, `user_id` = ?, `created` = ? WHERE `id` = ?");
    EXPECT_EQ(TDataAction().TableName, "timeline");
}

TEST_F(RecordColumnsTest, SavesANewRowThenUpdatesItAndReadsBackWhatItWrote) {
    TMyConnection& db = OpenNew();
    TDataAction action;
    action.Action = "open desk";
    action.UserID = 7;
    action.Created = "2026-01-02 03:04:05";
    action.Save();
    ASSERT_GT(action.ID, 0);
    EXPECT_TRUE(action.Exists);
    EXPECT_EQ(ActionRow(db, action.ID), "open desk|7|2026-01-02 03:04:05");

    const int id = action.ID;
    action.Action = "pay";
    action.Save();
    EXPECT_EQ(action.ID, id);
    // The update writes the time of the save where the list says so.
    const std::string row = ActionRow(db, id);
    EXPECT_EQ(row.substr(0, 6), "pay|7|");
    EXPECT_NE(row, "pay|7|2026-01-02 03:04:05");

    TDataAction read;
    read.GetDataOfID(id);
    EXPECT_TRUE(read.Exists);
    EXPECT_EQ(read.Action, "pay");
    EXPECT_EQ(read.UserID, 7);
    EXPECT_EQ(read.Created, row.substr(6));
    EXPECT_EQ(read.Extra, "");
    EXPECT_EQ(read.RowsNotRead, 0);
}

TEST_F(RecordColumnsTest, AnOptionalColumnIsReadWhenTheRowHasItAndAMissingOneClearsTheRecord) {
    TMyConnection& db = OpenNew();
    const long long id =
        db.ExecuteInsert("INSERT INTO `timeline` (`action`, `user_id`, `created`) VALUES (?, ?, ?)", {"a", 3, "c"});

    TDataAction withExtra;
    withExtra.GetData("SELECT *, 'listed' AS `extra` FROM `timeline` WHERE `id` = ?", {id});
    EXPECT_TRUE(withExtra.Exists);
    EXPECT_EQ(withExtra.Extra, "listed");

    TDataAction lacking;
    lacking.GetData("SELECT `id`, `action`, `created` FROM `timeline` WHERE `id` = ?", {id});
    EXPECT_FALSE(lacking.Exists);
    EXPECT_EQ(lacking.ID, 0);
    EXPECT_EQ(lacking.Action, "none");
    EXPECT_EQ(lacking.RowsNotRead, 1);

    TDataAction unreadable;
    unreadable.GetData("SELECT `id`, `action`, 'x' AS `user_id`, `created` FROM `timeline` WHERE `id` = ?", {id});
    EXPECT_FALSE(unreadable.Exists);
    EXPECT_EQ(unreadable.RowsNotRead, 1);
}

TEST_F(RecordColumnsTest, ClearAssignAndCloneCoverEveryField) {
    TDataAction a;
    a.ID = 5;
    a.Exists = true;
    a.Action = "x";
    a.UserID = 2;
    a.Created = "c";
    a.Extra = "e";

    TDataAction b;
    b.Assign(a);
    EXPECT_EQ(b.ID, 5);
    EXPECT_TRUE(b.Exists);
    EXPECT_EQ(b.Action, "x");
    EXPECT_EQ(b.UserID, 2);
    EXPECT_EQ(b.Created, "c");
    EXPECT_EQ(b.Extra, "e");

    auto copy = a.Clone();
    auto* clone = dynamic_cast<TDataAction*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->Action, "x");
    EXPECT_EQ(clone->Extra, "e");

    // A record of another class gives only the base fields.
    TData plain;
    plain.ID = 9;
    b.Assign(plain);
    EXPECT_EQ(b.ID, 9);
    EXPECT_FALSE(b.Exists);
    EXPECT_EQ(b.Action, "x");

    a.ClearData();
    EXPECT_EQ(a.ID, 0);
    EXPECT_FALSE(a.Exists);
    EXPECT_EQ(a.Action, "none");
    EXPECT_EQ(a.UserID, 0);
    EXPECT_EQ(a.Created, "");
    EXPECT_EQ(a.Extra, "");
}

// The log shows each save as the one statement that wrote it: an UPDATE for a stored row, an INSERT
// for a new record and for one whose row is gone (deleted meanwhile, or an id never stored).
TEST_F(RecordColumnsTest, EachSaveLogsTheOneStatementThatWroteIt) {
    TMyConnection& db = OpenNew();
    const auto& columns = TDataAction::Columns();
    auto counts = [&] {
        return std::to_string(CountLogLines("SQL: " + columns.InsertSQL() + " ... DONE!")) + " inserts, " +
               std::to_string(CountLogLines("SQL: " + columns.UpdateSQL() + " ... DONE!")) + " updates";
    };
    TDataAction action;
    action.Action = "open";
    action.Save();
    const int first = action.ID;
    EXPECT_EQ(counts(), "1 inserts, 0 updates");
    action.Save();
    EXPECT_EQ(action.ID, first);
    EXPECT_EQ(counts(), "1 inserts, 1 updates");

    ASSERT_TRUE(db.Execute("DELETE FROM `timeline` WHERE `id` = ?", {first}));
    action.Action = "gone";
    action.Save();
    EXPECT_NE(action.ID, first);
    EXPECT_EQ(counts(), "2 inserts, 1 updates");
    EXPECT_EQ(ActionRow(db, first), "");
    EXPECT_EQ(ActionRow(db, action.ID).substr(0, 7), "gone|0|");

    for (int stale : {9999, -3}) {
        TDataAction stray;
        stray.ID = stale;
        stray.Action = "stray";
        stray.Save();
        EXPECT_GT(stray.ID, 0) << stale;
        EXPECT_NE(stray.ID, stale);
        EXPECT_TRUE(stray.Exists);
        EXPECT_EQ(ActionRow(db, stale), "") << stale;
    }
    EXPECT_EQ(counts(), "4 inserts, 1 updates");
}
