// Order items against the catalogue: VAT refresh, the VAT totals of an order, product lines,
// category colours and the stock movements of a desk.
#include "MoneyFixture.h"

#include "store/CategoriesClasses.h"
#include "store/DeskClasses.h"
#include "store/OrdersClasses.h"
#include "store/RestaurantClasses.h"

#include <gtest/gtest.h>

namespace {

// Each test starts with the five rates and product 12 below, so every expected price and tax can
// be worked out from this class alone.
class OrderVatsTest : public MoneyTest {
protected:
    void SetUp() override {
        MoneyTest::SetUp();
        // The record is copied, changed and set back whole. The rates all differ, so a rate taken
        // from the wrong class shows in the result.
        TDataRestaurant restaurant = *GetRestaurant();
        restaurant.VatFull = 21;
        restaurant.VatReduced = 15;
        restaurant.VatReduced2 = 10;
        restaurant.VatReduced3 = 12;
        restaurant.VatNone = 0;
        SetRestaurant(restaurant);
        // Product 12: reduced VAT when eaten in, full VAT taken away.
        Db->Execute("INSERT INTO `products` (`id`, `id_category`, `name`, `price_normal`, `price_delivery`, "
                    "`half_price_normal`, `half_price_delivery`, `vat_normal`, `vat_takeaway`) "
                    "VALUES (12, 1, 'Guláš', 100, 90, 60, 55, 'REDUCED', 'FULL')");
    }
    // The caches are reached through functions and are not members of the fixture. They are
    // emptied so that a product or colour saved by one test is not found by the next.
    void TearDown() override {
        GetProductsCache().Clear();
        GetCategoriesCache().Clear();
        MoneyTest::TearDown();
    }

