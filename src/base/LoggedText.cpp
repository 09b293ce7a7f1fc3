#include "base/LoggedText.h"

#include "base/Masking.h"

std::string LoggedText(const std::string& aUtf8Text) {
    std::string text = MaskSecrets(aUtf8Text);
    if (text.size() <= MaxLoggedTextBytes) return text;
    const size_t fullLength = text.size();
    // Back over at most three continuation bytes to the start of the character.
    size_t cut = MaxLoggedTextBytes;
    while (cut > MaxLoggedTextBytes - 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    text += " … [zkráceno, celá délka " + std::to_string(fullLength) + " bajtů]";
    return text;
}
