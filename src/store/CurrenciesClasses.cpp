#include "store/CurrenciesClasses.h"

#include "store/CatalogueJson.h"
#include "store/RecordJson.h"

namespace {

// The display text is stored as it came, double quotes and all.
struct TextAsReceived {
    template <class T>
    static void Read(T& aValue, const TField& aField) { aValue = aField.AsString(); }
    static TSQLParam Bind(const std::string& aValue) { return aValue; }
};

// The rate: a decimal number with a point or a comma, in the row as in the JSON (JsonDecimal).
struct Decimal {
    static void Read(long double& aValue, const TField& aField) { aValue = JsonDecimal(TJson(aField.AsString())); }
    static void Read(long double& aField, const TJson& aValue) { aField = JsonDecimal(aValue); }
    static TSQLParam Bind(long double aValue) { return FloatToSaveStr(aValue); }
};

}  // namespace

const TRecordColumns<TCurrencyFields>& TDataCurrency::Columns() {
    using F = TCurrencyFields;
    static const TRecordColumns<F> columns("currencies", {
        Column<&F::Code>("code"),
        Column<&F::Display, TextAsReceived>("display"),
        Column<&F::ConvertKc, Decimal>("convert_kc"),
        Column<&F::Format>("format"),
    });
    return columns;
}

bool TDataCurrency::Assign(const TJson& aJsonValue) {
    using F = TCurrencyFields;
    return ReadJsonRecord(aJsonValue, {
        JsonMember<&F::Code, JsonKind::Text>("code"),
        JsonMember<&F::Display, JsonKind::Text>("display"),
        JsonMember<&F::ConvertKc, Decimal>("convert_kc"),
        JsonMember<&F::Format, JsonKind::Text>("format"),
    }, "JSON value \"currency\" is not an object", "Při načtení dat měny z JSONu došlo k chybě: ");
}

bool TDataCurrency::Save() {
    try {
        return SaveRowUnderID();
    } catch (const std::exception&) {
        return false;
    }
}
