#include "base/LoggedText.h"
#include "base/Masking.h"

#include <gtest/gtest.h>

TEST(LoggedText, LongTextsAreCutAfterMaskingWithTheirFullLength) {
    const size_t max = MaxLoggedTextBytes;
    const std::string marker = " … [zkráceno, celá délka ";
    struct Case {
        const char* Name;
        std::string Text;
        std::string Expected;
    };
    // "ř" is two bytes: one placed across the bound is left out whole.
    const std::string across = std::string(max - 1, 'a') + "řbb";
    const Case cases[] = {
        {"short", "{\"a\":1}", "{\"a\":1}"},
        {"exactly the bound", std::string(max, 'x'), std::string(max, 'x')},
        {"one byte over", std::string(max + 1, 'x'),
         std::string(max, 'x') + marker + std::to_string(max + 1) + " bajtů]"},
        {"a character across the bound", across, std::string(max - 1, 'a') + marker + "65539 bajtů]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(LoggedText(c.Text), c.Expected);
    }
}

TEST(LoggedText, SecretsAcrossTheCutAreMaskedFirst) {
    RegisterSecret("test log excerpt", "cut-secret-value-0123456789");
    // The secret and a password member both begin before the bound and end after it.
    const size_t max = MaxLoggedTextBytes;
    for (const std::string& tail : {std::string("cut-secret-value-0123456789"),
                                    std::string(R"("password":"tajne-heslo-0123456789")")}) {
        SCOPED_TRACE(tail);
        std::string text = std::string(max - 14, ' ') + tail + std::string(max, ' ');
        std::string logged = LoggedText(text);
        EXPECT_EQ(logged.find("cut-"), std::string::npos);
        EXPECT_EQ(logged.find("taj"), std::string::npos);
        EXPECT_NE(logged.find("**"), std::string::npos);  // the mask, or its part before the cut
        EXPECT_LE(logged.size(), max + 64);
    }
}
