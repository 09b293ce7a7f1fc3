// Whether a restaurant's database file is sound enough to serve. A damaged file (pages or header
// overwritten) would otherwise answer as if it were empty and take writes that cannot hold; it is
// found when the file is opened, or when a statement meets the damage later.
#pragma once

#include <exception>
#include <string>

namespace SQLite {
class Database;
}

// SQLite's quick check of every page and index of the open file: empty when it is sound, otherwise
// what is wrong (the check's first finding, or the damage that kept it from running).
std::string DatabaseDamage(SQLite::Database& aDatabase);

// The error of a statement that met a damaged file ("database disk image is malformed", "file is
// not a database"): its text, or empty for any other error.
std::string DamageOf(const std::exception& aError);

// The damaged files found in this run, by path, with what is wrong with each. A file opened afresh
// is checked afresh (ForgetDamagedFile first).
void NoteDamagedFile(const std::string& aFile, const std::string& aDamage);
void ForgetDamagedFile(const std::string& aFile);
// Empty while the file is not known to be damaged.
std::string DamageOfFile(const std::string& aFile);
