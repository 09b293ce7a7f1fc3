/*
 * Checks that a single column list per record class drives its reading, inserting and updating,
 * and that copying and clearing reach every field. A small record over the `timeline` table
 * exercises the shared base directly: its statements, its special columns, its handling of
 * unreadable rows and the statements it logs. The catalogue records are then taken from JSON to a
 * row and back, with the whole row compared each time. That comparison catches a column bound to
 * the wrong field, which reading a record back on its own could miss when both directions share
 * the mistake.
 */
#include "StoreFixture.h"

#include "store/CategoriesClasses.h"
#include "store/CurrenciesClasses.h"
#include "store/ProductsClasses.h"
#include "store/Record.h"
#include "store/UsersClasses.h"

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A record of the timeline table built on the shared record base: one column list drives its read,
// its INSERT and its UPDATE.
struct TActionFields {
    // The default is a word and not an empty text, so a cleared record can be told from one whose
    // text was merely emptied.
    TTextN<10> Action = std::string("none");
    int UserID = 0;
    std::string Created;
    std::string Extra; // what a list query may add
};

// The class passes itself to its base, which finds the column list through Columns() and takes the
// data members from TActionFields.
class TActionRecord : public TRecord<TActionRecord, TActionFields> {
  public:
    // The list is built on the first call and shared by all records of the class. The order of the
    // entries is the order of the columns in the statements.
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
    // Called when a row cannot be turned into a record. Counting the calls lets the tests tell a
    // failed read from a row that was not found.
    void RowNotRead(const std::exception&) override { ++RowsNotRead; }
};

class RecordColumnsTest : public StoreTest {};

// A catalogue record read from the cloud's JSON and saved under its id writes aRow (every column of
// the table); so does the record saved over a blank row of that id (the update), and the record read
// back from the row and saved under another id (the insert): every column is written from its own
// field and read back into it.
template <class T>
void ExpectRowWrittenAndReadBack(TMyConnection& aDb, const char* aJson, const std::map<std::string, std::string>& aRow) {
    // Names the record under test in every failure message, since all classes run through the same
    // lines.
    SCOPED_TRACE(aJson);
    const std::string table = T::Columns().Table();
    T record;
    ASSERT_TRUE(record.Assign(TJson::parse(aJson)));
    T blank;
    blank.ID = record.ID;
    ASSERT_TRUE(blank.Save());
    // The blank row must differ from the expected one. Otherwise an update that wrote nothing
    // would pass the next check.
    EXPECT_NE(StoredRow(aDb, table, record.ID), aRow);
    ASSERT_TRUE(record.Save());
    EXPECT_EQ(StoredRow(aDb, table, record.ID), aRow);

    T read;
    read.GetDataOfID(record.ID);
    ASSERT_TRUE(read.Exists);
    // The new id has no row yet, so this save takes the insert path with values that came only
    // from reading.
    read.ID = record.ID + 100;
    ASSERT_TRUE(read.Save());
    EXPECT_EQ(StoredRow(aDb, table, read.ID), aRow);
}

// Joins the three written columns with bars, for example "pay|7|" and the time. An empty answer
// means there is no such row.
std::string ActionRow(TMyConnection& aDb, int aID) {
    auto rows = aDb.Query("SELECT `action` || '|' || `user_id` || '|' || `created` FROM `timeline` WHERE `id` = ?",
                          {aID});
    return rows->Eof() ? "" : rows->Field(0).AsString();
}

}  // namespace

// No database is opened here: the statements are plain text made from the list. The id is the last
// value bound in the UPDATE, and `extra` appears in neither statement.
TEST_F(RecordColumnsTest, TheStatementsComeFromTheOneList) {
    const auto& columns = TActionRecord::Columns();
    EXPECT_EQ(columns.Table(), "timeline");
    EXPECT_EQ(columns.InsertSQL(), "INSERT INTO `timeline` (`action`, `user_id`, `created`) VALUES (?, ?, ?)");
    EXPECT_EQ(columns.UpdateSQL(), "UPDATE `timeline` SET `action` = ?, `user_id` = ?, `created` = ? WHERE `id` = ?");
    EXPECT_EQ(TActionRecord().TableName, "timeline");
}

TEST_F(RecordColumnsTest, SavesANewRowThenUpdatesItAndReadsBackWhatItWrote) {
    TMyConnection& db = OpenNew();
    TActionRecord action;
    action.Action = "open desk";
    action.UserID = 7;
    // A fixed time shows both rules: the insert stores exactly this text, and the update must
    // replace it.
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
    // "pay|7|" is six characters long, so the rest of the row from position 6 is the stored time,
    // compared with the record below.
    EXPECT_EQ(row.substr(0, 6), "pay|7|");
    EXPECT_NE(row, "pay|7|2026-01-02 03:04:05");

    TActionRecord read;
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

    TActionRecord withExtra;
    withExtra.GetData("SELECT *, 'listed' AS `extra` FROM `timeline` WHERE `id` = ?", {id});
    EXPECT_TRUE(withExtra.Exists);
    EXPECT_EQ(withExtra.Extra, "listed");

    TActionRecord lacking;
    // `user_id` is missing and not optional. The whole record is cleared, including the action
    // that could have been read, so no caller works with a half-filled one.
    lacking.GetData("SELECT `id`, `action`, `created` FROM `timeline` WHERE `id` = ?", {id});
    EXPECT_FALSE(lacking.Exists);
    EXPECT_EQ(lacking.ID, 0);
    EXPECT_EQ(lacking.Action, "none");
    EXPECT_EQ(lacking.RowsNotRead, 1);

    TActionRecord unreadable;
    // A text where a number is expected ends the same way as a missing column.
    unreadable.GetData("SELECT `id`, `action`, 'x' AS `user_id`, `created` FROM `timeline` WHERE `id` = ?", {id});
    EXPECT_FALSE(unreadable.Exists);
    EXPECT_EQ(unreadable.RowsNotRead, 1);
}

