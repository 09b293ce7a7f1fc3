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

class TProcessorQuelmarCurrencies : public TQuelmarResponseParser {
public:
    explicit TProcessorQuelmarCurrencies(std::string aContent)
        : TQuelmarResponseParser(std::move(aContent), TCloudErrorForm::ErrorCodeMessage) {}
    std::vector<std::unique_ptr<TDataCurrency>> Currencies;

protected:
    void ReadPayload(const TJson& aData) override;
};

class TProcessorQuelmarUsers : public TQuelmarResponseParser {
public:
    explicit TProcessorQuelmarUsers(std::string aContent)
        : TQuelmarResponseParser(std::move(aContent), TCloudErrorForm::ErrorCodeMessage) {}
    std::vector<std::unique_ptr<TDataUser>> Users;

protected:
    void ReadPayload(const TJson& aData) override;
};

class TProcessorQuelmarCategories : public TQuelmarResponseParser {
public:
    explicit TProcessorQuelmarCategories(std::string aContent)
        : TQuelmarResponseParser(std::move(aContent), TCloudErrorForm::ErrorCodeMessage) {}
    TListCategories Categories;

protected:
    void ReadPayload(const TJson& aData) override;
};

class TProcessorQuelmarProducts : public TQuelmarResponseParser {
public:
    explicit TProcessorQuelmarProducts(std::string aContent)
        : TQuelmarResponseParser(std::move(aContent), TCloudErrorForm::None, true) {}
    TListProducts Products;

protected:
    void ReadPayload(const TJson& aData) override;
};
