/*
 * Turns the payloads of the catalogue downloads into lists of records. Each ReadPayload names its
 * array and gives ReadArray a function that takes ownership of an accepted record and adds it to
 * the parser's list.
 */
#include "cloud/CatalogueParsers.h"

namespace {

// The elements of the payload's array aName that the record reader accepts.
template <class TRecord, class TAdd>
void ReadArray(const TJson& aData, const char* aName, TAdd aAdd) {
    // A payload without the array adds nothing and raises nothing, so the caller sees an empty
    // download rather than an error.
    if (!aData.is_object()) return;
    auto it = aData.find(aName);
    if (it == aData.end() || !it->is_array()) return;
    for (const TJson& element : *it) {
        // A fresh record per element keeps values of one element out of the next; a rejected one
        // is freed at the end of the pass.
        auto record = std::make_unique<TRecord>();
        if (record->Assign(element)) aAdd(std::move(record));
    }
}

}  // namespace

void TProcessorQuelmarCurrencies::ReadPayload(const TJson& aData) {
    ReadArray<TDataCurrency>(aData, "currencies", [this](auto r) { Currencies.push_back(std::move(r)); });
}

void TProcessorQuelmarUsers::ReadPayload(const TJson& aData) {
    ReadArray<TDataUser>(aData, "users", [this](auto r) { Users.push_back(std::move(r)); });
}

void TProcessorQuelmarCategories::ReadPayload(const TJson& aData) {
    ReadArray<TDataCategory>(aData, "categories", [this](auto r) { Categories.Add(std::move(r)); });
}

void TProcessorQuelmarProducts::ReadPayload(const TJson& aData) {
    ReadArray<TDataProduct>(aData, "products", [this](auto r) { Products.Add(std::move(r)); });
}
