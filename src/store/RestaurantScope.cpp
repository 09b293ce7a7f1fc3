/*
 * Keeps the scopes of each thread as a stack: CurrentScope points to the innermost, and FOuter
 * leads to the one that becomes current again when it ends. The connection is fetched only when
 * Connection is first called. StartJob opens the scope inside the job, because the thread-local
 * pointer doesn't follow the work to another thread.
 */
#include "store/RestaurantScope.h"

#include "store/ConnectionPool.h"
#include "store/DBClasses.h"

#include <cassert>

namespace {

thread_local TRestaurantScope* CurrentScope = nullptr;

}  // namespace

TRestaurantScope::TRestaurantScope(const std::string& aHash) : FHash(aHash), FOuter(CurrentScope) {
    CurrentScope = this;
}

TRestaurantScope::~TRestaurantScope() {
    assert(CurrentScope == this && "restaurant scopes end in the reverse order of their beginning");
    CurrentScope = FOuter;
}

void TRestaurantScope::Switch(const std::string& aHash) {
    if (aHash == FHash) return;
    // Connection hands out a plain reference, so the old connection must stay owned here until the
    // scope ends.
    if (FConnection) FFormer.push_back(std::move(FConnection));
    FConnection.reset();
    FHash = aHash;
}

TMyConnection& TRestaurantScope::Connection() {
    if (!FConnection)
        FConnection = IsValidDatabaseHash(FHash) ? AcquireConnection(FHash) : NoRestaurantConnection();
    return *FConnection;
}

TRestaurantScope* TRestaurantScope::Current() { return CurrentScope; }

std::string TRestaurantScope::CurrentHash() { return CurrentScope ? CurrentScope->FHash : std::string(); }

bool StartJob(TJobInfo aJob, std::function<void()> aBody, TJobStart aStart) {
    if (aJob.Restaurant.empty()) return Jobs().Start(std::move(aJob), std::move(aBody), aStart);
    // Copied before aJob is moved away; the job owns its copy, as it may run after this call has
    // returned.
    const std::string hash = aJob.Restaurant;
    return Jobs().Start(
        std::move(aJob),
        [hash, body = std::move(aBody)] {
            TRestaurantScope scope(hash);
            body();
        },
        aStart);
}
