/*
 * Keeps one entry for each open connection in a map that RegistryMutex guards. Connected creates
 * the entry, Requested updates it and Disconnected erases it; a request under a key that is not in
 * the map is ignored. Snapshot hands out copies, so a reader holds no reference into the map once
 * the lock is gone.
 */
#include "net/TerminalRegistry.h"

#include "store/DBClasses.h"

#include <map>
#include <mutex>

namespace {

std::mutex RegistryMutex;
std::map<const void*, TTerminalConnection> Connections;

} // namespace

void TTerminalRegistry::Connected(const void* aKey, const std::string& aAddress, const char* aChannel) {
    std::lock_guard lock(RegistryMutex);
    TTerminalConnection& c = Connections[aKey];
    // Starts from an empty record, so a key used again does not inherit the earlier restaurant or
    // request time.
    c = TTerminalConnection{};
    c.Address = aAddress;
    c.Channel = aChannel;
    c.ConnectedAt = Now();
}

void TTerminalRegistry::Requested(const void* aKey, const std::string& aRequest) {
    std::string hash = RequestRestaurantHash(aRequest);
    std::lock_guard lock(RegistryMutex);
    auto it = Connections.find(aKey);
    if (it == Connections.end()) return;
    it->second.LastRequest = Now();
    // A request without a valid hash leaves the last known restaurant in place.
    if (!hash.empty()) it->second.Restaurant = std::move(hash);
}

void TTerminalRegistry::Disconnected(const void* aKey) {
    std::lock_guard lock(RegistryMutex);
    Connections.erase(aKey);
}

std::vector<TTerminalConnection> TTerminalRegistry::Snapshot() const {
    std::lock_guard lock(RegistryMutex);
    std::vector<TTerminalConnection> all;
    all.reserve(Connections.size());
    for (const auto& [key, connection] : Connections)
        all.push_back(connection);
    return all;
}

TTerminalRegistry& GetTerminalRegistry() {
    static TTerminalRegistry registry;
    return registry;
}

// Searches the text instead of parsing it: in "hash": "ab12" the position moves past the name, the
// colon and the blank to the opening quote, and the value runs to the next quote. Only the first
// "hash" is looked at.
std::string RequestRestaurantHash(const std::string& aRequest) {
    static const std::string member = "\"hash\"";
    size_t at = aRequest.find(member);
    if (at == std::string::npos) return "";
    at += member.size();
    while (at < aRequest.size() && (aRequest[at] == ' ' || aRequest[at] == ':' || aRequest[at] == '\t'))
        ++at;
    if (at >= aRequest.size() || aRequest[at] != '"') return "";
    const size_t end = aRequest.find('"', at + 1);
    if (end == std::string::npos) return "";
    std::string hash = aRequest.substr(at + 1, end - at - 1);
    return IsValidDatabaseHash(hash) ? hash : "";
}
