#include "base/Masking.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <map>
#include <shared_mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// A key that holds a shorter one comes after it: where the shorter is absent, so is the longer.
const std::array<const char*, 8> SecretKeys = {"password", "pin",   "app_key",   "api_app_key",
                                               "APP_KEY",  "token", "new_token", "access_token"};

constexpr std::array<bool, 256> WordChars = [] {
    std::array<bool, 256> chars{};
    for (int c = 0; c < 256; ++c) chars[c] = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return chars;
}();

bool IsWordChar(char c) { return WordChars[static_cast<unsigned char>(c)]; }

// The registered values, found in one pass over a text however many there are: a filter of their
// first four bytes picks the places worth comparing. Each slot holds one value; a value held by
// several slots is registered once.
class TSecretValues {
public:
    void Set(const std::string& aSlot, const std::string& aValue) {
        auto slot = FSlots.find(aSlot);
        if (slot != FSlots.end()) {
            if (slot->second == aValue) return;
            Release(slot->second);
            FSlots.erase(slot);
        }
        if (aValue.size() < MinSecretLength) return;
        FSlots.emplace(aSlot, aValue);
        if (++FValues[aValue] == 1) Rebuild();
    }

    size_t Count() const { return FValues.size(); }
    size_t Longest() const { return FLongest; }

    // Every occurrence that stands whole, leftmost first (the longest value where several start
    // at one place).
    void MaskAll(std::string& s) const {
        if (FValues.empty() || s.size() < 4) return;
        std::string out;
        size_t copied = 0;
        for (size_t i = 0; i + 4 <= s.size();) {
            // Only where no word character comes before: the places inside a word are passed by
            // without a look at the filter.
            if (i > 0 && IsWordChar(s[i - 1])) {
                ++i;
                continue;
            }
            const uint32_t prefix = Prefix(s.data() + i);
            const unsigned slot = Slot(prefix);
            if (!(FFilter[slot / 64] >> (slot % 64) & 1)) {
                ++i;
                continue;
            }
            const std::string* match = nullptr;
            if (auto it = FByPrefix.find(prefix); it != FByPrefix.end())
                for (const std::string* value : it->second)
                    if (value->size() <= s.size() - i && s.compare(i, value->size(), *value) == 0 &&
                        (i + value->size() == s.size() || !IsWordChar(s[i + value->size()])) &&
                        (!match || value->size() > match->size()))
                        match = value;
            if (!match) {
                ++i;
                continue;
            }
            out.append(s, copied, i - copied);
            out += SecretMask;
            i += match->size();
            copied = i;
        }
        if (copied == 0) return;
        out.append(s, copied, std::string::npos);
        s = std::move(out);
    }

private:
    void Release(const std::string& aValue) {
        auto it = FValues.find(aValue);
        if (it == FValues.end()) return;
        if (--it->second == 0) {
            FValues.erase(it);
            Rebuild();
        }
    }
    // The look-up of the values, made again whenever the set changes (it holds only the values in
    // use, a few per device).
    void Rebuild() {
        FByPrefix.clear();
        FFilter.fill(0);
        FLongest = 0;
        for (const auto& [value, holders] : FValues) {
            FLongest = std::max(FLongest, value.size());
            const uint32_t prefix = Prefix(value.data());
            FByPrefix[prefix].push_back(&value);
            const unsigned slot = Slot(prefix);
            FFilter[slot / 64] |= uint64_t{1} << (slot % 64);
        }
    }
    static uint32_t Prefix(const char* p) {
        uint32_t word;
        std::memcpy(&word, p, sizeof word);
        return word;
    }
    static unsigned Slot(uint32_t aPrefix) { return (aPrefix * 2654435761u) >> 16; }

    std::map<std::string, std::string> FSlots;
    std::map<std::string, size_t> FValues;  // value, number of slots holding it
    std::unordered_map<uint32_t, std::vector<const std::string*>> FByPrefix;
    std::array<uint64_t, 1024> FFilter{};  // 65 536 bits
    size_t FLongest = 0;
};

