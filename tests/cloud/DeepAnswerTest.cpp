// Cloud answers nested deeper than any real answer are unreadable answers, for every parser: the
// parser answers false or throws, and nothing overflows the stack copying or writing them.
#include "base/ServerApiResponse.h"
#include "cloud/CatalogueParsers.h"
#include "cloud/PingParsers.h"
#include "cloud/UploadParsers.h"

#include <gtest/gtest.h>

#include <exception>
#include <string>

namespace {

const std::string Deep = std::string(200000, '[') + std::string(200000, ']');

template <class TParser>
bool Reads(const std::string& aAnswer) {
    TParser parser(aAnswer);
    try {
        return parser.Execute();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

TEST(DeepCloudAnswer, EveryParserRefusesIt) {
    for (const std::string& answer : {R"({"status":true,"data":)" + Deep + "}",
                                      R"({"status":true,"data":{"users":[{"bar_user_id":"1","name":)" + Deep + "}]}}",
                                      R"({"status":true,"data":{"restaurant":{"restaurant_hash":"x","name":)" + Deep +
                                          "}}}",
                                      R"({"status":false,"x":)" + Deep + "}"}) {
        EXPECT_FALSE(Reads<TProcessorQuelmarCurrencies>(answer));
        EXPECT_FALSE(Reads<TProcessorQuelmarUsers>(answer));
        EXPECT_FALSE(Reads<TProcessorQuelmarCategories>(answer));
        EXPECT_FALSE(Reads<TProcessorQuelmarProducts>(answer));
        EXPECT_FALSE(Reads<TProcessorQuelmarOrders>(answer));
        EXPECT_FALSE(Reads<TProcessorQuelmarBonPrinting>(answer));
        EXPECT_FALSE(Reads<TProcessorQuelmarStornoOrderItem>(answer));
        EXPECT_FALSE(Reads<TProcessorCloseNewOrders>(answer));
        EXPECT_FALSE(Reads<TProcessorQuelmarWarehouse>(answer));
        EXPECT_FALSE(Reads<TProcessorCheckToken>(answer));
        TProcessorCheckPing ping(answer);
        EXPECT_THROW(ping.Execute(), std::exception);

        // The stock answer handed to the terminal as it came becomes an empty object.
        TServerAPIResponse passOn;
        passOn.Assign(answer);
        EXPECT_EQ(passOn.ToString(), "{}");
    }
}

TEST(DeepCloudAnswer, NestingWithinTheBoundIsRead) {
    TProcessorQuelmarOrders orders(R"({"status":true,"data":{"order":{"quelmar_id":"7"},"x":)" +
                                   std::string(60, '[') + std::string(60, ']') + "}}");
    EXPECT_TRUE(orders.Execute());
    EXPECT_EQ(orders.IDInQuelmar, 7);
}
