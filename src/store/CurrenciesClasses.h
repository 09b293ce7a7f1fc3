// Currencies the restaurant accepts, as the cloud owns them and the server mirrors them in
// `currencies`; the record's ID is the cloud's currency ID.
#pragma once

#include "base/ServerApiResponse.h"
#include "store/DataClasses.h"

#include <memory>
#include <string>

class TDataCurrency : public TData {
public:
    TDataCurrency();

    void ClearData() override;
    void Assign(const TData& aData) override;
    std::unique_ptr<TData> Clone() const override { return CloneAs<TDataCurrency>(); }
    void GetDataOfRow(const TDataSet& aDataResult) override;

    // Reads a currency object ("id", "code", "display", "convert_kc", "format"). A bad ID or rate
    // rejects it: logged, cleared, false. Otherwise answers Exists (ID <> 0).
    bool Assign(const TJson& aJsonValue);
    // Updates the row of this ID, or inserts it with this ID. Answers whether the statement ran.
    bool Save();

    std::string Code;     // text(10)
    std::string Display;  // text(10), stored as received
    long double ConvertKc = 0;  // one unit in Czech crowns
    std::string Format;   // text(10)
};
