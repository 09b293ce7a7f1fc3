#include "BaselineStatements.h"

#include "platform/DateTime.h"
#include "protocol/ProcessorProductsInDesk.h"
#include "store/ClientsClasses.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <map>

namespace bench {

namespace {

// The server's own statement for a desk's lines.
const char* const DeskLines = DeskLinesSelect;

std::string Text(const nlohmann::json& aValue) {
    return aValue.is_string() ? aValue.get<std::string>() : aValue.dump();
}

int Int(const nlohmann::json& aObject, const char* aName) {
    auto it = aObject.find(aName);
    return it == aObject.end() ? 0 : std::stoi(Text(*it));
}

}  // namespace

struct TBaselineStatements::TPrepared {
    SQLite::Database Db;
    std::map<std::string, SQLite::Statement> Cache;
    std::map<std::string, std::string> AppKeyDigests;

    explicit TPrepared(const std::string& aFile) : Db(aFile, SQLite::OPEN_READWRITE) {
        Db.exec("PRAGMA journal_mode = WAL");
        Db.exec("PRAGMA synchronous = FULL");
        Db.setBusyTimeout(5000);
    }

    SQLite::Statement& Prepare(const std::string& aSql) {
        auto it = Cache.find(aSql);
        if (it == Cache.end()) it = Cache.emplace(aSql, SQLite::Statement(Db, aSql)).first;
        it->second.reset();
        it->second.clearBindings();
        return it->second;
    }

    template <class... TArgs>
    SQLite::Statement& Bound(const std::string& aSql, const TArgs&... aArgs) {
        SQLite::Statement& statement = Prepare(aSql);
        int index = 1;
        (statement.bind(index++, aArgs), ...);
        return statement;
    }

    // Steps through every row, reading every column as the record readers do; answers the rows.
    template <class... TArgs>
    int Read(const std::string& aSql, const TArgs&... aArgs) {
        SQLite::Statement& statement = Bound(aSql, aArgs...);
        int rows = 0;
        while (statement.executeStep()) {
            ++rows;
            for (int c = 0; c < statement.getColumnCount(); ++c) {
                std::string value = statement.getColumn(c).getString();
                (void)value;
            }
        }
        return rows;
    }

    template <class... TArgs>
    void Write(const std::string& aSql, const TArgs&... aArgs) {
        Bound(aSql, aArgs...).exec();
    }

    void CheckClient(const nlohmann::json& aRequest) {
        const std::string key = Text(aRequest.at("api_app_key"));
        auto digest = AppKeyDigests.find(key);
        if (digest == AppKeyDigests.end()) digest = AppKeyDigests.emplace(key, AppKeyDigest(key)).first;
        if (Read("SELECT * FROM `clients` WHERE `api_login` = ? AND `api_app_key` = ? AND `device_id` = ?",
                 Text(aRequest.at("api_login")), digest->second, Text(aRequest.at("device_id"))) == 0)
            throw std::runtime_error("terminal not registered");
    }

    void DeskContent(int aDesk) {
        Read("SELECT * FROM `desks` WHERE `id` = ? LIMIT 1", aDesk);
        Read(DeskLines, aDesk);
        Read("SELECT * FROM `discounts` WHERE `id_desk` = ? ORDER BY `id` ASC", aDesk);
    }

    void DeskSums(int aDesk, bool aWithCount) {
        if (aWithCount) Read("SELECT COUNT(*) AS `sumprice` FROM `orders_items` WHERE `id_desk` = ?", aDesk);
        Read("SELECT SUM(`price` * `count`) - SUM(`real_discount`) AS `sumprice` FROM `orders_items` "
             "WHERE `id_desk` = ?",
             aDesk);
        Read("SELECT SUM(`real_discount`) AS `sumdiscounts` FROM `discounts` WHERE `id_desk` = ?", aDesk);
    }

