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
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// A row of the timeline table, the table the connection tests write to.
inline const char* const InsertTimeline =
    "INSERT INTO `timeline` (`action`, `user_id`, `created`) VALUES (?, ?, ?)";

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
