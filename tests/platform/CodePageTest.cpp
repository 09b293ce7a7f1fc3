/*
 * Checks the conversion between UTF-8 and the single-byte Windows-1250 code page in both
 * directions, with the size forecast and the cutting of text built on it. Valid text must survive
 * the round trip, and whatever can't be converted must become question marks rather than an error
 * or lost text.
 */
#include "base/CodePage.h"

#include <gtest/gtest.h>

#include <string>

TEST(CodePage, EveryByteRoundTripsExceptTheUnassignedOnes) {
    const std::string unassigned = "\x81\x83\x88\x90\x98";
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        // The five unassigned bytes come back as "?"; the other 251, zero included, come back
        // unchanged.
        const std::string expected = unassigned.find(byte) != std::string::npos ? "?" : byte;
        EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(byte)), expected) << b;
    }
}

TEST(CodePage, TheUtf8SizeIsCountedWithoutConverting) {
    std::string every;
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        EXPECT_EQ(AnsiToUtf8Size(byte), AnsiToUtf8(byte).size()) << b;
        every += byte;
    }
    // All 256 bytes in one string check that the sizes add up over characters of different UTF-8
    // lengths.
    EXPECT_EQ(AnsiToUtf8Size(every), AnsiToUtf8(every).size());
    EXPECT_EQ(AnsiToUtf8Size(""), 0u);
}

TEST(CodePage, TextBothWays) {
    // The row with \x9E is split into two literals because the "e" that follows would be read as
    // another hex digit.
    struct Case {
        std::string Utf8;
        std::string Ansi;
    } cases[] = {
        {"", ""},
        {"Pilsner 0,5 l", "Pilsner 0,5 l"},
        {"Smažený sýr – 169 €", "Sma\x9E" "en\xFD s\xFDr \x96 169 \x80"},
        {"Příliš žluťoučký kůň", "P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToAnsi(c.Utf8), c.Ansi) << c.Utf8;
        EXPECT_EQ(AnsiToUtf8(c.Ansi), c.Utf8) << c.Utf8;
    }
}

TEST(CodePage, WhatTheCodePageLacksBecomesAQuestionMark) {
    struct Case {
        std::string Utf8;
        std::string Ansi;
    } cases[] = {
        {"mañana", "ma?ana"},          // not in the code page
        {"pivo 🍺!", "pivo ?!"},        // four bytes, one character
        {"a\x80z", "a?z"},              // a lone continuation byte
        {"z\xC4", "z?"},                // cut short at the end
        {"\xC0\xAFx", "??x"},           // overlong
        {"\xED\xA0\x80", "???"},        // an encoded surrogate
        {"\xF4\x90\x80\x80", "????"},   // beyond U+10FFFF
        {"ok \xE2\x82\xAC ok", "ok \x80 ok"},
    };
    // A valid character gives one "?" however many bytes it has, while broken input gives one for
    // each byte: the four-byte emoji yields one, the four bytes beyond U+10FFFF yield four.
    for (const auto& c : cases) EXPECT_EQ(Utf8ToAnsi(c.Utf8), c.Ansi) << c.Utf8;
    // The result is still UTF-8: "ñ" is replaced, "č" keeps its two bytes.
    EXPECT_EQ(NarrowToAnsi("mañana čaj"), "ma?ana čaj");
}

TEST(CodePage, TextNNarrowsAndCutsByCharacters) {
    struct Case {
        std::string Text;
        size_t Max;
        std::string Expected;
    } cases[] = {
        {"Pivo", 10, "Pivo"},
        {"Pivo", 4, "Pivo"},
        {"Pivo", 3, "Piv"},
        {"Příliš žluťoučký", 5, "Příli"},
        {"čaj", 10, "čaj"},
        {"mañana", 10, "ma?ana"},
        {"", 0, ""},
        {"abc", 0, ""},
    };
    // Max counts characters, not bytes: "Příli" is 5 characters but 7 bytes.
    for (const auto& c : cases) EXPECT_EQ(TextN(c.Text, c.Max), c.Expected) << c.Text << " " << c.Max;
}
