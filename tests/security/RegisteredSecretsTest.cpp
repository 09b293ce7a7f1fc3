// The secret values masked in every log are those still in use: the keys of stored terminals and the
// current tokens. Keys that terminals merely send are masked by their member name and not kept, so
// no stream of requests grows the server's memory.
#include "base/Masking.h"
#include "support/RestaurantTest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class RegisteredSecretsTest : public TRestaurantTest {};

TEST_F(RegisteredSecretsTest, KeysOfUnknownTerminalsAreNotKept) {
    const TJson desks = Ask("Desks");
    ASSERT_EQ(desks.value("status", false), true) << desks.dump();
    // The stored terminal's key is in use.
    EXPECT_EQ(MaskSecrets(std::string("key ") + AppKey), "key *****");

    for (int i = 0; i < 200; ++i) {
        const std::string key = "stranger-key-" + std::to_string(i);
        const TJson answer = Ask("Desks", R"("api_app_key":")" + key + R"(","device_id":"BAR-X)" +
                                              std::to_string(i) + "\"");
        ASSERT_TRUE(answer.is_object());
    }
    for (int i : {0, 100, 199}) {
        const std::string key = "stranger-key-" + std::to_string(i);
        EXPECT_EQ(MaskSecrets("key " + key), "key " + key);
    }
    EXPECT_EQ(MaskSecrets(std::string("key ") + AppKey), "key *****");
}

} // namespace
