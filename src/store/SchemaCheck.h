// Whether a restaurant database has the schema this version makes (see CreateDatabase).
#pragma once

#include <string>
#include <vector>

namespace SQLite {
class Database;
}

// The tables ("orders") and columns ("orders.fik") of the current schema that a database lacks;
// empty when its schema is current.
std::vector<std::string> MissingSchemaParts(SQLite::Database& aDatabase);
