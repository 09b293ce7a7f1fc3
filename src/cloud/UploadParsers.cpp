/*
 * Reads the payloads of upload answers; one of an unexpected shape leaves the result fields
 * unchanged.
 */
#include "cloud/UploadParsers.h"

#include "base/Conversions.h"

void TProcessorQuelmarOrders::ReadPayload(const TJson& aData) {
    if (!aData.is_object()) return;
    auto order = aData.find("order");
    if (order != aData.end() && order->is_object()) IDInQuelmar = IntegerMember(*order, "quelmar_id");
}

void TProcessorQuelmarBonPrinting::ReadPayload(const TJson& aData) {
    // This override does not call the order parser's, so IDInQuelmar stays 0 for kitchen tickets.
    if (aData.is_object()) IDStockTaking = IntegerMember(aData, "id");
}

void TProcessorQuelmarWarehouse::ReadPayload(const TJson& aData) {
    if (!aData.is_object()) return;
    auto results = aData.find("updateResults");
    if (results == aData.end() || !results->is_object()) return;
    try {
        for (const auto& member : results->items()) {
            // Only a plain false rejects: {"12": true, "13": false, "14": null} accepts 12 and 14.
            if (member.value().is_boolean() && !member.value().get<bool>()) continue;
            if (!GetStrIsInt(member.key())) continue;
            Accepted.push_back(std::stoi(member.key()));
        }
    } catch (const std::exception&) {
    }
}
