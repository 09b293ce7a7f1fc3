// The database work a request needs, done directly: the statements the server runs for the
// request (the terminal check, the reads, the writes of a desk round in one transaction, the
// reads of its two broadcasts), prepared once and run on the restaurant file with the server's
// durability settings. What a request costs beyond this is the server's own.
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
    std::string FMethod;
};

}  // namespace bench
