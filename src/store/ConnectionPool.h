// The open restaurant connections: one per restaurant file, each with its own lock and statement
// cache, opened when a scope of that restaurant first uses the store. Work on one restaurant
// never waits for another restaurant's lock.
//
// A connection is idle while no scope holds it. When more than MaxOpenConnections are open, the
// idle ones that were used least recently are closed; a later scope opens the file again.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

class TMyConnection;

constexpr size_t MaxOpenConnections = 16;

// The connection of the restaurant aHash (a valid hash, see IsValidDatabaseHash), opened on first
// use. A file that could not be opened gives a connection whose statements fail (logged).
std::shared_ptr<TMyConnection> AcquireConnection(const std::string& aHash);
// The connection for a scope that serves no restaurant: it names no file, so every statement fails.
std::shared_ptr<TMyConnection> NoRestaurantConnection();

// How many restaurant files are open now.
size_t OpenConnectionCount();
// Clean stop: every connection checks its write-ahead log back into the database file
// ("PRAGMA wal_checkpoint(TRUNCATE)") and closes; afterwards the "<hash>.db" files alone hold the
// data. A scope still alive keeps its connection object, whose statements then fail.
void CloseAllConnections();
