/*
 * Checks MaskSecrets, which hides two kinds of text: the values of members and parameters known by
 * their names, and values given to RegisterSecret wherever they stand. Registered values live in
 * slots that outlast a single test, so a test either empties its slots at the end or leaves values
 * that later tests still see; counts are therefore compared with the count at the start. The
 * logging functions are run as well, to show that masking happens on their way to the window and
 * the files. A plain model of the rule serves as the reference for long generated texts.
 */
#include "base/HostLib.h"
#include "base/Masking.h"
#include "base/ServerLog.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

// Nothing is registered here: the name alone decides. A bare number is masked without adding
// quotes, and the escaped quote in a\"b does not end the password. An object under "token" stays
// open, with only the new_token inside it masked. Upper-case APP_KEY counts too, while a name that
// merely contains "pin", such as "spin" or "mapping", does not.
TEST(Masking, SecretMembersAndParameters) {
    struct Case {
        std::string In, Out;
    } cases[] = {
        {R"({"method":"LoginUser","pin":"1234","hash":"h"})", R"({"method":"LoginUser","pin":"*****","hash":"h"})"},
        {R"({"pin" : 1234, "x":1})", R"({"pin" : *****, "x":1})"},
        {R"({"api_login":"bar","api_app_key":"k-1","device_id":"d"})",
         R"({"api_login":"bar","api_app_key":"*****","device_id":"d"})"},
        {R"({"password":"a\"b","next":1})", R"({"password":"*****","next":1})"},
        {R"({"data":{"new_token":"abc","expire":"2024"}})", R"({"data":{"new_token":"*****","expire":"2024"}})"},
        {R"({"token":{"new_token":"abc"}})", R"({"token":{"new_token":"*****"}})"},
        {"https://api/x/orders?sv=1&token=T0K&av=2", "https://api/x/orders?sv=1&token=*****&av=2"},
        {"LOGIN=bar&APP_KEY=secret&DEVICE_ID=d", "LOGIN=bar&APP_KEY=*****&DEVICE_ID=d"},
        {"password=p&pin=1", "password=*****&pin=*****"},
        // Look-alikes stay.
        {R"({"pinned":"1","shipping=3":"x","spin":"2"})", R"({"pinned":"1","shipping=3":"x","spin":"2"})"},
        {"keep=1&mapping=2", "keep=1&mapping=2"},
    };
    for (const auto& c : cases) EXPECT_EQ(MaskSecrets(c.In), c.Out) << c.In;
}

// The bearer value is found inside a path and after a colon, with no member name to point to it.
TEST(Masking, RegisteredValuesAreMaskedAnywhere) {
    RegisterSecret("test bearer", "Bearer-9f8e7d6c");
    RegisterSecret("test short", "abc");  // too short to be registered
    EXPECT_EQ(MaskSecrets("GET /x/Bearer-9f8e7d6c/y failed: Bearer-9f8e7d6c"), "GET /x/*****/y failed: *****");
    EXPECT_EQ(MaskSecrets("abc"), "abc");
}

// Hundreds of values in use (the tokens of as many devices), all masked.
TEST(Masking, ManyRegisteredValuesAreAllMasked) {
    // A slot name of its own for each value, since a second value under the same name would
    // replace the first. The values run from tok100000-f00d to tok100499-f00d, so tok100500-f00d
    // below is the first one outside.
    for (int i = 0; i < 500; ++i) RegisterSecret("test device " + std::to_string(i), "tok" + std::to_string(100000 + i) + "-f00d");
    // One value is the beginning of the other. The longer one must win, or "same-start-but-longer"
    // would come out as "*****-but-longer". Before "-but-shorter" only the short one fits, and the
    // dash after it ends the word.
    RegisterSecret("test same", "same-start");
    RegisterSecret("test same longer", "same-start-but-longer");
    struct Case {
        std::string In, Out;
    } cases[] = {
        {"tok100000-f00d", "*****"},
        {"a tok100499-f00d b tok100250-f00d", "a ***** b *****"},
        {"tok100001-f00d/tok100002-f00d!", "*****/*****!"},
        {"xtok100003-f00", "xtok100003-f00"},  // cut short: no value
        {"tok100500-f00d", "tok100500-f00d"},  // never registered
        {"same-start-but-longer and same-start", "***** and *****"},
        {"same-start-but-shorter", "*****-but-shorter"},
        {"", ""},
        {"tok", "tok"},
    };
    for (const auto& c : cases) EXPECT_EQ(MaskSecrets(c.In), c.Out) << c.In;
    std::string big;
    // Nearly 600 KB of text whose member name "pi" is only the beginning of "pin", so nothing but
    // the token at the very end may change.
    for (int i = 0; i < 20000; ++i) big += "{\"pi\":\"" + std::to_string(i) + "\",\"n\":\"Polo\u017eka\"},";
    EXPECT_EQ(MaskSecrets(big + "tok100123-f00d"), big + "*****");
}

