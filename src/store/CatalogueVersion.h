// The catalogue's version per restaurant: it moves on with every row change of the tables the
// terminals' lists are read from ("products", "categories", "users"), with every rollback and with
// every opening of the restaurant's file, whichever connection does it. A text built from the
// catalogue after reading a version is right for as long as the version stands.
#pragma once

#include <cstdint>
#include <string>

struct sqlite3;

// Sets the hooks that move the version of the restaurant aHash on; called for every file a
// connection opens, and moves the version on itself.
void WatchCatalogue(sqlite3* aDb, const std::string& aHash);

// The restaurant's file is closing: what happens to it until it opens again goes unseen.
void CatalogueClosing(const std::string& aHash);

// The version of the restaurant aHash's catalogue now. Read it before reading the catalogue: a
// change made meanwhile then shows as a newer version.
uint64_t CatalogueVersion(const std::string& aHash);
