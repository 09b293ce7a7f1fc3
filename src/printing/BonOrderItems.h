// What ticket composition reads of a desk's order items and of their products.
#pragma once

#include <string>
#include <vector>

class TListOrderItems;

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

// The store's order items of a desk as composition reads them, in list order. Each item's product
// is read from the selected database by the item's product id (a half portion's negated id
// names the same product); a product that is not stored, or cannot be read, does not exist.
TBonOrderItems BonOrderItemsOf(const TListOrderItems& aOrderItems);
