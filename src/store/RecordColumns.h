// A table's columns, each bound to a field of its record's fields struct: how the column is read
// from a row and how the field is bound when the record is saved. The list is the one place that
// names a table's columns: the record's row read, its INSERTs and its UPDATE all come from it.
//
//   const TRecordColumns<TStornoFields>& StornoColumns() {
//       static const TRecordColumns<TStornoFields> columns("storno", {
//           Column<&TStornoFields::IDUser>("id_user"),
//           Column<&TStornoFields::Count>("count"),                     // AsFloat / FloatToSaveStr
//           Column<&TStornoFields::CreatedBy, IntText>("created_by"),   // another reading of the value
//           SavedNow<TStornoFields>("updated_at"),                      // written as now, not read
//           Column<&TStornoFields::UpdatedAt>("updated_at").SavedAsNow(), // read, and written as now
//       });
//       return columns;
//   }
//
// A column may reach its field through a chain of members (ColumnAt); a member that is a pointer
// is followed, so one table's list can bind the parts of a row that two records keep.
#pragma once

#include "base/CodePage.h"
#include "base/Conversions.h"
#include "base/DateTime.h"
#include "base/Regional.h"
#include "base/Rounding.h"
#include "store/DBClasses.h"
#include "store/FieldMember.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// How a field's value is read from its column and bound for a save.
namespace ColumnKind {
// An integer as stored.
struct Int {
    static void Read(int& aValue, const TField& aField) { aValue = aField.AsInteger(); }
    static TSQLParam Bind(int aValue) { return aValue; }
};
// An integer whose text is read leniently: anything that is no whole number reads as 0.
struct IntText {
    static void Read(int& aValue, const TField& aField) { aValue = IntegerTextOrZero(aField.AsString()); }
    static TSQLParam Bind(int aValue) { return aValue; }
};
// A number, saved in its general form with a decimal point.
struct Float {
    static void Read(long double& aValue, const TField& aField) { aValue = aField.AsFloat(); }
    static TSQLParam Bind(long double aValue) { return FloatToSaveStr(aValue); }
};
// A number saved in the regional form (decimal comma).
struct FloatRegional {
    static void Read(long double& aValue, const TField& aField) { aValue = aField.AsFloat(); }
    static TSQLParam Bind(long double aValue) { return FloatToStrRegional(aValue); }
};
// A price: read as a whole amount (halves to even), saved like any number.
struct Whole {
    static void Read(long double& aValue, const TField& aField) { aValue = RoundToWhole(aField.AsFloat()); }
    static TSQLParam Bind(long double aValue) { return FloatToSaveStr(aValue); }
};
// A text (std::string or TTextN).
struct Text {
    template <class T>
    static void Read(T& aValue, const TField& aField) { aValue = aField.AsString(); }
    static TSQLParam Bind(const std::string& aValue) { return UpdateStringToSQL(aValue); }
};
// A text(N) kept in a plain string: at most N characters when read (TextN), written whole.
template <size_t N>
struct TextOf {
    static void Read(std::string& aValue, const TField& aField) { aValue = TextN(aField.AsString(), N); }
    static TSQLParam Bind(const std::string& aValue) { return UpdateStringToSQL(aValue); }
};
// A text written as it is (JSON text, whose double quotes must stay).
struct AsIs {
    static void Read(std::string& aValue, const TField& aField) { aValue = aField.AsString(); }
    static TSQLParam Bind(const std::string& aValue) { return aValue; }
};
// A flag stored as "1" or "0".
struct Bool {
    static void Read(bool& aValue, const TField& aField) { aValue = aField.AsBoolean(); }
    static TSQLParam Bind(bool aValue) { return BooleanToStrInt(aValue); }
};
// A date-time stored as "YYYY-MM-DD HH:MM:SS".
struct Date {
    static void Read(TDateTime& aValue, const TField& aField) { aValue = aField.AsDateTime(); }
    static TSQLParam Bind(TDateTime aValue) { return DateTimeToISOStr(aValue); }
};

// The kind a field of type T has unless its column names another.
template <class T>
struct DefaultOf {
    using Kind = Text;
};
template <>
struct DefaultOf<int> {
    using Kind = Int;
};
template <>
struct DefaultOf<long double> {
    using Kind = Float;
};
template <>
struct DefaultOf<bool> {
    using Kind = Bool;
};
template <>
struct DefaultOf<TDateTime> {
    using Kind = Date;
};
}  // namespace ColumnKind

