// Parsers of the catalogue downloads: each element of the answer's array is read by its record's
// JSON reader; an element the reader rejects is left out.
#pragma once

#include "cloud/ResponseParser.h"
#include "store/CategoriesClasses.h"
#include "store/CurrenciesClasses.h"
#include "store/ProductsClasses.h"
#include "store/UsersClasses.h"

#include <memory>
#include <vector>

// How a catalogue answer is written: the name of the array in "data" and the answer's error form.
struct TCatalogueAnswer {
    const char* Array;
    TCloudErrorForm ErrorForm;
    bool AllOptional = false;
};

template <class TRecord, const TCatalogueAnswer& Answer>
class TCatalogueParser : public TQuelmarResponseParser {
public:
    explicit TCatalogueParser(std::string aContent)
        : TQuelmarResponseParser(std::move(aContent), Answer.ErrorForm, Answer.AllOptional) {}

    std::vector<std::unique_ptr<TRecord>> Records;

protected:
    void ReadPayload(const TJson& aData) override {
        if (!aData.is_object()) return;
        auto it = aData.find(Answer.Array);
        if (it == aData.end() || !it->is_array()) return;
        for (const TJson& element : *it) {
            auto record = std::make_unique<TRecord>();
            if (record->Assign(element)) Records.push_back(std::move(record));
        }
    }
};

inline constexpr TCatalogueAnswer CurrenciesAnswer{"currencies", TCloudErrorForm::ErrorCodeMessage};
inline constexpr TCatalogueAnswer UsersAnswer{"users", TCloudErrorForm::ErrorCodeMessage};
inline constexpr TCatalogueAnswer CategoriesAnswer{"categories", TCloudErrorForm::ErrorCodeMessage};
inline constexpr TCatalogueAnswer ProductsAnswer{"products", TCloudErrorForm::None, true};

using TProcessorQuelmarCurrencies = TCatalogueParser<TDataCurrency, CurrenciesAnswer>;
using TProcessorQuelmarUsers = TCatalogueParser<TDataUser, UsersAnswer>;
using TProcessorQuelmarCategories = TCatalogueParser<TDataCategory, CategoriesAnswer>;
using TProcessorQuelmarProducts = TCatalogueParser<TDataProduct, ProductsAnswer>;
