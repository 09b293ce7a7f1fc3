// The database work a request cannot avoid, done as a careful server on the same SQLite would do it:
// the terminal check, the reads the answer and the broadcasts need (each once, through the indexes
// the lookups need, columns read as their stored type) and the writes of a desk round in one
// transaction with the server's durability settings (WAL, synchronous = FULL). Every statement is
// prepared once and kept in a member of its own; the connection has no per-call locking of its own
// (one thread uses it). What a request costs beyond this is the server's own.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace bench {

class TBaselineStatements {
public:
    TBaselineStatements(const std::string& aDatabaseFile, const std::string& aMethod);
    ~TBaselineStatements();
    // Runs the method's statements for aRequest; throws when one fails.
    void Run(const nlohmann::json& aRequest);

private:
    struct TPrepared;
    std::unique_ptr<TPrepared> F;
};

}  // namespace bench
