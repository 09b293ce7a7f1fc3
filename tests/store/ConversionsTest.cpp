/*
 * Checks the text conversions of the base library with tables of inputs and expected results:
 * dates, decimals, SQL texts, display forms, separated lists, digests and random identifiers. Each
 * table is walked by a loop that calls the conversion and adds the input to the failure message in
 * most cases. The date tests also count beeps, since a bad date is reported by sound and a
 * fallback value, while a bad time throws. BeepCounter and At serve those date tests; the other
 * tests share no state.
 */
#include "base/Beep.h"
#include "base/Conversions.h"
#include "base/CryptGeting.h"
#include "base/DateTime.h"
#include "base/StringGeting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <set>

namespace {

// Counts beeps for as long as it lives. The handler is one global slot, so counters must not
// overlap: a second one would take over the slot, and its end would leave no handler at all.
class BeepCounter {
public:
    BeepCounter() {
        // The lambda holds a pointer to this object, which is why the destructor has to take the
        // handler out again.
        SetBeepHandler([this] { ++Count; });
    }
    ~BeepCounter() { SetBeepHandler(nullptr); }
    int Count = 0;
};

// Builds an expected value as whole days plus a fraction of a day: 10:00 on the zero day,
// 1899-12-30, is 10/24.
TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, ms);
}

}  // namespace

