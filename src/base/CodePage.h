// The terminals' 8-bit code page (Windows-1250) and the server's internal UTF-8 text.
#pragma once

#include <string>
#include <string_view>

// UTF-8 text to Windows-1250 bytes; a character outside the code page, or invalid UTF-8, becomes "?".
std::string Utf8ToAnsi(const std::string& aUtf8);
// Windows-1250 bytes to UTF-8; the five unassigned bytes become "?".
std::string AnsiToUtf8(const std::string& aAnsi);
// The length in bytes of AnsiToUtf8(aAnsi), counted without converting.
size_t AnsiToUtf8Size(std::string_view aAnsi);
// UTF-8 text narrowed to what Windows-1250 can hold, still as UTF-8 ("?" for the rest).
std::string NarrowToAnsi(const std::string& aUtf8);
// UTF-8 text narrowed to the code page and cut to at most aMaxChars characters: a text(N) field.
std::string TextN(const std::string& aUtf8, size_t aMaxChars);
// Number of characters (code points) of valid UTF-8 text.
size_t Utf8Length(const std::string& aUtf8);
// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values beyond U+10FFFF).
bool IsValidUtf8(std::string_view aText);
