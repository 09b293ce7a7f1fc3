// The lines of a kitchen or other ticket, composed from a desk's new items: printed on the ticket
// and sent to the cloud with it.
#pragma once

#include <string>

enum PrintItemType { pitSpace, pitGroup, pitProduct, pitSumProductCounts, pitDiscount };

// One print line.
struct TDataPrintBonItem {
    PrintItemType ItemType = pitSpace;
    std::string Id; // product id in decimal (products only)
    std::string Name;
    long double Count = 0; // products only
    bool IsAddon = false;  // second and later item of a non-zero sub-group within a course
    int IdGroup = 0;       // the course of a product line
};
