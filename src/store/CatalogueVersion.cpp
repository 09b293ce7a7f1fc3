#include "store/CatalogueVersion.h"

#include "store/PerRestaurant.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>

namespace {

struct TVersion {
    std::atomic<uint64_t> Value{0};
};

TPerRestaurant<TVersion>& Versions() {
    // Kept for the life of the process: the hooks of every open file point into it.
    static TPerRestaurant<TVersion>* const versions = new TPerRestaurant<TVersion>();
    return *versions;
}

bool IsCatalogueTable(const char* aTable) {
    return aTable && (std::strcmp(aTable, "products") == 0 || std::strcmp(aTable, "categories") == 0 ||
                      std::strcmp(aTable, "users") == 0);
}

void MoveOn(void* aVersion) { ++static_cast<TVersion*>(aVersion)->Value; }

void RowChanged(void* aVersion, int, const char*, const char* aTable, sqlite3_int64) {
    if (IsCatalogueTable(aTable)) MoveOn(aVersion);
}

// A DELETE without WHERE would empty a table in one step, past the row hook; "ignore" makes SQLite
// delete such a table's rows one by one instead (and delete them all the same).
int Authorize(void*, int aAction, const char* aTable, const char*, const char*, const char*) {
    return aAction == SQLITE_DELETE && IsCatalogueTable(aTable) ? SQLITE_IGNORE : SQLITE_OK;
}

}  // namespace

void WatchCatalogue(sqlite3* aDb, const std::string& aHash) {
    TVersion& version = Versions().Of(aHash);
    sqlite3_update_hook(aDb, RowChanged, &version);
    // Rows read between a change and its rollback were built into texts of the newer version.
    sqlite3_rollback_hook(aDb, MoveOn, &version);
    sqlite3_set_authorizer(aDb, Authorize, nullptr);
    // The file may have changed while it was closed.
    MoveOn(&version);
}

void CatalogueClosing(const std::string& aHash) { MoveOn(&Versions().Of(aHash)); }

uint64_t CatalogueVersion(const std::string& aHash) { return Versions().Of(aHash).Value; }