std::shared_mutex SecretsMutex;
TSecretValues Secrets;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where aWhat occurs in s at or after aFrom. memmem skips through long texts (a product list of
// megabytes) many times faster than a search that stops at every occurrence of the first letter.
size_t FindFrom(const std::string& s, const std::string& aWhat, size_t aFrom = 0) {
    if (aFrom > s.size()) return std::string::npos;
    const void* at = memmem(s.data() + aFrom, s.size() - aFrom, aWhat.data(), aWhat.size());
    return at ? static_cast<size_t>(static_cast<const char*>(at) - s.data()) : std::string::npos;
}

// Masks `"key" : value` occurrences.
void MaskJsonMember(std::string& s, const std::string& aKey) {
    const std::string quoted = "\"" + aKey + "\"";
    size_t pos = 0;
    while ((pos = FindFrom(s, quoted, pos)) != std::string::npos) {
        size_t i = pos + quoted.size();
        while (i < s.size() && IsSpace(s[i])) ++i;
        if (i >= s.size() || s[i] != ':') {
            pos += quoted.size();
            continue;
        }
        ++i;
        while (i < s.size() && IsSpace(s[i])) ++i;
        if (i >= s.size()) break;
        size_t start = i, end = i;
        if (s[i] == '"') {
            end = i + 1;
            while (end < s.size() && s[end] != '"') end += s[end] == '\\' ? 2 : 1;
            end = std::min(end + 1, s.size());
            s.replace(start, end - start, std::string("\"") + SecretMask + "\"");
            pos = start + 7;
        } else if (s[i] == '{' || s[i] == '[') {
            pos = i;  // a structured value is no secret itself; its members are looked at in turn
        } else {
            while (end < s.size() && s[end] != ',' && s[end] != '}' && s[end] != ']' && !IsSpace(s[end])) ++end;
            s.replace(start, end - start, SecretMask);
            pos = start + 5;
        }
    }
}

// Masks `key=value` in URLs and form bodies.
void MaskParameter(std::string& s, const std::string& aKey) {
    const std::string pattern = aKey + "=";
    size_t pos = 0;
    while ((pos = FindFrom(s, pattern, pos)) != std::string::npos) {
        bool boundary = pos == 0 || s[pos - 1] == '?' || s[pos - 1] == '&' || IsSpace(s[pos - 1]) ||
                        s[pos - 1] == ';' || s[pos - 1] == ',';
        size_t start = pos + pattern.size();
        if (!boundary) {
            pos = start;
            continue;
        }
        size_t end = start;
        while (end < s.size() && s[end] != '&' && s[end] != '"' && !IsSpace(s[end])) ++end;
        s.replace(start, end - start, SecretMask);
        pos = start + 5;
    }
}

}  // namespace

std::string MaskSecrets(const std::string& aText) {
    std::string s = aText;
    std::vector<std::string_view> absent;
    for (const char* key : SecretKeys) {
        const bool holdsAbsent = std::any_of(absent.begin(), absent.end(), [key](std::string_view aAbsent) {
            return std::string_view(key).find(aAbsent) != std::string_view::npos;
        });
        if (holdsAbsent || FindFrom(s, key) == std::string::npos) {
            absent.emplace_back(key);
            continue;
        }
        MaskJsonMember(s, key);
        MaskParameter(s, key);
    }
    std::shared_lock lock(SecretsMutex);
    Secrets.MaskAll(s);
    return s;
}

void RegisterSecret(const std::string& aSlot, const std::string& aValue) {
    std::unique_lock lock(SecretsMutex);
    Secrets.Set(aSlot, aValue);
}

size_t RegisteredSecretCount() {
    std::shared_lock lock(SecretsMutex);
    return Secrets.Count();
}

size_t LongestRegisteredSecret() {
    std::shared_lock lock(SecretsMutex);
    return Secrets.Longest();
}