// The key is both a member value and registered; the pin is masked only through its member name.
// The exception text has the key with no name beside it, so there only the registration can hide
// it.
TEST(Masking, NoLogReceivesASecret) {
    TTempFolder dir;
    // Both log files are written to and read from the current folder by bare name.
    dir.MakeCurrent();
    RegisterSecret("test terminal", "app-key-123456");
    TServerLog log;
    // With the window hidden ShowLog would drop the lines, and the checks would have nothing from
    // it to look at.
    log.SetVisible(true);
    const std::string request = R"({"method":"RegisterClient","api_app_key":"app-key-123456","pin":"4321"})";
    log.ShowLog(request, 3);
    log.ShowLog(request, 1);
    Log(request);
    SaveErrorLog(request);
    Log(std::runtime_error("token app-key-123456 refused"));
    for (const auto& line : log.PendingLines()) {
        EXPECT_EQ(line.find("app-key-123456"), std::string::npos);
        EXPECT_EQ(line.find("4321"), std::string::npos);
    }
    for (const std::string& file : {HostLogFileName(), std::string("error.log")}) {
        std::string text = ReadFileText(file);
        // An empty or missing file would pass the two searches below without proving anything.
        EXPECT_FALSE(text.empty()) << file;
        EXPECT_EQ(text.find("app-key-123456"), std::string::npos) << file;
        EXPECT_EQ(text.find("4321"), std::string::npos) << file;
    }
}

TEST(Masking, ASlotKeepsOnlyItsCurrentValue) {
    // Earlier tests may have left values registered, so only the difference counts.
    const size_t before = RegisteredSecretCount();
    // A device's token replaced a thousand times: only the last one is still registered.
    for (int i = 0; i < 1000; ++i) RegisterSecret("test rotating", "rotating-token-" + std::to_string(i));
    // A thousand values under one slot name add one entry, not a thousand.
    EXPECT_EQ(RegisteredSecretCount(), before + 1);
    EXPECT_EQ(MaskSecrets("rotating-token-999"), "*****");
    EXPECT_EQ(MaskSecrets("rotating-token-998"), "rotating-token-998");
    // An emptied slot registers nothing; a value held by two slots stays while one holds it.
    RegisterSecret("test twin a", "twin-secret-1");
    RegisterSecret("test twin b", "twin-secret-1");
    // Slot b still holds the same text, so emptying a must not unmask it; only emptying b as well
    // does.
    RegisterSecret("test twin a", "");
    EXPECT_EQ(MaskSecrets("twin-secret-1"), "*****");
    RegisterSecret("test twin b", "");
    RegisterSecret("test rotating", "");
    EXPECT_EQ(MaskSecrets("twin-secret-1"), "twin-secret-1");
    EXPECT_EQ(RegisteredSecretCount(), before);
}