// A binding that writes the time of the save.
template <class F>
TSQLParam NowText(const F&) {
    return DateTimeToISOStr(Now());
}

template <class F>
struct TColumn {
    using TRead = void (*)(F&, const TField&);
    using TBind = TSQLParam (*)(const F&);

    const char* Name = nullptr;
    TRead Read = nullptr;   // nullptr: the column is only written
    TBind Insert = nullptr; // nullptr: an INSERT leaves it to its default
    TBind Update = nullptr; // nullptr: an UPDATE leaves it as it is
    bool Optional = false;  // read only when the row has the column (a list query's extra)

    // The same column written as aInsert gives on an INSERT and aUpdate on an UPDATE.
    constexpr TColumn WrittenAs(TBind aInsert, TBind aUpdate) const {
        TColumn column = *this;
        column.Insert = aInsert;
        column.Update = aUpdate;
        return column;
    }
    // The same column written as the time of the save; on an UPDATE only.
    constexpr TColumn SavedAsNow() const { return WrittenAs(NowText<F>, NowText<F>); }
    constexpr TColumn UpdatedAsNow() const { return WrittenAs(Insert, NowText<F>); }
    // The same column read only when the row has it.
    constexpr TColumn IfPresent() const {
        TColumn column = *this;
        column.Optional = true;
        return column;
    }
    // The same column read only, never written.
    constexpr TColumn ReadOnly() const { return WrittenAs(nullptr, nullptr); }
};

// The field that the members Member, Rest... reach from aFrom, each a member of what the one before
// reached; a member that holds a pointer is followed to what it points to.
template <auto Member, auto... Rest, class T>
constexpr auto& ReachField(T& aFrom) {
    auto& next = aFrom.*Member;
    if constexpr (std::is_pointer_v<std::remove_cvref_t<decltype(next)>>) {
        if constexpr (sizeof...(Rest) == 0) return *next;
        else return ReachField<Rest...>(*next);
    } else {
        if constexpr (sizeof...(Rest) == 0) return next;
        else return ReachField<Rest...>(next);
    }
}

// The fields struct a chain of members starts from, and the type of the field it reaches.
template <auto Member, auto... Rest>
struct TFieldPath {
    using Fields = typename TFieldMember<decltype(Member)>::Fields;
    using Type = std::remove_cvref_t<decltype(ReachField<Member, Rest...>(std::declval<Fields&>()))>;
};

// The column aName bound to the field the chain of members Path reaches, read and written as Kind.
template <class Kind, auto... Path>
constexpr TColumn<typename TFieldPath<Path...>::Fields> ColumnAt(const char* aName) {
    using F = typename TFieldPath<Path...>::Fields;
    TColumn<F> column;
    column.Name = aName;
    column.Read = [](F& aFields, const TField& aField) { Kind::Read(ReachField<Path...>(aFields), aField); };
    column.Insert = [](const F& aFields) { return Kind::Bind(ReachField<Path...>(aFields)); };
    column.Update = column.Insert;
    return column;
}
// The same, read and written as the type of the field.
template <auto... Path>
constexpr TColumn<typename TFieldPath<Path...>::Fields> ColumnAt(const char* aName) {
    return ColumnAt<typename ColumnKind::DefaultOf<typename TFieldPath<Path...>::Type>::Kind, Path...>(aName);
}

// The column aName bound to the field Member, read and written as Kind (by default as its type).
template <auto Member, class Kind = typename ColumnKind::DefaultOf<typename TFieldMember<decltype(Member)>::Type>::Kind>
constexpr TColumn<typename TFieldMember<decltype(Member)>::Fields> Column(const char* aName) {
    return ColumnAt<Kind, Member>(aName);
}

// A column that is not read and is written as the time of the save.
template <class F>
constexpr TColumn<F> SavedNow(const char* aName) {
    TColumn<F> column;
    column.Name = aName;
    return column.SavedAsNow();
}

