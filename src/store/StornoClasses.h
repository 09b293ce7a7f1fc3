// One cancelled quantity of an order item (table "storno"), written after the cloud accepted the
// cancellation; the next till closing stamps it.
#pragma once

#include "base/DateTime.h"
#include "base/ServerApiResponse.h"
#include "store/Record.h"

#include <memory>
#include <vector>

constexpr const char* TableNameStorno = "storno";

struct TStornoFields {
    int IDUser = 0;
    int IDProduct = 0;
    int IDClosure = 0; // 0 until a closure takes the record
    TTextN<255> Name;
    long double Count = 0;
    long double Price = 0;
    bool ToWareHouse = false; // the goods went back to stock
    TDateTime Closed = 0;
    TDateTime CreatedAt = 0;
};

class TDataStorno : public TRecord<TDataStorno, TStornoFields> {
public:
    static const TRecordColumns<TStornoFields>& Columns();
    using TRecord::Assign;

    // Exists (and the answer) is ID <> 0; false after a failure. "count" and "price" that are no
    // numbers keep their values.
    bool Assign(const TJson& aJsonValue);

    // Inserts a new row; ID stays as it was. A failure goes to the error log and answers false (a
    // failed statement also marks a surrounding TMyConnection::InTransaction as failed).
    bool Save();
};

// The storno records not yet closed (closed not set), by ascending id. Throws when the statement
// cannot run.
std::vector<std::unique_ptr<TDataStorno>> ReadOpenStorno();
// Gives the storno records not yet closed to the closure and stamps them closed at aClosed. Answers
// whether both statements ran.
bool CloseOpenStorno(int aIDClosure, TDateTime aClosed);
