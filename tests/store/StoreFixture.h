// A data folder and settings of their own for each store test, and a fresh restaurant hash.
#pragma once

#include "base/HostLib.h"
#include "base/Settings.h"
#include "store/DBClasses.h"
#include "store/RestaurantScope.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// A row of the timeline table, the table the connection tests write to.
inline const char* const InsertTimeline =
    "INSERT INTO `timeline` (`action`, `user_id`, `created`) VALUES (?, ?, ?)";

// The `clients` table as an older version created it: up to `eet_enabled`, without the EET columns
// that came with it later.
inline const char* const OlderClientsTable =
    "CREATE TABLE clients (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, api_login TEXT NOT NULL, "
    "api_app_key TEXT NOT NULL, device_id TEXT NOT NULL, hash TEXT DEFAULT '', restaurant TEXT NOT NULL, "
    "city TEXT NOT NULL, street TEXT NOT NULL, phone TEXT NOT NULL, www TEXT NOT NULL, zip TEXT NOT NULL, "
    "default_currency_id INTEGER NOT NULL, vat_full INTEGER DEFAULT '20', vat_reduced INTEGER DEFAULT "
    "'15', vat_reduced2 INTEGER DEFAULT '10', vat_reduced3 INTEGER DEFAULT '12', vat_none INTEGER "
    "DEFAULT '0', ic TEXT DEFAULT '', dic TEXT DEFAULT '', invoices_name TEXT NOT NULL, eet_enabled "
    "INTEGER DEFAULT '0')";

// Every column of the table's row aID but the id, each as SQLite's quote() writes it (so a text and a
// number differ).
inline std::map<std::string, std::string> StoredRow(TMyConnection& aDb, const std::string& aTable, int aID) {
    std::vector<std::string> names;
    {
        auto columns = aDb.Query("SELECT `name` FROM pragma_table_info(?) WHERE `name` <> 'id'", {aTable});
        for (; !columns->Eof(); columns->Next()) names.push_back(columns->Field(0).AsString());
    }
    std::string select;
    for (const std::string& name : names) select += (select.empty() ? "quote(`" : ", quote(`") + name + "`)";
    auto rows = aDb.Query("SELECT " + select + " FROM `" + aTable + "` WHERE `id` = ?", {aID});
    std::map<std::string, std::string> row;
    if (rows->Eof()) return row;
    for (size_t i = 0; i < names.size(); ++i) row[names[i]] = rows->Field(static_cast<int>(i)).AsString();
    return row;
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("QUELMAR_INI", Root.File("Quelmar.ini").c_str(), 1);
        ::setenv("QUELMAR_REGISTRY", Root.File("registry.ini").c_str(), 1);
        ::unsetenv("PROGRAMDATA");
        SetLocalSeting("AppDir", DataFolder());
        std::filesystem::remove(HostLogFileName());
    }
    void TearDown() override {
        if (Scope) GetConnection()->Disconnect();
        Scope.reset();
    }

    std::string DataFolder() const { return Root.File("data"); }
    std::string DatabasePath(const std::string& aHash) const { return DataFolder() + "/" + aHash + ".db"; }

    // A hash no other test of this program has used.
    static std::string NewHash(const std::string& aPrefix = "r") {
        static std::atomic<int> counter{0};
        return aPrefix + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    }

    // The test works for a new restaurant from here on: its scope, its database.
    TMyConnection& OpenNew(const std::string& aPrefix = "r") {
        Select(NewHash(aPrefix));
        return *GetConnection();
    }
    // The test works for the restaurant aHash from here on.
    void Select(const std::string& aHash) {
        Scope.reset();
        Scope.emplace(aHash);
    }

    static std::vector<std::string> HostLogLines() {
        std::vector<std::string> lines;
        std::istringstream in(ReadFileText(HostLogFileName()));
        for (std::string line; std::getline(in, line);) {
            // Drop the "YYYY-MM-DD hh:nn:ss.zzz " stamp.
            lines.push_back(line.size() > 24 ? line.substr(24) : line);
        }
        return lines;
    }
    static int CountLogLines(const std::string& aPart) {
        int n = 0;
        for (const std::string& line : HostLogLines())
            if (line.find(aPart) != std::string::npos) ++n;
        return n;
    }

    TTempFolder Root{"quelmar-store-"};
    std::optional<TRestaurantScope> Scope;
};
