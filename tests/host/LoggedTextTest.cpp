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

namespace {

// The log form the whole text would get: all of it masked, then cut; the marker gives the length of
// the text as it was given.
std::string MaskedWholeThenCut(const std::string& aText) {
    std::string text = MaskSecrets(aText);
    if (text.size() <= MaxLoggedTextBytes) return text;
    const size_t fullLength = aText.size();
    size_t cut = MaxLoggedTextBytes;
    while (cut > MaxLoggedTextBytes - 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text + " … [zkráceno, celá délka " + std::to_string(fullLength) + " bajtů]";
}

// Where two texts first differ, with their lengths, for a readable failure.
std::string FirstDifference(const std::string& a, const std::string& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    if (i == a.size() && i == b.size()) return "equal";
    return "lengths " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at " +
           std::to_string(i) + ": \"" + a.substr(i > 20 ? i - 20 : 0, 60) + "\" and \"" +
           b.substr(i > 20 ? i - 20 : 0, 60) + "\"";
}

}  // namespace

// Only the first bytes of a long text are masked: the result is the one the whole text masked and
// cut gives, wherever a secret stands around the cut.
TEST(LoggedText, OnlyThePrefixIsMaskedWithTheSameResult) {
    const std::string secret = "prefix-secret-value-0123456789";
    RegisterSecret("test log prefix", secret);
    const size_t max = MaxLoggedTextBytes;
    const std::string tail(3 * max, 'z');
    for (const std::string& piece :
         {secret, std::string(R"("password":"tajne-heslo-0123456789")"), std::string(R"(pin=123456789&x=1)"),
          std::string(R"("api_app_key" : 12345678901234)")}) {
        for (size_t at = max - piece.size() - 2; at <= max + 2; ++at) {
            SCOPED_TRACE(piece + " at " + std::to_string(at));
            const std::string text = std::string(at, ' ') + piece + " ř" + tail;
            const std::string expected = MaskedWholeThenCut(text);
            EXPECT_EQ(FirstDifference(LoggedText(text), expected), "equal");
            const std::string prefix = text.substr(0, LoggedTextPrefixBytes());
            EXPECT_EQ(FirstDifference(LoggedText(prefix, text.size()), expected), "equal");
        }
    }
    RegisterSecret("test log prefix", "");
}

// A secret that the prefix holds only in part is not shown, not even in part: the cut comes before
// the prefix's margin.
TEST(LoggedText, ASecretAcrossTheEndOfThePrefixIsNotShownInPart) {
    const std::string secret = "end-of-prefix-secret-0123456789";
    RegisterSecret("test log prefix end", secret);
    for (size_t shown : {size_t(4), size_t(10), secret.size() - 1}) {
        SCOPED_TRACE(shown);
        const size_t prefixBytes = LoggedTextPrefixBytes();
        // Secrets masked early shorten the prefix, so the cut moves towards its end.
        std::string text;
        while (text.size() + secret.size() + 1 < prefixBytes / 2) text += secret + " ";
        text += std::string(prefixBytes - shown - text.size() - 1, 'a') + " ";
        text += secret + std::string(MaxLoggedTextBytes, 'b');
        ASSERT_EQ(text.compare(prefixBytes - shown, shown, secret, 0, shown), 0);
        const std::string logged = LoggedText(text.substr(0, prefixBytes), text.size());
        EXPECT_EQ(logged.find(secret.substr(0, 4)), std::string::npos);
        EXPECT_NE(logged.find(" … [zkráceno, celá délka " + std::to_string(text.size()) + " bajtů]"), std::string::npos);
        EXPECT_LE(logged.size(), MaxLoggedTextBytes + 64);
        EXPECT_EQ(LoggedText(text), logged);
    }
    RegisterSecret("test log prefix end", "");
}
