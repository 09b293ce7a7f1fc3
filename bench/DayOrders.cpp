/*
 * Fills a restaurant's SQLite file with paid orders and counts those still waiting for upload.
 * AddPaidOrders reads the product ids, then writes orders and items through two prepared
 * statements inside a single transaction, so an exception on the way rolls the whole batch back.
 * PendingOrders opens the file read-only and recognises waiting orders by the same two columns,
 * synced and qm_synced, that AddPaidOrders sets from aUploaded.
 */
#include "DayOrders.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace bench {

namespace {

// Sorts below '1000' as text, so PendingOrders takes an order with this qm_synced for a waiting
// one.
const char* const NotSet = "0000-00-00 00:00:00";

}  // namespace

void AddPaidOrders(const std::string& aFile, int aOrders, int aItemsPerOrder, bool aUploaded) {
    SQLite::Database db(aFile, SQLite::OPEN_READWRITE);
    db.setBusyTimeout(10000);
    std::vector<int> products;
    SQLite::Statement ids(db, "SELECT `id` FROM `products` ORDER BY `id`");
    while (ids.executeStep()) products.push_back(ids.getColumn(0).getInt());
    // The items pick products modulo the list's size, so an empty list has to stop here.
    if (products.empty()) throw std::runtime_error("the restaurant has no products");
    SQLite::Transaction transaction(db);
    const int firstNumber = db.execAndGet("SELECT IFNULL(MAX(`number`), 0) + 1 FROM `orders`").getInt();
    SQLite::Statement order(db,
                            "INSERT INTO `orders` (`id_desk`, `number`, `type`, `source`, `payment_method`, "
                            "`desk_name`, `uuid`, `synced`, `qm_synced`, `take_date`, `datetime_local`, `updated_at`, "
                            "`closed`, `created_by`, `created_at`, `eet_enabled`) VALUES (0, ?, 'NORMAL', 'BAR', "
                            "'CASH', ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, '0')");
    SQLite::Statement item(db,
                           "INSERT INTO `orders_items` (`id_desk`, `id_order`, `id_product`, `name`, `price`, `vat`, "
                           "`vat_type`, `count`, `closed_count`, `updated_at`) "
                           "SELECT 0, ?, `id`, `name`, `price_normal`, 21, 'FULL', 1, 1, ? FROM `products` "
                           "WHERE `id` = ?");
    // Runs on across orders: with 3 products and 2 items each, the first order takes products 0
    // and 1, the second 2 and 0.
    size_t next = 0;
    for (int o = 0; o < aOrders; ++o) {
        // Orders through the day, from 10:00, every few seconds.
        const int minute = o * 10 / 60 % 720;
        char at[32];
        // Order 7 falls on 10:01:10; order 4320 would be 22:00:00 and wraps to 10:00:00.
        std::snprintf(at, sizeof at, "2026-01-15 %02d:%02d:%02d", 10 + minute / 60, minute % 60, o * 10 % 60);
        order.reset();
        order.bind(1, firstNumber + o);
        order.bind(2, "Stůl " + std::to_string(o % 40 + 1));
        order.bind(3, "day-order-" + std::to_string(firstNumber + o));
        order.bind(4, aUploaded ? 1 : 0);
        // Waiting orders were never uploaded nor tried.
        order.bind(5, aUploaded ? at : NotSet);
        order.bind(6, aUploaded ? at : NotSet);
        for (int column = 7; column <= 10; ++column) order.bind(column, at);
        order.exec();
        const int64_t id = db.getLastInsertRowid();
        for (int i = 0; i < aItemsPerOrder; ++i) {
            item.reset();
            item.bind(1, id);
            item.bind(2, at);
            item.bind(3, products[next++ % products.size()]);
            item.exec();
        }
    }
    transaction.commit();
}

long PendingOrders(const std::string& aFile) {
    SQLite::Database db(aFile, SQLite::OPEN_READONLY);
    db.setBusyTimeout(10000);
    // Dates compare as text: '2026-01-15 10:00:00' is above '1000'. The IFNULLs turn NULL into not
    // uploaded; without them NOT could yield NULL and the order would go uncounted.
    return db.execAndGet("SELECT COUNT(*) FROM `orders` WHERE NOT (IFNULL(`synced` = '1', 0) OR "
                         "IFNULL(`qm_synced`, '') > '1000')")
        .getInt64();
}

}  // namespace bench
