/*
 * Flattens the order items of a desk into plain values, in list order, and adds to each two flags
 * of its product.
 */
#include "printing/BonOrderItems.h"

#include "store/OrdersClasses.h"
#include "store/ProductsClasses.h"

#include <map>

TBonOrderItems BonOrderItemsOf(const TListOrderItems& aOrderItems) {
    TBonOrderItems result;
    result.DeskName = aOrderItems.DeskName();
    // One read per product, however many lines carry it.
    std::map<int, std::pair<bool, bool>> products;
    for (size_t i = 0; i < aOrderItems.Count(); ++i) {
        const TDataOrderItem& item = aOrderItems.Items(i);
        const int productId = item.GetProductID();
        // The map keeps missing products too, so a product that does not exist is also looked up
        // just once. With ids 4, 4 and 9 the three lines cost two reads.
        auto found = products.find(productId);
        if (found == products.end()) {
            TDataProduct product;
            product.GetDataOfID(productId);
            found = products.emplace(productId, std::make_pair(product.Exists, product.OnTableClose)).first;
        }
        TBonOrderItem line;
        line.CountNew = item.CountNew();
        line.IDProduct = productId;
        line.IDGroup = item.IDGroup;
        line.IDSubGroupX = item.IDSubGroupX;
        line.IsHalf = item.IsHalf;
        line.Name = item.Name.str();
        line.Note = item.Note.str();
        line.ProductExists = found->second.first;
        line.ProductOnTableClose = found->second.second;
        result.Items.push_back(std::move(line));
    }
    return result;
}
