// Stock movements waiting to be reported to the cloud (`warehouse`): a positive Count was taken
// from stock (sold), a negative one returned to it (a cancelled item sent back).
#pragma once

#include "store/Record.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// A product's movements that wait for the upload: the product id (also as stored, for the form),
// the sum of their counts and the newest row of them.
struct TStockSum {
    int IDProduct = 0;
    std::string ProductText;
    long double Count = 0;
    long long LastID = 0;
};

struct TWarehouseFields {
    int IDProduct = 0;
    long double Count = 0;
    double RealQuantity = 0;  // not stored
    int Tolerancy = 0;        // not stored
};

class TDataWarehouse : public TRecord<TDataWarehouse, TWarehouseFields> {
public:
    static const TRecordColumns<TWarehouseFields>& Columns();

    // Inserts one movement (the row ID from the table's counter). Answers whether it ran.
    bool Save();
    // The waiting movements summed per product (movements without a product left out), at most
    // aProducts products. Throws when the statement cannot run.
    static std::vector<TStockSum> ReadSums(int aProducts);
    // Deletes the movements an upload reported: for each product, its rows up to the newest row the
    // upload read (row IDs only grow and are never reused, so a movement recorded after the read
    // stays for the next upload). All products in one transaction. Answers whether it was committed.
    static bool DeleteReported(const std::map<int, long long>& aLastIDByProduct);
};
