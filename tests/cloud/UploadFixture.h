// Uploads against an in-test cloud stand-in, on a database of their own in a temporary folder,
// with a valid token held for the device "dev-up".
#pragma once

#include "base/OnlineState.h"
#include "base/Settings.h"
#include "cloud/ApiClasses.h"
#include "store/ConnectionPool.h"
#include "store/DBClasses.h"
#include "store/RestaurantScope.h"
#include "store/TokensClasses.h"
#include "support/CloudStandIn.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using TForm = std::vector<std::pair<std::string, std::string>>;

// SetUp points the settings, the token store and the restaurant at this test before its body runs;
// the helpers build a client, read rows back and compose the cloud's answers.
class UploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dir.MakeCurrent();
        setenv("QUELMAR_INI", Dir.File("Quelmar.ini").c_str(), 1);
        setenv("QUELMAR_REGISTRY", Dir.File("registry.ini").c_str(), 1);
        SetLocalSeting("AppDir", Dir.File("data"));
        // api_host holds the name of the setting with the address, not the address itself, so both
        // are needed.
        SetLocalSeting("api_host", "API_DEV_URL");
        SetLocalSeting("API_DEV_URL", Cloud.BaseUrl());
        GetTokens().Clear();
        GetTokens().AddToken("dev-up", "tok-held", Now() + 1);
        SetOnline(true);
        static std::atomic<int> counter{0};
        // Process id plus counter keeps the names of tests and of parallel runs apart: the second
        // test of process 4711 gets "up4711_2".
        Scope.emplace("up" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
    }
    void TearDown() override {
        // Connections go first, while the scope and the folder with the database still exist.
        CloseAllConnections();
        Scope.reset();
        unsetenv("QUELMAR_INI");
        unsetenv("QUELMAR_REGISTRY");
    }

    static TMyConnection& Db() { return *GetConnection(); }
    std::optional<TRestaurantScope> Scope;  // the test thread works for this test's restaurant
    static std::unique_ptr<TRestAPI> Api() {
        auto api = std::make_unique<TRestAPI>("bar", "key-up", "dev-up", "BAR", "2.0");
        api->DisplayError = false;
        return api;
    }
    // Takes the first column without asking whether a row came, so aSql must yield one, as SELECT
    // COUNT(*) does.
    static int Count(const std::string& aSql) {
        auto rows = Db().Query(aSql);
        return rows->Field(0).AsInteger();
    }
    // A successful answer carrying a fresh token and aData.
    static std::string Accepted(const std::string& aData = "") {
        // aData goes in unquoted and must itself be JSON: [1] gives "data":[1], while an empty
        // string leaves the member out.
        return std::string(R"({"status":true,)") + (aData.empty() ? "" : "\"data\":" + aData + ",") +
               R"("new_token":{"token":"tok-new","timeout":"2099-01-01 00:00:00"}})";
    }
    static std::string Refused(int aCode = 7) {
        return R"({"status":false,"error_info":{"message":"no","code":")" + std::to_string(aCode) + "\"}}";
    }

    TTempFolder Dir{"quelmar-upload-"};
    TCloudStandIn Cloud;
};
