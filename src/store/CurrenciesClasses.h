// Currencies the restaurant accepts, as the cloud owns them and the server mirrors them in
// `currencies`; the record's ID is the cloud's currency ID.
#pragma once

#include "base/ServerApiResponse.h"
#include "store/Record.h"

#include <string>

struct TCurrencyFields {
    TTextN<10> Code;
    TTextN<10> Display; // stored as received
    long double ConvertKc = 0; // one unit in Czech crowns
    TTextN<10> Format;
};

class TDataCurrency : public TRecord<TDataCurrency, TCurrencyFields> {
public:
    static const TRecordColumns<TCurrencyFields>& Columns();
    using TRecord::Assign;

    // Reads a currency object ("id", "code", "display", "convert_kc", "format"). A bad ID or rate
    // rejects it: logged, cleared, false. Otherwise answers Exists (ID <> 0).
    bool Assign(const TJson& aJsonValue);
    // Updates the row of this ID, or inserts it with this ID. Answers whether the statement ran.
    bool Save();
};
