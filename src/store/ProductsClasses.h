// Products, as the cloud owns them and the server mirrors them in `products`; the record's ID is
// the cloud's product ID. Prices and VAT classes per serving (normal or take-away, whole or half).
#pragma once

#include "base/ServerApiResponse.h"
#include "store/CacheClasses.h"
#include "store/CatalogueList.h"
#include "store/Record.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct TProductFields {
    int IDCategory = 0;
    TTextN<100> Name;
    int Position = 0;
    long double PriceNormal = 0;
    long double PriceReduced = 0; // column price_delivery
    TTextN<32> Ean;
    TTextN<32> Plu;
    long double HalfPriceNormal = 0;
    long double HalfPriceReduced = 0; // column half_price_delivery
    TTextN<10> VatNormal;             // "FULL", "REDUCED", "REDUCED2", "REDUCED3", "NONE"
    TTextN<20> VatTakeAway;
    bool OnTableClose = false;        // column auto_print_on_close
    TTextN<10> CategoryColor;         // never stored with the product
};

class TDataProduct : public TRecord<TDataProduct, TProductFields> {
public:
    static const TRecordColumns<TProductFields>& Columns();
    using TRecord::Assign;

    // Clears, then for aID > 0 loads the product joined with its category (whose colour the row
    // carries as `_CategoryColor`; the row reader leaves CategoryColor empty).
    void GetDataOfID(int aID) override;

    // Reads a product object in the cloud's long or the terminals' short keys. A bad integer or
    // half price rejects it silently (cleared, false); otherwise answers Exists (ID <> 0).
    bool Assign(const TJson& aJsonValue);
    // The first cached product with this ID, EAN or PLU, or a cleared record.
    void GetDataFromCache(int aID);
    void GetDataFromCacheEAN(const std::string& aEan);
    void GetDataFromCachePLU(const std::string& aPlu);

    // The unit price: the normal (or half) price, the reduced one when the applicable VAT class is
    // "REDUCED"; 1 for a record without ID.
    long double GetPrice(bool aIsTakeAway, bool aIsHalf) const;
    // The restaurant's rate of the applicable VAT class (0 for an unknown class); the full rate for
    // a record without ID.
    long double GetVat(bool aIsTakeAway) const;
    // VatTakeAway or VatNormal; "FULL" for a record without ID.
    std::string GetVatType(bool aIsTakeAway) const;

    // Comparison key of everything stored, and the category colour, joined by "+".
    std::string ValuesToString() const;
    // Updates the row of this ID, or inserts it with this ID. Answers whether the statement ran.
    bool Save();
};

class TListProducts : public TCatalogueList<TDataProduct> {
public:
    using TCatalogueList::TCatalogueList;
    // The first member with this ID, or nullptr.
    TDataProduct* GetProduct(int aID) const { return Find(aID); }
    // Brings `products` in line with this list (TCatalogueList) in one transaction. Answers whether
    // every step ran.
    bool Save() const;
};

using TProductsCache = TRecordCache<TDataProduct>;

// The current restaurant's cache.
TProductsCache& GetProductsCache();

// Hands each product of the category aIDCategory (of every category when it is 0) to aProduct in
// the menu's order (position, then id), with the colour of its category ("" without one). Throws
// when the statement cannot run.
void ForEachMenuProduct(int aIDCategory,
                        const std::function<void(const TDataProduct&, const std::string& aColor)>& aProduct);
