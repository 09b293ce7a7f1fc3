// The part every record class with a column list shares (RecordColumns.h). A record class keeps its
// stored and in-memory fields in a plain struct with their cleared values as initialisers, names
// its table's columns once (a static Columns()), and derives from TRecord:
//
//   struct TStornoFields { int IDUser = 0; TTextN<255> Name; ... };
//   class TDataStorno : public TRecord<TDataStorno, TStornoFields> {
//   public:
//       static const TRecordColumns<TStornoFields>& Columns();
//   };
//
// TRecord sets TableName, clears the fields to their initialisers, copies them in Assign (from a
// record of the same class), clones, reads a row through the column list and reads and writes its
// JSON form through a member table (ReadJsonForm, ReadJsonRecord, WriteJsonForm): a column missing or
// a value that cannot be read clears the whole record, and the class's RowNotRead (when it
// replaces it) reports it. SaveRow writes the record through the same list, SaveRowUnderID a record
// whose ID the cloud gives.
#pragma once

#include "store/DataClasses.h"
#include "store/RecordColumns.h"
#include "store/RecordJson.h"

#include <exception>
#include <initializer_list>
#include <memory>
#include <span>

template <class TSelf, class TFields, class TBase = TData>
class TRecord : public TBase, public TFields {
public:
    TRecord() { this->TableName = TSelf::Columns().Table(); }

    void ClearData() override {
        TBase::ClearData();
        Fields() = TFields{};
    }
    void Assign(const TData& aData) override {
        TBase::Assign(aData);
        if (auto* other = dynamic_cast<const TSelf*>(&aData)) Fields() = static_cast<const TFields&>(*other);
    }
    std::unique_ptr<TData> Clone() const override { return this->template CloneAs<TSelf>(); }
    void GetDataOfRow(const TDataSet& aDataResult) override {
        TBase::GetDataOfRow(aDataResult);
        try {
            TSelf::Columns().Read(Fields(), aDataResult);
        } catch (const std::exception& e) {
            this->ClearData();
            RowNotRead(e);
        }
    }

protected:
    TFields& Fields() { return *this; }
    const TFields& Fields() const { return *this; }

    // Reads the record's JSON form through aMembers (the members aIDKeys name into ID;
    // ReadJsonMembers). A form that is no object, or a value a member cannot take, logs aRejected with
    // the JSON (unless it is nullptr), clears the record and answers false.
    bool ReadJsonForm(const TJson& aJson, std::span<const TJsonMember<TFields>> aMembers, const char* aNotObject,
                      const char* aRejected, std::initializer_list<const char*> aIDKeys = {"id"}) {
        try {
            ReadJsonMembers<TFields>(aJson, this->ID, Fields(), aMembers, aNotObject, aIDKeys);
            return true;
        } catch (const std::exception& e) {
            if (aRejected) LogRejectedJson(aRejected, e, aJson);
            this->ClearData();
            return false;
        }
    }
    bool ReadJsonForm(const TJson& aJson, std::initializer_list<TJsonMember<TFields>> aMembers, const char* aNotObject,
                      const char* aRejected, std::initializer_list<const char*> aIDKeys = {"id"}) {
        return ReadJsonForm(aJson, std::span<const TJsonMember<TFields>>(aMembers.begin(), aMembers.size()),
                            aNotObject, aRejected, aIDKeys);
    }
    // ReadJsonForm for a record its form names by an id: it exists when the form gave it one.
    // Answers whether it exists.
    bool ReadJsonRecord(const TJson& aJson, std::span<const TJsonMember<TFields>> aMembers, const char* aNotObject,
                        const char* aRejected, std::initializer_list<const char*> aIDKeys = {"id"}) {
        this->Exists = ReadJsonForm(aJson, aMembers, aNotObject, aRejected, aIDKeys) && this->ID != 0;
        return this->Exists;
    }
    bool ReadJsonRecord(const TJson& aJson, std::initializer_list<TJsonMember<TFields>> aMembers,
                        const char* aNotObject, const char* aRejected,
                        std::initializer_list<const char*> aIDKeys = {"id"}) {
        return ReadJsonRecord(aJson, std::span<const TJsonMember<TFields>>(aMembers.begin(), aMembers.size()),
                              aNotObject, aRejected, aIDKeys);
    }
    // The record's JSON form as aMembers write it, ID as aIDKey first (WriteJsonMembers).
    TJson WriteJsonForm(std::span<const TJsonMember<TFields>> aMembers, const char* aIDKey = "id") const {
        return WriteJsonMembers<TFields>(this->ID, Fields(), aMembers, aIDKey);
    }

    // What a record class does after a row it could not read cleared it; nothing by default.
    virtual void RowNotRead(const std::exception&) {}

    // Updates the row of ID when one is stored, else inserts one and takes its id; then reloads the
    // record. Holds the connection's lock throughout. Throws EDatabaseError when the lock is not
    // obtained or a statement fails (which also marks a surrounding transaction as failed).
    void SaveRow() {
        TMyConnection& db = Connection();
        TDBHold hold = db.Hold();
        if (!hold.Owned()) throw EDatabaseError("Nedočkal jsem se přistupu k DB");
        if (this->ID > 0 && TSelf::Columns().Stored(db, this->ID)) {
            if (!TSelf::Columns().Update(db, Fields(), this->ID))
                throw EDatabaseError("Příkaz UPDATE se nepodařilo provést");
        } else {
            const long long id = TSelf::Columns().Insert(db, Fields());
            if (id <= 0) throw EDatabaseError("Příkaz INSERT se nepodařilo provést");
            this->ID = static_cast<int>(id);
        }
        this->GetDataOfID(this->ID);
    }

    // For a record whose ID the cloud gives: updates the row of ID when one is stored, else inserts
    // a row with that ID. The record stays as it is. Answers whether the statement ran (the insert:
    // whether it wrote a row); throws when there is no connection or the look-up cannot run.
    bool SaveRowUnderID() {
        TMyConnection& db = Connection();
        if (this->ID > 0 && TSelf::Columns().Stored(db, this->ID))
            return TSelf::Columns().Update(db, Fields(), this->ID);
        return TSelf::Columns().InsertWithID(db, Fields(), this->ID) > 0;
    }
};
