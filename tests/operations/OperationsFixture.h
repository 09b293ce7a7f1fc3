// A data folder with one restaurant database that holds known numbers of waiting rows, settings of
// its own and the private CUPS scheduler with its queue "zebra", for the status and check tests.
#pragma once

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

class OperationsTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A restaurant database "<aHash>.db" with: 3 orders the cloud has not acknowledged (one made
    // two hours ago, unconfirmed by EET) and 1 acknowledged, 2 closures not accepted and 1
    // accepted, 4 storno rows of the running shift and 1 closed, 5 timeline rows, 6 stock
    // movements (and 1 of product 0, which is not sent).
    void MakeRestaurant(const std::string& aHash);

    // A loopback port nothing listens on at the moment.
    static int FreePort();
    // GET http://127.0.0.1:aPort + aPath; the status code into aStatus.
    static std::string HttpGet(int aPort, const std::string& aPath, int& aStatus,
                               const std::string& aBearer = "");

    TTempFolder Root{"quelmar-operations-"};
    std::string DataFolder;
};