TEST_F(RecordColumnsTest, ClearAssignAndCloneCoverEveryField) {
    TActionRecord a;
    a.ID = 5;
    a.Exists = true;
    a.Action = "x";
    a.UserID = 2;
    a.Created = "c";
    a.Extra = "e";

    TActionRecord b;
    b.Assign(a);
    EXPECT_EQ(b.ID, 5);
    EXPECT_TRUE(b.Exists);
    EXPECT_EQ(b.Action, "x");
    EXPECT_EQ(b.UserID, 2);
    EXPECT_EQ(b.Created, "c");
    EXPECT_EQ(b.Extra, "e");

    auto copy = a.Clone();
    // The clone comes back as a pointer to the base, and the cast proves that its real class was
    // kept. `copy` still owns the object.
    auto* clone = dynamic_cast<TActionRecord*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->Action, "x");
    EXPECT_EQ(clone->Extra, "e");

    // A record of another class gives only the base fields.
    TData plain;
    plain.ID = 9;
    // The source has no timeline fields, so the ID and Exists are overwritten while the action
    // stays that of the earlier record.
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
    const auto& columns = TActionRecord::Columns();
    // The whole statement and its end mark are searched for, so only completed ones count. The
    // numbers run over the whole log, so each expectation includes the earlier saves.
    auto counts = [&] {
        return std::to_string(CountLogLines("SQL: " + columns.InsertSQL() + " ... DONE!")) + " inserts, " +
               std::to_string(CountLogLines("SQL: " + columns.UpdateSQL() + " ... DONE!")) + " updates";
    };
    TActionRecord action;
    action.Action = "open";
    action.Save();
    const int first = action.ID;
    EXPECT_EQ(counts(), "1 inserts, 0 updates");
    action.Save();
    EXPECT_EQ(action.ID, first);
    EXPECT_EQ(counts(), "1 inserts, 1 updates");

    // The record still has its id and believes it exists. The save notices that the row is gone,
    // inserts a new one and logs no finished UPDATE for the attempt.
    ASSERT_TRUE(db.Execute("DELETE FROM `timeline` WHERE `id` = ?", {first}));
    action.Action = "gone";
    action.Save();
    EXPECT_NE(action.ID, first);
    EXPECT_EQ(counts(), "2 inserts, 1 updates");
    EXPECT_EQ(ActionRow(db, first), "");
    EXPECT_EQ(ActionRow(db, action.ID).substr(0, 7), "gone|0|");

    // One id is beyond the stored rows and one is negative. Each stray adds one INSERT, which
    // takes the count from two to four.
    for (int stale : {9999, -3}) {
        TActionRecord stray;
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

TEST_F(RecordColumnsTest, EveryCatalogueColumnIsWrittenFromItsFieldAndReadBackIntoIt) {
    TMyConnection& db = OpenNew();
    // The expected values are written as SQL literals: text in single quotes, an inner quote
    // doubled, numbers bare. Double quotes in the JSON are stored as single ones, and the date the
    // JSON lacks becomes day zero.
    ExpectRowWrittenAndReadBack<TDataCategory>(db,
        R"({"category_id":41,"name":"Dezerty \"sladké\"","color":"#FFCC00","position":2,"description":"a\"b",
            "date_create":"2024-05-07 14:03:07","date_update":"2024-06-01 08:00:00"})",
        {{"name", "'Dezerty ''sladké'''"},
         {"color", "'#FFCC00'"},
         {"position", "2"},
         {"description", "'a''b'"},
         {"date_create", "'2024-05-07 14:03:07'"},
         {"date_update", "'2024-06-01 08:00:00'"},
         {"updated_at", "'1899-12-30 00:00:00'"}});
    // The display text keeps its double quotes.
    ExpectRowWrittenAndReadBack<TDataCurrency>(db,
        R"({"id":42,"code":"E\"R","display":"\"€\"","convert_kc":"25,5","format":"€ 0,00"})",
        {{"code", "'E''R'"}, {"display", "'\"€\"'"}, {"convert_kc", "25.5"}, {"format", "'€ 0,00'"}});
    // The pin arrives as text and is stored as a number.
    ExpectRowWrittenAndReadBack<TDataUser>(db,
        R"({"bar_user_id":43,"name":"Jana \"J\"","pin":"1111","is_manager":"1","chip":"A1"})",
        {{"name", "'Jana ''J'''"}, {"chip", "'A1'"}, {"pin", "1111"}, {"is_manager", "1"}});
    // The short JSON keys map to the long column names, a decimal comma such as "49,5" is stored
    // as 49.5, and the time the JSON does not give is stored as NULL.
    ExpectRowWrittenAndReadBack<TDataProduct>(db,
        R"({"pi":44,"ci":4,"n":"Palačinka","position":5,"pn":"89","pd":"79","hpn":"49,5","hpd":"45",
            "vn":"REDUCED","vt":"REDUCED2","tc_ap":true,"plu":"401","ean":"123"})",
        {{"id_category", "4"},
         {"name", "'Palačinka'"},
         {"position", "5"},
         {"price_normal", "89.0"},
         {"price_delivery", "79.0"},
         {"half_price_normal", "49.5"},
         {"half_price_delivery", "45.0"},
         {"vat_normal", "'REDUCED'"},
         {"vat_takeaway", "'REDUCED2'"},
         {"ean", "'123'"},
         {"plu", "'401'"},
         {"updated_at", "NULL"},
         {"auto_print_on_close", "1"}});
}
