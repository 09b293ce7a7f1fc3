// The catalogue's version moves on with every change of the catalogue tables, whatever statement
// makes it, with a rollback and with the file closing or opening, and stands while only other
// tables change. Each restaurant has its own.
#include "StoreFixture.h"

#include "store/CatalogueVersion.h"
#include "store/ConnectionPool.h"

namespace {

class CatalogueVersionTest : public StoreTest {};

}  // namespace

TEST_F(CatalogueVersionTest, MovesOnWithEveryCatalogueChangeOnly) {
    TMyConnection& db = OpenNew();
    const std::string hash = Scope->Hash();
    struct Case {
        const char* SQL;
        bool Moves;
    };
    const Case cases[] = {
        {"INSERT INTO `products` (`id`, `id_category`, `name`) VALUES (1, 1, 'a'), (2, 1, 'b')", true},
        {"UPDATE `products` SET `name` = 'c' WHERE `id` = 2", true},
        {"UPDATE `products` SET `name` = 'c' WHERE `id` = 99", false},  // no row changed
        {"INSERT INTO `categories` (`id`, `name`, `date_create`, `date_update`) VALUES (1, 'k', '', '')", true},
        {"UPDATE `categories` SET `color` = '#FFFFFF'", true},
        {"INSERT INTO `users` (`id`, `name`, `chip`, `pin`, `is_manager`) VALUES (1, 'u', '', 1111, 0)", true},
        {"INSERT INTO `timeline` (`action`, `user_id`, `created`) VALUES ('x', 1, '2026-12-14 10:00:00')", false},
        {"DELETE FROM `timeline`", false},
        // A whole table emptied at once.
        {"DELETE FROM `products`", true},
        {"DELETE FROM `users`", true},
        {"INSERT OR REPLACE INTO `categories` (`id`, `name`, `date_create`, `date_update`) VALUES (1, 'l', '', '')",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.SQL);
        const uint64_t before = CatalogueVersion(hash);
        ASSERT_TRUE(db.Execute(c.SQL));
        EXPECT_EQ(CatalogueVersion(hash) != before, c.Moves);
    }
    // Emptied row by row, the tables are empty all the same.
    EXPECT_EQ(db.Query("SELECT COUNT(*) FROM `products`")->Field(0).AsInteger(), 0);
    EXPECT_EQ(db.Query("SELECT COUNT(*) FROM `users`")->Field(0).AsInteger(), 0);
    const uint64_t before = CatalogueVersion(hash);
    db.Query("SELECT * FROM `products`");
    EXPECT_EQ(CatalogueVersion(hash), before);
}

TEST_F(CatalogueVersionTest, MovesOnWithARollbackAndWithTheFileClosingAndOpening) {
    TMyConnection& db = OpenNew();
    const std::string hash = Scope->Hash();
    // Read inside the transaction, a changed name must not outlive its rollback.
    uint64_t inside = 0;
    EXPECT_FALSE(db.InTransaction([&] {
        db.Execute("INSERT INTO `products` (`id`, `id_category`, `name`) VALUES (1, 1, 'never')");
        inside = CatalogueVersion(hash);
        return false;
    }));
    EXPECT_NE(CatalogueVersion(hash), inside);

    // Closed, the file may be changed by anyone.
    uint64_t open = CatalogueVersion(hash);
    Scope.reset();
    CloseAllConnections();
    const uint64_t closed = CatalogueVersion(hash);
    EXPECT_NE(closed, open);
    Select(hash);
    GetConnection();
    EXPECT_NE(CatalogueVersion(hash), closed);
}

TEST_F(CatalogueVersionTest, EachRestaurantHasItsOwn) {
    OpenNew();
    const std::string first = Scope->Hash();
    TMyConnection& second = OpenNew();
    const uint64_t before = CatalogueVersion(first);
    ASSERT_TRUE(second.Execute("INSERT INTO `users` (`id`, `name`, `chip`, `pin`, `is_manager`) VALUES (1, 'u', '', 1, 0)"));
    EXPECT_EQ(CatalogueVersion(first), before);
}
