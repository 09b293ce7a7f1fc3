// The finished texts of the terminals' catalogue lists ("users" of "UsersList", "categories" of
// "CategoriesList", "products" of "ProductsList", per category asked for), per restaurant, in the
// terminals' code page: built once from the database and shared by every answer until the
// restaurant's catalogue changes (store/CatalogueVersion.h).
#pragma once

#include "base/AnswerText.h"
#include "base/ServerApiResponse.h"

#include <cstdint>
#include <functional>
#include <string>

// The text kept under aKey for the restaurant aHash while its catalogue stands at aVersion (read
// before the database is), or the one aBuild (the list's UTF-8 text) makes, which is then kept. A
// restaurant whose version has moved on drops its texts first; a text built at an older version
// than one seen already is handed out but not kept; a build that throws keeps nothing. Building
// also drops the texts of every restaurant whose catalogue has moved on since (or whose file has
// closed), so only texts that can still be answered stay in memory.
TAnswerText::TPiece CatalogueText(const std::string& aHash, const std::string& aKey, uint64_t aVersion,
                                  const std::function<std::string()>& aBuild);

// The same for the current restaurant scope at its catalogue's version now.
TAnswerText::TPiece CatalogueText(const std::string& aKey, const std::function<std::string()>& aBuild);

// The JSON forms (ToJSON) of the records aForEach hands out, in its order, as one array text.
template <class T>
std::string JsonFormsText(void (*aForEach)(const std::function<void(const T&)>&)) {
    TJson forms = TJson::array();
    aForEach([&forms](const T& aRecord) { forms.push_back(aRecord.ToJSON()); });
    return forms.dump(-1, ' ', false, TJson::error_handler_t::replace);
}