// A registered value counts only as a whole word: "heslo123" is masked between slashes, quotes or
// blanks, but not in "heslo1234" or "xheslo123".
TEST(Masking, AShortValueBlanksNoUnrelatedText) {
    RegisterSecret("test pin-like", "1234");       // too short to be registered
    RegisterSecret("test password", "heslo123");
    struct Case {
        std::string In, Out;
    } cases[] = {
        {R"({"price":"1234","count":"12345"})", R"({"price":"1234","count":"12345"})"},
        {"password heslo123 refused", "password ***** refused"},
        {"/x/heslo123/y \"heslo123\"", "/x/*****/y \"*****\""},
        // Part of a longer word or number: another text.
        {"heslo1234 xheslo123 heslo123a", "heslo1234 xheslo123 heslo123a"},
    };
    for (const auto& c : cases) EXPECT_EQ(MaskSecrets(c.In), c.Out) << c.In;
    // Emptied because the registry outlives the test.
    RegisterSecret("test pin-like", "");
    RegisterSecret("test password", "");
}

namespace {

// The rule for registered values, written plainly: at each place no word character comes before, the
// longest value that starts there and is not followed by a word character is masked.
std::string MaskedPlainly(const std::string& aText, const std::vector<std::string>& aValues) {
    // The cast matters: isalnum on a negative char is undefined, and the bytes of "ř" can be
    // negative. In the default "C" locale those bytes are no word characters, so a value next to
    // "ř" is still masked.
    auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    std::string out;
    for (size_t i = 0; i < aText.size();) {
        const std::string* match = nullptr;
        // The character before is taken from the source text, not from the masked output. In
        // "heslo123heslo123" the first value is followed by "h" and the second preceded by "3", so
        // neither is masked.
        if (i == 0 || !word(aText[i - 1]))
            for (const std::string& value : aValues)
                if (aText.compare(i, value.size(), value) == 0 &&
                    (i + value.size() == aText.size() || !word(aText[i + value.size()])) &&
                    (!match || value.size() > match->size()))
                    match = &value;
        if (match) {
            out += SecretMask;
            // Continues after the value, so masked text is not searched again. The values must not
            // be empty: a match of length 0 would leave i where it is and the loop would not end.
            i += match->size();
        } else {
            out += aText[i++];
        }
    }
    return out;
}

}  // namespace

// Desk answers of many lines with the values of many devices among them, at the start and end of the
// text, between quotes, after separators, glued to words and to each other: masked as the rule says.
TEST(Masking, RegisteredValuesInLongAnswersFollowTheRule) {
    std::vector<std::string> values;
    for (int i = 0; i < 200; ++i) {
        values.push_back("devtoken" + std::to_string(7000 + i) + "x");
        RegisterSecret("test answer device " + std::to_string(i), values.back());
    }
    // Begins with the whole of devtoken7000x, so both values fit at the same place and the longer
    // must be taken.
    values.push_back("devtoken7000x-long");
    RegisterSecret("test answer longer", values.back());
    // Besides separators there are single letters and digits that glue onto values, and the halves
    // "devtoken" and "7000x", which spell a registered value when they happen to meet.
    const std::vector<std::string> pieces = {
        R"({"id":"1","desk_id":"7","name":"Pilsner Urquell 0,5 l","price":"45","count":"2",)",
        "\"", ",", ":", " ", "-", "_", "/", "a", "9", "ř", "devtoken", "7000x", "Z", "{", "}", "\n"};
    // A fixed seed gives the same texts in each run, so a failing round can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t aBound) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a short period, so they are shifted out
        // before the remainder is taken. aBound must not be 0.
        return (seed >> 8) % aBound;
    };
    size_t masked = 0;
    for (int round = 0; round < 10; ++round) {
        std::string text;
        while (text.size() < 16 * 1024) {
            // About one piece in four is a registered value.
            if (next(4) == 0) text += values[next(static_cast<uint32_t>(values.size()))];
            else text += pieces[next(static_cast<uint32_t>(pieces.size()))];
        }
        const std::string expected = MaskedPlainly(text, values);
        ASSERT_EQ(MaskSecrets(text), expected) << "round " << round;
        // The mask has 5 characters and the shortest value 13, so each masked value makes the text
        // at least 8 bytes shorter.
        masked += text.size() - expected.size();
    }
    // Without this the comparison could pass on texts in which nothing was masked.
    EXPECT_GT(masked, 0u);
    for (int i = 0; i < 200; ++i) RegisterSecret("test answer device " + std::to_string(i), "");
    RegisterSecret("test answer longer", "");
}
