#include "base/LoggedText.h"

#include "base/Masking.h"

#include <algorithm>

namespace {

// Bytes after the cut that masking must see: the longest registered secret twice over (its mask
// may stand a little off its place once earlier values are masked) and room for a member's name.
size_t Margin() { return 2 * LongestRegisteredSecret() + 256; }

}  // namespace

// Twice the margin: masking may shorten the prefix a little and the cut still fall at the bound.
size_t LoggedTextPrefixBytes() { return MaxLoggedTextBytes + 2 * Margin(); }

std::string LoggedText(std::string_view aUtf8Text) {
    return LoggedText(aUtf8Text.substr(0, LoggedTextPrefixBytes()), aUtf8Text.size());
}

std::string LoggedText(std::string_view aUtf8Prefix, size_t aFullLength) {
    std::string text = MaskSecrets(std::string(aUtf8Prefix));
    const bool whole = aUtf8Prefix.size() >= aFullLength;
    if (whole && text.size() <= MaxLoggedTextBytes) return text;
    const size_t fullLength = aFullLength;
    // The cut stays clear of the end of a prefix: what lies there may be the first part of a secret
    // that only the whole text shows whole.
    size_t cut = MaxLoggedTextBytes;
    if (!whole) {
        const size_t margin = Margin();
        cut = std::min(cut, text.size() > margin ? text.size() - margin : 0);
    }
    // Back over at most three continuation bytes to the start of the character.
    const size_t bound = cut;
    while (cut > 0 && cut + 3 > bound && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    text += " … [zkráceno, celá délka " + std::to_string(fullLength) + " bajtů]";
    return text;
}
