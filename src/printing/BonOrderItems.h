// What ticket composition reads of a desk's order items and of their products.
#pragma once

#include <string>
#include <vector>

struct TBonOrderItem {
    long double CountNew = 0; // count minus closed count
    int IDProduct = 0;
    int IDGroup = 0;     // course
    int IDSubGroupX = 0; // sub-group, 0 for none
    bool IsHalf = false;
    std::string Name;
    std::string Note;
    // The product, looked up by IDProduct.
    bool ProductExists = false;
    bool ProductOnTableClose = false; // the product goes on the kitchen ticket
};

struct TBonOrderItems {
    std::string DeskName;
    std::vector<TBonOrderItem> Items;
};
