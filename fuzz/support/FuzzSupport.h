// What the fuzz targets share: a private working folder with settings that keep every cloud and
// EET call on a closed loopback port (refused at once), and the demo restaurant's database as a
// fixed starting point for every input.
#pragma once

#include <string>

// The fuzz folder of the source tree (fuzz/).
std::string FuzzSourceFile(const std::string& aRelative);
std::string ReadWholeFile(const std::string& aPath);

// Creates a temporary folder for the settings and the data folder (removed at exit) and points
// HOME, QUELMAR_INI and QUELMAR_REGISTRY into it. The server's working files (error.log, host logs,
// ToBeSend, ticket layouts) go to the current folder, as in an installation: run the targets in a
// folder of their own (scripts/fuzz.sh uses build/fuzz/run/<target>).
void PrepareFuzzFolder();

// The demo restaurant ("quelmar-demo") stored from the cloud stand-in's answers kept in the corpus
// of the cloud answer target: restaurant, terminal BAR-01 (credentials below), currencies, users,
// categories and products.
constexpr const char* FuzzHash = "quelmar-demo";
void SeedRestaurant();
// Keeps the demo restaurant's database as it is now as the starting point of every input.
void SnapshotRestaurant();
// Back to the starting point: every other database file of the data folder removed, the demo
// restaurant's file restored from the snapshot (every connection closed first).
void RestoreRestaurant();
// The same, skipped while the data folder is as the last restore left it (no file added, the demo
// restaurant's file not written).
void RestoreRestaurantIfChanged();

// Empties the log files of the current folder now and then, so long runs do not fill the disk.
void TrimLogs();