TEST(DateTexts, WriteForms) {
    struct Case {
        TDateTime Value;
        const char* Text;
    } cases[] = {
        {0, "1899-12-30 00:00:00"},
        {At(2024, 5, 7, 10, 11, 12, 999), "2024-05-07 10:11:12"},  // milliseconds dropped, not rounded up
        {At(2024, 12, 31, 23, 59, 59, 999), "2024-12-31 23:59:59"},
        {At(2000, 1, 1), "2000-01-01 00:00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(DateTimeToISOStr(c.Value), c.Text) << c.Text;
}

// Date and time fail separately. An impossible date beeps once and counts as day zero, but the
// time is still added, so "2024-02-30 10:00:00" gives 10/24. An all-zero date gives day zero
// without a beep. Digits may be fewer than usual, seconds may be left out, and the year is taken
// literally: "24" is year 24, not 2024.
TEST(DateTexts, ReadForms) {
    struct Case {
        const char* Text;
        TDateTime Expected;
        int Beeps;
    } cases[] = {
        {"", 0, 0},
        {"0000-00-00 00:00:00", 0, 0},
        {"1899-12-30 00:00:00", 0, 0},
        {"2024-05-07 10:11:12", At(2024, 5, 7, 10, 11, 12), 0},
        {"2024-5-7 1:02", At(2024, 5, 7, 1, 2), 0},
        {"2024-02-29 08:00:00", At(2024, 2, 29, 8), 0},
        {"2024-02-30 10:00:00", EncodeTime(10, 0, 0, 0), 1},  // impossible date: time of the zero day
        {"2023-02-29 10:00:00", EncodeTime(10, 0, 0, 0), 1},
        {"abcd-ef-gh 10:00:00", EncodeTime(10, 0, 0, 0), 1},
        {"24-5-7 10:00:00", At(24, 5, 7, 10), 0},
        {"2024-12-31 23:59:59", At(2024, 12, 31, 23, 59, 59), 0},
        {"0000-00-00 10:00:00", EncodeTime(10, 0, 0, 0), 0},
        {"2024-13-01 10:00:00", EncodeTime(10, 0, 0, 0), 1},
        {"2024-00-10 10:00:00", EncodeTime(10, 0, 0, 0), 1},
        {"2024-+5-07 10:11:12", At(2024, 5, 7, 10, 11, 12), 0},
    };
    for (const Case& c : cases) {
        // A new counter for each case, so beeps of an earlier row cannot add to this one.
        BeepCounter beeps;
        EXPECT_DOUBLE_EQ(ISOStrToDateTime(c.Text), c.Expected) << c.Text;
        EXPECT_EQ(beeps.Count, c.Beeps) << c.Text;
    }
}

TEST(DateTexts, RoundTripOfStoredForm) {
    for (TDateTime v : {At(2024, 5, 7, 10, 11, 12), At(1999, 12, 31, 23, 59, 59), At(2030, 1, 1)})
        EXPECT_DOUBLE_EQ(ISOStrToDateTime(DateTimeToISOStr(v)), v);
}

// A time that is missing, out of range or followed by more text throws, even though the date
// before it is valid. Hour 24 is refused too, and a "T" does not replace the space between the
// parts.
TEST(DateTexts, BadTimeThrows) {
    for (const char* text : {"2024-05-07", "2024-05-07 ", "2024-05-07 25:00:00", "2024-05-07 10:60", "2024-05-07 x",
                             "2024-05-07 10", "2024-05-07 10:00:00 extra", "2024-05-07 24:00:00",
                             "2024-05-07 10:00:6x", "2024-05-07 1a:00:00", "2024-05-07T10:11:12"}) {
        // Only takes the beeps during the call; their number is not checked here.
        BeepCounter beeps;
        EXPECT_THROW(ISOStrToDateTime(text), EConvertError) << text;
    }
}

// Anything after the date is ignored, so a full timestamp gives its midnight. A text that is too
// short gives zero silently, while a full-length impossible date gives zero with one beep.
TEST(DateTexts, DateAlone) {
    struct Case {
        const char* Text;
        TDateTime Expected;
        int Beeps;
    } cases[] = {
        {"2024-05", 0, 0},  // fewer than 8 characters
        {"2024-05-07", At(2024, 5, 7), 0},
        {"2024-05-07 10:00:00", At(2024, 5, 7), 0},
        {"0000-00-00", 0, 0},
        {"2024-13-01", 0, 1},
        {"2024-xx-01", 0, 1},
    };
    for (const Case& c : cases) {
        BeepCounter beeps;
        EXPECT_DOUBLE_EQ(ISOStrToDate(c.Text), c.Expected) << c.Text;
        EXPECT_EQ(beeps.Count, c.Beeps) << c.Text;
    }
}

// Whole minutes are split into hours and minutes, so 90 becomes 1:30 and 61.4 is rounded to 1:01.
// Half a minute is not rounded to zero but kept as 30 seconds.
TEST(DateTexts, MinutesAsDuration) {
    struct Case {
        long double Minutes;
        TDateTime Expected;
    } cases[] = {
        {0, 0},
        {90, EncodeTime(1, 30, 0, 0)},
        {0.5L, EncodeTime(0, 0, 30, 0)},
        {2.5L, EncodeTime(0, 2, 0, 0)},  // halves to even
        {3.5L, EncodeTime(0, 4, 0, 0)},
        {61.4L, EncodeTime(1, 1, 0, 0)},
        {1439, EncodeTime(23, 59, 0, 0)},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(GetTimeMinute(c.Minutes), c.Expected) << (double)c.Minutes;
    // 1440 minutes would be hour 24. 59.6 rounds to 60 minutes, which is not carried into the
    // hour, so it throws as well.
    for (long double bad : {1440.0L, 59.6L, 5000.0L, -1.0L}) EXPECT_THROW(GetTimeMinute(bad), EConvertError);
}

// The saved form uses a point whatever the display uses, and has no trailing zeros. 15 digits are
// still written out, while 1E15, with 16, switches to an exponent. The double 0.1 differs from
// 0.1L far behind the point, so the digits must be limited for both to give "0.1".
TEST(DecimalTexts, SaveForm) {
    struct Case {
        long double Value;
        const char* Text;
    } cases[] = {
        {0.1L, "0.1"},     {12.5L, "12.5"},           {3, "3"},
        {-0.25L, "-0.25"}, {0, "0"},                  {1e20L, "1E20"},
        {1.5e-7L, "1.5E-7"}, {0.00001L, "0.00001"},   {123456789012345.0L, "123456789012345"},
        {1e15L, "1E15"},   {1234.5678L, "1234.5678"}, {(long double)0.1, "0.1"},  // a double's 0.1 too
    };
    for (const Case& c : cases) EXPECT_EQ(FloatToSaveStr(c.Value), c.Text) << c.Text;
    // NaN and infinity have no saved form and become an empty text.
    EXPECT_EQ(FloatToSaveStr(std::numeric_limits<long double>::quiet_NaN()), "");
    EXPECT_EQ(FloatToSaveStr(std::numeric_limits<long double>::infinity()), "");
}

// Point and comma both work as the decimal sign, once per number, and outer spaces are ignored.
// Failure is reported as -1, so a caller cannot tell a bad text from a real -1. "nan" and "inf"
// count as failures, although the standard C parsers accept them.
TEST(DecimalTexts, Reading) {
    struct Case {
        const char* Text;
        long double Value;
    } cases[] = {
        {"12.5", 12.5L}, {"12,5", 12.5L}, {"-3", -3}, {"0", 0}, {" 7 ", 7},
        {"abc", -1},     {"", -1},        {"1.2.3", -1}, {"1,5,0", -1}, {"nan", -1}, {"inf", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(MyStrToFloat(c.Text), c.Value) << c.Text;
}

// The integer test is narrower than the float test: it refuses a plus sign and 13 digits. A true
// result does not mean that the value fits a 32-bit int, as 123456789012 passes and is far above
// 2147483647.
TEST(DecimalTexts, NumberTests) {
    struct Case {
        const char* Text;
        bool IsFloat;
        bool IsInt;
    } cases[] = {
        {"-12", true, true},
        {"007", true, true},
        {"+5", true, false},
        {"1 2", false, false},
        {"123456789012", true, true},    // 12 digits
        {"1234567890123", true, false},  // 13 digits
        {"-12345678901", true, true},
        {"-", false, false},
        {"", false, false},
        {"1.5", true, false},
        {"1,5", true, false},
        {"1e3", true, false},
        {"1.2.3", false, false},
        {".", false, false},
        {"abc", false, false},
        {"12a", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetStrIsFloat(c.Text), c.IsFloat) << c.Text;
        EXPECT_EQ(GetStrIsInt(c.Text), c.IsInt) << c.Text;
    }
}

// The replacement is one character for one, so the length of the text stays the same.
TEST(SqlTexts, DoubleQuotesBecomeApostrophesAndNothingElseChanges) {
    struct Case {
        const char* In;
        const char* Out;
    } cases[] = {
        {"Plain text", "Plain text"},
        {"O\"Brien", "O'Brien"},
        {"\"\"", "''"},
        {"a\\b", "a\\b"},  // backslashes stay as they are
        {"it's", "it's"},
        {"x'); DROP TABLE orders; --", "x'); DROP TABLE orders; --"},
    };
    for (const Case& c : cases) EXPECT_EQ(UpdateStringToSQL(c.In), c.Out) << c.In;
    // Saving a read-back text again changes nothing more.
    std::string once = UpdateStringToSQL("Pizza \"Quattro\" \\ 4");
    // The first pass leaves no double quote behind, so a second pass has nothing to replace.
    EXPECT_EQ(UpdateStringToSQL(once), once);
    EXPECT_EQ(BooleanToStrInt(true), "1");
    EXPECT_EQ(BooleanToStrInt(false), "0");
}

// Prices group thousands with spaces and show either two decimals or none: 1234.5 becomes "1
// 234,50", 100 stays "100". Counts are not grouped and show just the decimals needed, "1234,5".
TEST(DisplayTexts, PricesAndCounts) {
    struct Case {
        long double Value;
        const char* Price;
        const char* Counts;
    } cases[] = {
        {1234.5L, "1 234,50 Kč", "1234,5 ks"},
        {100, "100 Kč", "100 ks"},
        {-5, "-5 Kč", "-5 ks"},
        {0.5L, "0,50 Kč", "0,5 ks"},
        {1234567, "1 234 567 Kč", "1234567 ks"},
        {0, "0 Kč", "0 ks"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DisplayPrice(c.Value), c.Price);
        EXPECT_EQ(DisplayCounts(c.Value), c.Counts);
    }
}

// A separator at the end closes the last item and adds no empty one, but separators at the start
// or side by side do give empty items. An empty text still gives one item, the empty one. With an
// empty separator the whole text is a single item.
TEST(StringLists, Divide) {
    struct Case {
        const char* Text;
        const char* Separator;
        std::vector<std::string> Items;
    } cases[] = {
        {"a;b;", ";", {"a", "b"}},
        {"a;;b", ";", {"a", "", "b"}},
        {"", ";", {""}},
        {"abc", ";", {"abc"}},
        {";a", ";", {"", "a"}},
        {"1<>2<>3", "<>", {"1", "2", "3"}},
        {"a;b", "", {"a;b"}},
    };
    for (const Case& c : cases) {
        // The old entry shows that the list is replaced and not appended to.
        std::vector<std::string> list{"old"};
        StringDivide(c.Text, c.Separator, list);
        EXPECT_EQ(list, c.Items) << c.Text;
    }
}

// A quick list is one string with a semicolon before, between and after its items. Adding to an
// empty list writes the opening semicolon too; later additions write just the item and its closing
// one. Duplicates are kept.
TEST(StringLists, QuickList) {
    std::string list;
    QuickListAddItem(list, "Pizza");
    EXPECT_EQ(list, ";Pizza;");
    QuickListAddItem(list, "Pasta");
    QuickListAddItem(list, "Pizza");
    EXPECT_EQ(list, ";Pizza;Pasta;Pizza;");

    // The results match the number of semicolons less one, but not below zero: ";a;b" has two and
    // counts as 1, because its last item is not closed.
    struct CountCase {
        const char* List;
        int Count;
    } counts[] = {{"", 0}, {";", 0}, {";a;", 1}, {";a;b;", 2}, {"a", 0}, {";a;b", 1}};
    for (const CountCase& c : counts) EXPECT_EQ(QuickListCount(c.List), c.Count) << c.List;

    // An empty result can mean an empty item, as at index 0 of ";;b;", an index out of range, or a
    // list without its opening semicolon.
    struct ItemCase {
        const char* List;
        int Index;
        const char* Item;
    } items[] = {{";a;b;", 0, "a"}, {";a;b;", 1, "b"}, {";a;b;", 2, ""}, {"a;b;", 0, ""},
                 {";;b;", 0, ""},   {";;b;", 1, "b"},  {";a;b;", -1, ""}};
    for (const ItemCase& c : items) EXPECT_EQ(QuickListGetItem(c.List, c.Index), c.Item) << c.List << c.Index;

    // Whole items are compared without regard to case, accented letters included, so "Pas" does
    // not match "Pasta". The search accepts an unclosed last item that QuickListCount leaves out.
    struct FindCase {
        const char* List;
        const char* Item;
        bool Found;
    } finds[] = {
        {";Pizza;Pasta;", "PIZZA", true}, {";Pizza;Pasta;", "pasta", true}, {";Pizza;Pasta;", "Pas", false},
        {";Pizza;Pasta;", "", false},     {";a;b", "b", true},  // one item lacking its closing ";"
        {";Polévky;", "POLÉVKY", true},   {"", "a", false},
    };
    for (const FindCase& c : finds) EXPECT_EQ(QuickListFindItem(c.List, c.Item), c.Found) << c.List << " " << c.Item;
}

// In UTF-16 each of these characters takes two bytes, so half the text is as many bytes as it has
// characters: "abcde" is 10 bytes, of which 5 are digested. Stored digests depend on this rule.
TEST(Digests, CryptMD5DigestsTheFirstHalfOfTheUtf16Text) {
    struct Case {
        const char* Text;
        const char* Digest;
    } cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},  // odd length: the low byte of the middle character
        {"abcd", "AA3A791E273BCE9CF4A2A7CAA9028B36"},
        {"abcde", "ED4B9E8BFE6C7571A700DC6A0B0D01CB"},
        {"Quelmar", "A11FB73D2D3BFCD344E579B1E490B89C"},
        {"žluťoučký kůň", "A7EF30ECAB889835CDF48F0B8A3FB40E"},
    };
    for (const Case& c : cases) EXPECT_EQ(CryptMD5(c.Text), c.Digest) << c.Text;
}

// Characters outside ASCII become question marks before hashing, so texts that differ only in such
// letters share a digest. The hex digits are lower case here, unlike those of CryptMD5.
TEST(Digests, SHA1OfAsciiText) {
    EXPECT_EQ(SHA1FromString("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(SHA1FromString("žluť"), "c003b5165987f645247c5a97a263139d18ecaa4a");  // as "?lu?"
    EXPECT_EQ(Base64Encode("Quelmar"), "UXVlbG1hcg==");
}

// The form is checked without braces and with any hex digit in any place; version bits are not
// looked at.
TEST(Identifiers, UUIDsAreUpperCaseGroupsAndNew) {
    const std::regex form("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string id = CreateUUID();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(Identifiers, RandomChars) {
    EXPECT_EQ(GetRandomChars(0), "");
    EXPECT_EQ(GetRandomChars(-3), "");
    // With even draws, a given character is missing from 2000 with a chance of (61/62)^2000, about
    // 1 in 10^14, so the check for all 62 does not fail by accident.
    std::string s = GetRandomChars(2000);
    ASSERT_EQ(s.size(), 2000u);
    EXPECT_TRUE(std::regex_match(s, std::regex("^[a-zA-Z0-9]+$")));
    // All 62 characters turn up in a long enough text.
    EXPECT_EQ(std::set<char>(s.begin(), s.end()).size(), 62u);
    // Two calls in a row must differ, so the generator may not start again from the same seed on
    // each call.
    EXPECT_NE(GetRandomChars(20), GetRandomChars(20));
}
