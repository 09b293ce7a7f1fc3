// Parsers of the answers to the uploads: orders, closures and open desks, storno, kitchen tickets.
#pragma once

#include "cloud/ResponseParser.h"

#include <vector>

// Order upload: errors in "error_info", the cloud's id of the order in "data"."order"."quelmar_id".
class TProcessorQuelmarOrders : public TQuelmarResponseParser {
public:
    explicit TProcessorQuelmarOrders(std::string aContent)
        : TQuelmarResponseParser(std::move(aContent), TCloudErrorForm::ErrorInfo) {}
    int IDInQuelmar = 0;

protected:
    void ReadPayload(const TJson& aData) override;
};

// Kitchen-ticket upload: errors in "error_info", "data"."id".
class TProcessorQuelmarBonPrinting : public TProcessorQuelmarOrders {
public:
    using TProcessorQuelmarOrders::TProcessorQuelmarOrders;
    int IDStockTaking = 0;

protected:
    void ReadPayload(const TJson& aData) override;
};

// Storno upload: errors in "error_info", no payload.
class TProcessorQuelmarStornoOrderItem : public TQuelmarResponseParser {
public:
    explicit TProcessorQuelmarStornoOrderItem(std::string aContent)
        : TQuelmarResponseParser(std::move(aContent), TCloudErrorForm::ErrorInfo) {}
};

// Closure and open-desk uploads: errors in "error_info", no payload.
class TProcessorCloseNewOrders : public TQuelmarResponseParser {
public:
    explicit TProcessorCloseNewOrders(std::string aContent)
        : TQuelmarResponseParser(std::move(aContent), TCloudErrorForm::ErrorInfo) {}
};

// Stock upload: errors in "error_code"/"error_message"; the products that "data"."updateResults"
// names with a value other than false are the ones the cloud took (Accepted).
class TProcessorQuelmarWarehouse : public TQuelmarResponseParser {
public:
    explicit TProcessorQuelmarWarehouse(std::string aContent)
        : TQuelmarResponseParser(std::move(aContent), TCloudErrorForm::ErrorCodeMessage) {}
    std::vector<int> Accepted;

protected:
    void ReadPayload(const TJson& aData) override;
};