template <class F>
class TRecordColumns {
public:
    TRecordColumns(const char* aTable, std::initializer_list<TColumn<F>> aColumns)
        : FTable(aTable), FColumns(aColumns), FReadList(ReadNames(FColumns)) {
        std::string names, marks, sets;
        for (const TColumn<F>& column : FColumns) {
            if (column.Insert) {
                names += std::string(names.empty() ? "`" : ", `") + column.Name + "`";
                marks += marks.empty() ? "?" : ", ?";
            }
            if (column.Update) sets += std::string(sets.empty() ? "`" : ", `") + column.Name + "` = ?";
        }
        FInsertSQL = "INSERT INTO `" + FTable + "` (" + names + ") VALUES (" + marks + ")";
        FInsertWithIDSQL = "INSERT INTO `" + FTable + "` (`id`, " + names + ") VALUES (?, " + marks + ")";
        FUpdateSQL = "UPDATE `" + FTable + "` SET " + sets + " WHERE `id` = ?";
        FStoredSQL = "SELECT 1 FROM `" + FTable + "` WHERE `id` = ?";
    }
    TRecordColumns(const TRecordColumns&) = delete;
    TRecordColumns& operator=(const TRecordColumns&) = delete;

    const std::string& Table() const { return FTable; }
    const std::string& InsertSQL() const { return FInsertSQL; }
    const std::string& InsertWithIDSQL() const { return FInsertWithIDSQL; }
    const std::string& UpdateSQL() const { return FUpdateSQL; }

    // Reads every read column of the row into aFields, in the list's order (or those from the
    // aFirst-th read column on, up to the aEnd-th); throws EDatabaseError for a missing column that is
    // not optional, and the field's conversion error for a value it cannot take, leaving the fields
    // of the columns before it read.
    void Read(F& aFields, const TDataSet& aRow, size_t aFirst = 0, size_t aEnd = SIZE_MAX) const {
        const std::vector<int>& indices = aRow.Columns(FReadList);
        size_t index = 0;
        for (const TColumn<F>& column : FColumns) {
            if (!column.Read) continue;
            if (index >= aEnd) break;
            if (index >= aFirst && (indices[index] >= 0 || !column.Optional))
                column.Read(aFields, aRow.FieldOf(FReadList, indices, index));
            ++index;
        }
    }
    // Whether a row of id aID is stored; throws when the statement cannot run.
    bool Stored(TMyConnection& aConnection, int aID) const { return !aConnection.Query(FStoredSQL, {aID})->Eof(); }
    // Inserts a row of aFields; answers its id (0 when the statement failed).
    long long Insert(TMyConnection& aConnection, const F& aFields) const {
        TSQLParams values;
        for (const TColumn<F>& column : FColumns)
            if (column.Insert) values.push_back(column.Insert(aFields));
        return aConnection.ExecuteInsert(FInsertSQL, values);
    }
    // Inserts a row of aFields with the id aID; answers the number of rows written (0 when the
    // statement failed).
    int InsertWithID(TMyConnection& aConnection, const F& aFields, int aID) const {
        TSQLParams values{aID};
        for (const TColumn<F>& column : FColumns)
            if (column.Insert) values.push_back(column.Insert(aFields));
        return aConnection.ExecuteDirect(FInsertWithIDSQL, values);
    }
    // Writes aFields to the row aID; answers whether the statement ran.
    bool Update(TMyConnection& aConnection, const F& aFields, int aID) const {
        TSQLParams values;
        for (const TColumn<F>& column : FColumns)
            if (column.Update) values.push_back(column.Update(aFields));
        values.push_back(aID);
        return aConnection.Execute(FUpdateSQL, values);
    }

private:
    static std::vector<const char*> ReadNames(const std::vector<TColumn<F>>& aColumns) {
        std::vector<const char*> names;
        for (const TColumn<F>& column : aColumns)
            if (column.Read) names.push_back(column.Name);
        return names;
    }

    std::string FTable;
    std::vector<TColumn<F>> FColumns;
    TColumnList FReadList;
    std::string FInsertSQL;
    std::string FInsertWithIDSQL;
    std::string FUpdateSQL;
    std::string FStoredSQL;
};
