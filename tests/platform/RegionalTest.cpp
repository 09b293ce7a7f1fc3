/*
 * Checks the text that FloatToStrGeneral makes of a number, from two sides. A fixed table holds
 * the edges: negative zero, the last plain and the first exponent forms, rounding to fifteen
 * significant digits and the non-finite values. A seeded random run then compares amounts with
 * texts built by integer arithmetic alone, so the expectation carries no rounding of its own.
 */
#include "base/Regional.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

TEST(Regional, GeneralFormWithTheDecimalComma) {
    struct Case {
        long double Value;
        const char* Text;
    } cases[] = {
        {0, "0"},
        {-0.0L, "0"},
        {1, "1"},
        {-7, "-7"},
        {39.9, "39,9"},
        {0.1, "0,1"},
        {0.05, "0,05"},
        {119.5, "119,5"},
        {-3.25, "-3,25"},
        {1000000000000.01, "1000000000000,01"},
        {10000000000000.0L, "10000000000000"},
        {123456789012345.0L, "123456789012345"},
        {1e15L, "1E15"},
        {-2.5e20L, "-2,5E20"},
        {1.0L / 3, "0,333333333333333"},
        {2.0L / 3, "0,666666666666667"},
        {2.675, "2,675"},
        {0.125, "0,125"},
        {0.001, "0,001"},
        {0.00001234, "0,00001234"},
        {0.000001, "1E-6"},
        {21.000000000000004, "21"},
        {0.30000000000000004, "0,3"},
        {std::numeric_limits<long double>::infinity(), "INF"},
        {-std::numeric_limits<long double>::infinity(), "-INF"},
        {std::numeric_limits<long double>::quiet_NaN(), "NAN"},
    };
    for (const auto& c : cases) EXPECT_EQ(FloatToStrGeneral(c.Value, ','), c.Text) << static_cast<double>(c.Value);
    EXPECT_EQ(FloatToStrGeneral(39.9, '.'), "39.9");
}

// Amounts in hundredths, stored as doubles or read from text, print as those hundredths.
TEST(Regional, AmountsInHundredthsPrintExactly) {
    std::mt19937_64 random(20261214);
    for (int i = 0; i < 200000; ++i) {
        // Odd rounds stay within 0.01 to 1000.00, even rounds use up to fifteen digits. The + 1
        // keeps zero out, so "-0" is never expected.
        const long long limit = i % 2 ? 100000 : 999999999999999LL;
        const long long hundredths = static_cast<long long>(random() % static_cast<unsigned long long>(limit)) + 1;
        const bool negative = random() % 4 == 0;
        std::string expected = std::to_string(hundredths / 100);
        // A whole amount gets no decimals and a trailing zero is dropped: 1200 gives "12", 1250
        // gives "12,5" and 1205 gives "12,05".
        if (hundredths % 100) {
            expected += "," + std::string(1, static_cast<char>('0' + hundredths % 100 / 10));
            if (hundredths % 10) expected += static_cast<char>('0' + hundredths % 10);
        }
        if (negative) expected = "-" + expected;
        const double value = (negative ? -1.0 : 1.0) * static_cast<double>(hundredths) / 100;
        ASSERT_EQ(FloatToStrGeneral(value, ','), expected) << hundredths;
        // The long double quotient is rounded differently from the double one, yet both must print
        // the same text.
        const long double precise = (negative ? -1.0L : 1.0L) * static_cast<long double>(hundredths) / 100;
        ASSERT_EQ(FloatToStrGeneral(precise, ','), expected) << hundredths;
    }
}
