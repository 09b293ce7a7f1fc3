/*
 * Splits texts, draws random characters and handles lists kept in one string with a semicolon
 * around each item. QuickListAddItem builds the form that the other list functions count, index
 * and search; an item containing ";" would read as several.
 */
#include "base/StringGeting.h"

#include <QString>

#include <algorithm>
#include <random>

void StringDivide(const std::string& aText, const std::string& aSeparator, std::vector<std::string>& aList) {
    aList.clear();
    std::string rest = aText;
    // "a;" gives "a" and leaves rest empty, which ends the loop without a further piece; an empty
    // aText still passes once and gives one empty piece.
    do {
        size_t p = aSeparator.empty() ? std::string::npos : rest.find(aSeparator);
        if (p == std::string::npos) {
            aList.push_back(rest);
            break;
        }
        aList.push_back(rest.substr(0, p));
        rest.erase(0, p + aSeparator.size());
    } while (!rest.empty());
}

std::string GetRandomChars(int aLength) {
    static const char Chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 generator{std::random_device{}()};
    // Both bounds are included: 0 to 61 covers the 62 characters and leaves out the closing zero
    // byte.
    std::uniform_int_distribution<int> pick(0, 61);
    std::string out;
    for (int i = 0; i < aLength; ++i) out += Chars[pick(generator)];
    return out;
}

void QuickListAddItem(std::string& aList, const std::string& aItem) {
    if (aList.empty()) aList = ";";
    aList += aItem + ";";
}

int QuickListCount(const std::string& aList) {
    int separators = static_cast<int>(std::count(aList.begin(), aList.end(), ';'));
    // ";a;b;" has three separators and two items.
    return separators == 0 ? 0 : separators - 1;
}

std::string QuickListGetItem(const std::string& aList, int aIndex) {
    if (aList.empty() || aList[0] != ';' || aIndex < 0) return "";
    size_t start = 1;
    for (int i = 0;; ++i) {
        size_t end = aList.find(';', start);
        if (end == std::string::npos) return "";
        if (i == aIndex) return aList.substr(start, end - start);
        start = end + 1;
    }
}

bool QuickListFindItem(const std::string& aList, const std::string& aItem) {
    auto contains = [](const std::string& aHaystack, const std::string& aNeedle) {
        auto q = [](const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); };
        return q(aHaystack).contains(q(aNeedle), Qt::CaseInsensitive);
    };
    // The separators around the item prevent partial matches: "2" is not found in ";12;".
    const std::string needle = ";" + aItem + ";";
    if (contains(aList, needle)) return true;
    return QuickListCount(aList) == 1 && contains("x;" + aList + ";", needle);
}