    // Only the type is given; the other columns keep what the table gives them. The result is the
    // new row's id.
    int AddOrder(const char* aType) {
        return static_cast<int>(Db->ExecuteInsert("INSERT INTO `orders` (`type`) VALUES (?)", {aType}));
    }
    // The order id is not checked, so callers may pass 0 for a line of no order or an id no order
    // has. Price, count and rate are passed as text.
    int AddLine(int aOrder, int aProduct, const char* aPrice, const char* aCount, const char* aVat,
                const char* aVatType, bool aHalf = false) {
        return static_cast<int>(Db->ExecuteInsert(
            "INSERT INTO `orders_items` (`id_order`, `id_product`, `name`, `price`, `count`, `vat`, `vat_type`, "
            "`is_half`) VALUES (?, ?, 'line', ?, ?, ?, ?, ?)",
            {aOrder, aProduct, aPrice, aCount, aVat, aVatType, aHalf ? 1 : 0}));
    }
};

TEST_F(OrderVatsTest, UpdateVatsFollowsTheProductForTheOrdersTakeawayFlag) {
    int normal = AddOrder("NORMAL");
    int takeaway = AddOrder("TAKEAWAY");
    struct Case {
        int Order, Product;
        bool Half;
        const char* Vat;
        const char* VatType;
        double NewPrice, NewVat;
        const char* NewVatType;
    } cases[] = {
        {normal, 12, false, "21", "FULL", 90, 15, "REDUCED"},  // eaten in: reduced price and rate
        {normal, 12, true, "21", "FULL", 55, 15, "REDUCED"},   // the reduced half price
        {0, 12, false, "21", "FULL", 90, 15, "REDUCED"},       // on a desk: eaten in
        {takeaway, 12, false, "21", "FULL", 100, 21, "FULL"},  // already right: unchanged
        {takeaway, 12, false, "15", "REDUCED", 100, 21, "FULL"}, // taken away: full rate, normal price
        {normal, 0, false, "15", "REDUCED", 100, 15, "REDUCED"},  // no product: unchanged
        {normal, 99, false, "15", "REDUCED", 100, 15, "REDUCED"}, // product gone: unchanged
    };
    for (const Case& c : cases) {
        // Every line is stored at 100, so 90 or 55 afterwards proves that the price was rewritten,
        // while 100 means either kept or set to the normal price.
        int id = AddLine(c.Order, c.Product, "100", "1", c.Vat, c.VatType, c.Half);
        TDataOrderItem item;
        item.GetDataOfID(id);
        // The answer is true even when nothing had to change, as with a missing product or a line
        // that was already right.
        ASSERT_TRUE(item.UpdateVats());
        EXPECT_EQ(item.Price, c.NewPrice) << id;
        EXPECT_EQ(item.Vat, c.NewVat) << id;
        EXPECT_EQ(item.VatType, c.NewVatType) << id;
        // A second object reads the row again, which shows that the refresh reached the database
        // and not only the item in memory.
        TDataOrderItem stored;
        stored.GetDataOfID(id);
        EXPECT_EQ(stored.Price, c.NewPrice) << id;
        EXPECT_EQ(stored.VatType, c.NewVatType) << id;
    }
}

// The prices include tax, so the tax in a total is total * rate / (100 + rate). For REDUCED the
// lines give 115 + 180 = 295, the tax is 295 * 15 / 115 = 38.478, rounded to 38.48, and the base
// is 295 - 38.48 = 256.52.
TEST_F(OrderVatsTest, VatTotalsByTypeOverTheRefreshedItems) {
    // The order is saved first because its lines need its id.
    TDataOrder order;
    order.Typ = OrderType_Normal;
    ASSERT_TRUE(order.Save());
    AddLine(order.ID, 0, "121", "1", "21", "FULL");
    AddLine(order.ID, 0, "115", "1", "15", "REDUCED");
    AddLine(order.ID, 12, "100", "2", "21", "FULL"); // refreshed to REDUCED 15 at 90: 180, VAT 23.48
    AddLine(order.ID, 0, "110", "1", "10", "REDUCED2");
    AddLine(order.ID, 0, "112", "1", "12", "REDUCED3");
    AddLine(order.ID, 0, "50", "1", "0", "NONE");
    // A type outside the known classes adds to none of the totals checked below: no expected value
    // contains these 70.
    AddLine(order.ID, 0, "70", "1", "5", "OTHER");
    AddLine(order.ID + 1, 0, "1000", "1", "21", "FULL"); // another order
    AddDiscount(0, order.ID, "20");                      // desk discounts take no part

    std::unique_ptr<TDataVatsValues> vats = order.GenerateVatsData();
    ASSERT_NE(vats, nullptr);
    struct Case {
        const char* Name;
        long double Value;
        double Expected;
    } cases[] = {
        {"Vat1", vats->Vat1, 21},         {"ZaklDan1", vats->ZaklDan1, 100},
        {"Vat2", vats->Vat2, 38.48},      {"ZaklDan2", vats->ZaklDan2, 256.52},
        {"Vat3", vats->Vat3, 10},         {"ZaklDan3", vats->ZaklDan3, 100},
        {"Vat4", vats->Vat4, 12},         {"ZaklDan4", vats->ZaklDan4, 100},
        {"ZaklNepodlDPH", vats->ZaklNepodlDPH, 50},
        {"PouzitZboz1", vats->PouzitZboz1, 0}, {"UrcenoCerpZuct", vats->UrcenoCerpZuct, 0},
    };
    // The totals are already rounded to two places, so the tolerance only covers the conversion
    // from long double and not a different rounding.
    for (const Case& c : cases) EXPECT_NEAR(static_cast<double>(c.Value), c.Expected, 1e-9) << c.Name;
    // Making the totals also stores the refreshed VAT type, so the call changes rows and is not a
    // plain read.
    EXPECT_EQ(Value("SELECT `vat_type` FROM `orders_items` WHERE `id_product` = 12"), "REDUCED");
}

TEST_F(OrderVatsTest, ProductLineAndCategoryColour) {
    TDataProduct product;
    product.GetDataOfID(12);
    ASSERT_TRUE(product.Exists);
    product.CategoryColor = "00FF00";
    TDataOrderItem item;
    // The ids are set beforehand to show that AssignProduct clears them: the result is a new line
    // that belongs to no order yet.
    item.ID = 7;
    item.IDOrder = 3;
    item.Count = 2;
    item.AssignProduct(product);
    EXPECT_TRUE(item.Exists);
    EXPECT_EQ(item.ID, 0);
    EXPECT_EQ(item.IDOrder, 0);
    EXPECT_EQ(item.IDProduct, 12);
    EXPECT_EQ(item.Name, "Guláš");
    EXPECT_EQ(item.Price, 100); // the normal price, whatever the VAT class
    EXPECT_EQ(item.Vat, 15);
    EXPECT_EQ(item.VatType, "REDUCED");
    // Nothing has been put in the caches yet, so this colour can only come from the product that
    // was assigned.
    EXPECT_EQ(item.GetCategoryColor(), "00FF00");
    EXPECT_EQ(item.GetItem().ID, 12);
    TDataOrderItem copy;
    // Assign carries the product along with the line's own fields, so the copy answers GetItem()
    // as well.
    copy.Assign(item);
    EXPECT_EQ(copy.GetItem().Name, "Guláš");

    // The colour of a product's category comes from the caches.
    std::vector<std::unique_ptr<TDataProduct>> products;
    products.push_back(std::make_unique<TDataProduct>());
    products.back()->GetDataOfID(12);
    GetProductsCache().Save(products);
    std::vector<std::unique_ptr<TDataCategory>> categories;
    categories.push_back(std::make_unique<TDataCategory>());
    // Category 1 is the one product 12 names in `id_category`. The lookup goes from product to
    // category to colour, so both caches must be filled.
    categories.back()->ID = 1;
    categories.back()->Color = "123456";
    GetCategoriesCache().Save(categories);
    TDataOrderItem half;
    // The sign is ignored in the lookup: -12 finds product 12, then category 1 and its colour.
    half.IDProduct = -12;
    EXPECT_EQ(half.GetCategoryColor(), "123456");
    // An item with no product has no category and falls back to a fixed colour.
    TDataOrderItem free;
    EXPECT_EQ(free.GetCategoryColor(), "E88A06");
}

// A movement is the count less the confirmed count, the last argument of AddItem: 3 - 1 = 2, 1 - 3
// = -2, and 2 - 2 = 0 writes no row.
TEST_F(OrderVatsTest, DeskRecordsStockMovementsOfWhatIsNotConfirmed) {
    TDataDesk desk;
    desk.Name = "A";
    ASSERT_TRUE(desk.Save());
    AddItem(desk.ID, 0, 5, "100", "3", "0", "1");   // 2 taken from stock
    AddItem(desk.ID, 0, 6, "100", "1", "0", "3");   // 2 returned after a reduction
    AddItem(desk.ID, 0, 0, "100", "4", "0", "0");   // a free item: no stock
    AddItem(desk.ID, 0, 7, "100", "2", "0", "2");   // confirmed already
    AddItem(desk.ID + 100, 0, 8, "100", "2");       // another desk
    ASSERT_TRUE(desk.SaveToWarehouse());
    auto rows = Db->Query("SELECT `id_product`, `count` FROM `warehouse` ORDER BY `id`");
    std::vector<std::string> movements;
    for (; !rows->Eof(); rows->Next())
        movements.push_back(rows->Field(0).AsString() + ":" + rows->Field(1).AsString());
    // The query is released before the desk writes again, so no read stays open on the connection.
    rows.reset();
    EXPECT_EQ(movements, (std::vector<std::string>{"5:2", "6:-2"}));

    // SaveClosed has to come after SaveToWarehouse. It confirms the counts, and from then on the
    // difference is zero and the movement could no longer be worked out.
    ASSERT_TRUE(desk.SaveClosed());
    ASSERT_TRUE(desk.SaveToWarehouse());
    EXPECT_EQ(Count("warehouse"), 2); // nothing new after confirming
}

} // namespace
