/*
 * Converts between UTF-8 and Windows-1250 from one table of the upper 128 bytes. Two lookup tables
 * are derived from it: AnsiBytes leads from code point to byte, Utf8Forms from byte to ready
 * UTF-8. NextCodePoint is the one strict decoder under Utf8ToAnsi, Utf8Length and IsValidUtf8.
 * ASCII is the same in both encodings, so the converters copy its runs whole and only the other
 * bytes reach the tables.
 */
#include "base/CodePage.h"

#include <array>
#include <cstdint>

namespace {

// Windows-1250, bytes 0x80..0xFF; 0 marks an unassigned byte.
constexpr std::array<char16_t, 128> HighHalf = {
    0x20AC, 0,      0x201A, 0,      0x201E, 0x2026, 0x2020, 0x2021, 0,      0x2030, 0x0160, 0x2039, 0x015A,
    0x0164, 0x017D, 0x0179, 0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0,      0x2122,
    0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, 0x00B0, 0x00B1, 0x02DB, 0x0142,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, 0x0154,
    0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD,
    0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA,
    0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4,
    0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9};

// Decodes one code point at position i; an invalid sequence answers 0xFFFD and consumes one byte.
char32_t NextCodePoint(std::string_view s, size_t& i, bool& aInvalid) {
    aInvalid = false;
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    int len = 0;
    char32_t cp = 0;
    // The lead byte gives the length and the top bits. For C5 A0 the length is 2 and cp starts as
    // 5; the second byte adds 0x20, so cp becomes 5 * 64 + 32 = 0x160.
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
    } else {
        ++i;
        aInvalid = true;
        return 0xFFFD;
    }
    // Checked before the continuation bytes are read, so byte(i + k) stays inside the text. Of a
    // sequence cut off at the end each byte is answered as invalid on its own.
    if (i + len > s.size()) {
        ++i;
        aInvalid = true;
        return 0xFFFD;
    }
    for (int k = 1; k < len; ++k) {
        unsigned char cc = byte(i + k);
        // Only the lead byte is consumed, so the byte that broke the sequence is read again: C5
        // followed by "A" gives one invalid character and then "A".
        if ((cc & 0xC0) != 0x80) {
            ++i;
            aInvalid = true;
            return 0xFFFD;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    // The smallest code point that needs each length; len is at least 2 here, so the first two
    // entries only fill the index. C0 80 decodes to 0, below 0x80, and is refused as overlong.
    static const char32_t MinForLen[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < MinForLen[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        aInvalid = true;
        return 0xFFFD;
    }
    i += len;
    return cp;
}

char32_t NextCodePoint(std::string_view s, size_t& i) {
    bool invalid = false;
    return NextCodePoint(s, i, invalid);
}

// The code page's byte for each code point below 0x2200 (0 where it has none; every character of
// the upper half lies below 0x2200), built once from the table above.
struct TAnsiBytes {
    std::array<unsigned char, 0x2200> Bytes{};
    constexpr TAnsiBytes() {
        for (size_t k = 0; k < HighHalf.size(); ++k)
            if (HighHalf[k] != 0) Bytes[HighHalf[k]] = static_cast<unsigned char>(0x80 + k);
    }
};
// Evaluated at compile time: a table entry of 0x2200 or more would index past Bytes and stop the
// build.
constexpr TAnsiBytes AnsiBytes;

int ToAnsiByte(char32_t cp) {
    if (cp < 0x80) return static_cast<int>(cp);
    // The size test guards the index. It also catches 0xFFFD, so an invalid sequence ends as -1
    // and its caller writes "?".
    if (cp >= AnsiBytes.Bytes.size() || AnsiBytes.Bytes[cp] == 0) return -1;
    return AnsiBytes.Bytes[cp];
}

// The UTF-8 form of each byte of the upper half ("?" for the unassigned ones), built once.
struct TUtf8Forms {
    std::array<std::array<char, 4>, 128> Text{};  // the bytes, then 0
    std::array<unsigned char, 128> Size{};        // how many bytes
    TUtf8Forms() {
        for (size_t k = 0; k < HighHalf.size(); ++k) {
            char16_t cp = HighHalf[k];
            std::array<char, 4>& out = Text[k];
            // Must agree with the bytes written below, because AnsiToUtf8Size counts with it.
            // 0x20AC needs three bytes: E2 82 AC.
            Size[k] = cp == 0 ? 1 : cp < 0x800 ? 2 : 3;
            if (cp == 0) {
                out[0] = '?';
            } else if (cp < 0x800) {
                out[0] = static_cast<char>(0xC0 | (cp >> 6));
                out[1] = static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                out[0] = static_cast<char>(0xE0 | (cp >> 12));
                out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                out[2] = static_cast<char>(0x80 | (cp & 0x3F));
            }
        }
    }
};
const TUtf8Forms Utf8Forms;

// Length of the run of ASCII bytes starting at aFrom.
size_t AsciiRun(std::string_view s, size_t aFrom) {
    size_t i = aFrom;
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    return i - aFrom;
}

}  // namespace

std::string Utf8ToAnsi(const std::string& aUtf8) {
    std::string out;
    // Enough for the whole result: every step consumes at least one byte, and one that consumes a
    // single character writes one byte.
    out.reserve(aUtf8.size());
    for (size_t i = 0; i < aUtf8.size();) {
        if (size_t run = AsciiRun(aUtf8, i)) {
            out.append(aUtf8, i, run);
            i += run;
            continue;
        }
        int b = ToAnsiByte(NextCodePoint(aUtf8, i));
        out += b < 0 ? '?' : static_cast<char>(b);
    }
    return out;
}

std::string AnsiToUtf8(const std::string& aAnsi) {
    std::string out;
    out.reserve(aAnsi.size() + aAnsi.size() / 4);
    for (size_t i = 0; i < aAnsi.size();) {
        if (size_t run = AsciiRun(aAnsi, i)) {
            out.append(aAnsi, i, run);
            i += run;
            continue;
        }
        // AsciiRun answered 0, so this byte is at least 0x80 and the index is not negative. A form
        // has at most three of its four bytes in use, so data() is zero-terminated.
        out += Utf8Forms.Text[static_cast<unsigned char>(aAnsi[i++]) - 0x80].data();
    }
    return out;
}

size_t AnsiToUtf8Size(std::string_view aAnsi) {
    size_t size = 0;
    for (char c : aAnsi) {
        const auto byte = static_cast<unsigned char>(c);
        size += byte < 0x80 ? 1 : Utf8Forms.Size[byte - 0x80];
    }
    return size;
}

std::string NarrowToAnsi(const std::string& aUtf8) { return AnsiToUtf8(Utf8ToAnsi(aUtf8)); }

std::string TextN(const std::string& aUtf8, size_t aMaxChars) {
    // ASCII text is its own narrowed form.
    if (aUtf8.size() <= aMaxChars && AsciiRun(aUtf8, 0) == aUtf8.size()) return aUtf8;
    std::string ansi = Utf8ToAnsi(aUtf8);
    // Cut in the 8-bit form, where one byte is one character, so no UTF-8 sequence is split; two
    // accented letters kept may still take four bytes in the answer.
    if (ansi.size() > aMaxChars) ansi.resize(aMaxChars);
    return AnsiToUtf8(ansi);
}

size_t Utf8Length(const std::string& aUtf8) {
    size_t n = 0;
    for (size_t i = 0; i < aUtf8.size();) {
        // Each byte of an invalid sequence that the decoder steps over counts as one character.
        NextCodePoint(aUtf8, i);
        ++n;
    }
    return n;
}

bool IsValidUtf8(std::string_view aText) {
    // Empty text counts as valid.
    for (size_t i = 0; i < aText.size();) {
        if (size_t run = AsciiRun(aText, i)) {
            i += run;
            continue;
        }
        bool invalid = false;
        NextCodePoint(aText, i, invalid);
        if (invalid) return false;
    }
    return true;
}