    void CloseDesk(const nlohmann::json& aRequest) {
        const int desk = Int(aRequest, "id");
        const std::string now = DateTimeToISOStr(Now());
        Read("SELECT * FROM `desks` WHERE `id` = ? LIMIT 1", desk);
        Db.exec("BEGIN IMMEDIATE");
        try {
            Read("SELECT COUNT(*) AS `sumprice` FROM `orders_items` WHERE `id_desk` = ?", desk);
            Write("UPDATE `orders_items` SET `to_remove` = ? WHERE `id_desk` = ?", "1", desk);
            for (const auto& item : aRequest.at("items")) {
                const int id = Int(item, "id");
                Read("SELECT * FROM `orders_items` WHERE id = ?", id);
                Write("UPDATE `orders_items` SET `id_desk` = ?, `id_order` = ?, `id_product` = ?, "
                      "`id_group` = ?, `id_sub_group` = ?, `name` = ?, `price` = ?, `vat` = ?, "
                      "`vat_type` = ?, `count` = ?, `closed_count` = ?, `in_stocks` = ?, "
                      "`is_takeaway` = ?, `is_half` = ?, `discount_type` = ?, `discount` = ?, "
                      "`real_discount` = ?, `discount_created_by` = ?, `to_remove` = ?, `updated_at` = ? "
                      "WHERE `id` = ?",
                      desk, 0, Int(item, "product_id"), 0, 0, Text(item.at("name")), Text(item.at("price")),
                      Text(item.at("vat")), Text(item.at("vat_type")), Text(item.at("count")),
                      Text(item.at("closed_count")), "0", "0", "0", "", "0", "0", 0, "0", now, id);
                Read("SELECT * FROM `orders_items` WHERE id = ?", id);
            }
            Write("DELETE FROM `orders_items` WHERE `id_desk` = ? AND `to_remove` = ?", desk, "1");
            Write("UPDATE `discounts` SET `id_order` = ? WHERE `id_desk` = ?", -1, desk);
            Write("DELETE FROM `discounts` WHERE `id_desk` = ? AND `id_order` = ?", desk, -1);
            Read("SELECT * FROM `desks` WHERE `id` = ? LIMIT 1", desk);
            Write("UPDATE `desks` SET `note` = ?, `updated_at` = ? WHERE `id` = ?", "", now, desk);
            Read("SELECT * FROM `desks` WHERE `id` = ? LIMIT 1", desk);
            DeskSums(desk, false);
            SQLite::Statement& items =
                Bound("SELECT * FROM `orders_items` WHERE `id_desk` = ? AND `id_product` <> ?", desk, "0");
            std::vector<std::pair<int, double>> movements;
            while (items.executeStep()) {
                double difference = items.getColumn("count").getDouble() - items.getColumn("closed_count").getDouble();
                if (difference != 0) movements.emplace_back(items.getColumn("id_product").getInt(), difference);
            }
            for (const auto& [product, count] : movements)
                Write("INSERT INTO `warehouse` (`id_product`, `count`) VALUES (?, ?)", product, count);
            Write("UPDATE `orders_items` SET `closed_count` = `count`, `updated_at` = ? WHERE `id_desk` = ?", now,
                  desk);
            Db.exec("COMMIT");
        } catch (...) {
            Db.exec("ROLLBACK");
            throw;
        }
        // The two broadcasts: the desk's content and the desk list.
        DeskContent(desk);
        std::vector<int> open;
        SQLite::Statement& desks = Bound("SELECT * FROM `desks` WHERE `closed` < ? OR `startup` = ?",
                                         DateTimeToISOStr(DateTimeNotSetLimit), "1");
        while (desks.executeStep()) open.push_back(desks.getColumn("id").getInt());
        for (int id : open) DeskSums(id, true);
    }
};

TBaselineStatements::TBaselineStatements(const std::string& aDatabaseFile, const std::string& aMethod)
    : F(std::make_unique<TPrepared>(aDatabaseFile)), FMethod(aMethod) {}

TBaselineStatements::~TBaselineStatements() = default;

void TBaselineStatements::Run(const nlohmann::json& aRequest) {
    F->CheckClient(aRequest);
    if (FMethod == "ProductsList") {
        F->Read("SELECT `products`.*, `categories`.`color` FROM `products` LEFT JOIN `categories` "
                "ON `products`.`id_category`=`categories`.`id` ORDER BY `products`.`position` ASC, "
                "`products`.`id` ASC");
    } else if (FMethod == "ListProductsInDesk") {
        F->DeskContent(Int(aRequest, "desk_id"));
    } else if (FMethod == "CloseDesk") {
        F->CloseDesk(aRequest);
    } else {
        throw std::runtime_error("unknown method " + FMethod);
    }
}

}  // namespace bench
