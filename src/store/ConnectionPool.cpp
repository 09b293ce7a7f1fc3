#include "store/ConnectionPool.h"

#include "store/DBClasses.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

namespace {

struct TPooled {
    std::shared_ptr<TMyConnection> Connection;
    std::string File;     // the file as it was opened
    bool Opened = false;  // the first opening has ended
    unsigned long long LastUse = 0;
};

class TConnectionPool {
public:
    std::shared_ptr<TMyConnection> Acquire(const std::string& aHash) {
        std::shared_ptr<TMyConnection> connection;
        std::vector<std::shared_ptr<TMyConnection>> closing;
        {
            std::lock_guard<std::mutex> lock(FMutex);
            TPooled& entry = FOpen[aHash];
            // A file removed behind the server's back is opened (created) afresh instead of being
            // written into its unlinked remains.
            std::error_code ec;
            if (entry.Connection && entry.Opened && !std::filesystem::exists(entry.File, ec))
                entry = TPooled();
            if (!entry.Connection) entry.Connection = std::make_shared<TMyConnection>();
            entry.LastUse = ++FUses;
            connection = entry.Connection;
            if (FOpen.size() > MaxOpenConnections) closing = TakeIdle();
        }
        // Files open and close outside the pool's lock: other restaurants go on meanwhile. Opening
        // takes the connection's own lock, so a second scope of the same restaurant waits for it.
        for (auto& idle : closing) idle->Disconnect();
        connection->SetDatabaseHash(aHash);
        const std::string file = connection->DatabaseFile();
        std::lock_guard<std::mutex> lock(FMutex);
        auto entry = FOpen.find(aHash);
        if (entry != FOpen.end() && entry->second.Connection == connection && !entry->second.Opened) {
            entry->second.File = file;
            entry->second.Opened = true;
        }
        return connection;
    }

    size_t Count() {
        std::lock_guard<std::mutex> lock(FMutex);
        return FOpen.size();
    }

    std::map<std::string, TPooled> TakeAll() {
        std::lock_guard<std::mutex> lock(FMutex);
        std::map<std::string, TPooled> all;
        all.swap(FOpen);
        return all;
    }

private:
    // The idle connections (no scope holds them), least recently used first, until the bound holds.
    std::vector<std::shared_ptr<TMyConnection>> TakeIdle() {
        std::vector<std::shared_ptr<TMyConnection>> idle;
        while (FOpen.size() > MaxOpenConnections) {
            auto oldest = FOpen.end();
            for (auto it = FOpen.begin(); it != FOpen.end(); ++it)
                if (it->second.Connection.use_count() == 1 &&
                    (oldest == FOpen.end() || it->second.LastUse < oldest->second.LastUse))
                    oldest = it;
            if (oldest == FOpen.end()) break;  // every connection is in use
            idle.push_back(std::move(oldest->second.Connection));
            FOpen.erase(oldest);
        }
        return idle;
    }

    std::mutex FMutex;
    std::map<std::string, TPooled> FOpen;
    unsigned long long FUses = 0;
};

TConnectionPool& Pool() {
    // Kept for the life of the process: scopes may still end while static objects are destroyed.
    static TConnectionPool* const pool = new TConnectionPool();
    return *pool;
}

}  // namespace

std::shared_ptr<TMyConnection> AcquireConnection(const std::string& aHash) { return Pool().Acquire(aHash); }

std::shared_ptr<TMyConnection> NoRestaurantConnection() {
    static const std::shared_ptr<TMyConnection> none = std::make_shared<TMyConnection>();
    return none;
}

size_t OpenConnectionCount() { return Pool().Count(); }

void CloseAllConnections() {
    for (auto& [hash, entry] : Pool().TakeAll()) entry.Connection->Disconnect();
}
