// A fresh restaurant database with a fixed clock, for the tests of orders, desks, discounts,
// closures and storno records.
#pragma once

#include "StoreFixture.h"

#include "base/Conversions.h"
#include "base/DateTime.h"
#include "base/HostLib.h"

#include <string>
#include <vector>

class MoneyTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        SetClockForTesting([this] { return Clock; });
        SetChybaHandler([this](const std::string& aMessage) { Errors.push_back(aMessage); });
        Db = &OpenNew("money");
    }
    void TearDown() override {
        SetChybaHandler(nullptr);
        SetClockForTesting(nullptr);
        StoreTest::TearDown();
    }

    // The text of one column of the first row the query gives; "<none>" when there is no row.
    std::string Value(const std::string& aSQL, const TSQLParams& aParams = {}) {
        auto rows = Db->Query(aSQL, aParams);
        return rows->Eof() ? "<none>" : rows->Field(0).AsString();
    }
    int Count(const std::string& aTable) { return std::stoi(Value("SELECT COUNT(*) FROM `" + aTable + "`")); }

    // Adds an orders_items row and answers its id.
    int AddItem(int aDesk, int aOrder, int aProduct, const std::string& aPrice, const std::string& aCount,
                const std::string& aRealDiscount = "0", const std::string& aClosedCount = "0") {
        return static_cast<int>(Db->ExecuteInsert(
            "INSERT INTO `orders_items` (`id_desk`, `id_order`, `id_product`, `name`, `price`, `count`, "
            "`real_discount`, `closed_count`) VALUES (?, ?, ?, 'item', ?, ?, ?, ?)",
            {aDesk, aOrder, aProduct, aPrice, aCount, aRealDiscount, aClosedCount}));
    }
    int AddDiscount(int aDesk, int aOrder, const std::string& aRealDiscount) {
        return static_cast<int>(Db->ExecuteInsert(
            "INSERT INTO `discounts` (`id_desk`, `id_order`, `id_product`, `discount_type`, `discount`, "
            "`real_discount`) VALUES (?, ?, 0, '$', ?, ?)",
            {aDesk, aOrder, aRealDiscount, aRealDiscount}));
    }

    TDateTime Clock = EncodeDateTime({2024, 5, 7, 14, 3, 7, 0});
    std::vector<std::string> Errors; // what Chyba showed
    TMyConnection* Db = nullptr;
};
