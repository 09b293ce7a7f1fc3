// What waits in each restaurant database, read from the file itself through a read-only
// connection of its own: it neither takes nor waits for the server's connection, and a database
// the server is not using at the moment is counted all the same.
#pragma once

#include "base/DateTime.h"

#include <string>
#include <vector>

struct TRestaurantFigures {
    std::string Hash; // the file name without ".db"
    std::string File;
    bool Readable = false; // the file opened and every count was read
    std::string Error;     // why not
    // Waiting for the cloud.
    long long PendingOrders = 0;      // not acknowledged by the cloud
    TDateTime OldestPendingOrder = 0; // when the oldest of them was made; 0 when none
    long long PendingClosures = 0;    // till closings not accepted yet
    long long StornoRows = 0;         // cancellations of the running shift (not closed yet)
    long long TimelineRows = 0;       // actions not uploaded yet
    long long StockMovements = 0;     // stock movements not uploaded yet
    // Waiting for EET: paid sales that must be registered and are not confirmed.
    long long UnconfirmedEET = 0;
    TDateTime OldestUnconfirmedEET = 0; // when the oldest of them was made; 0 when none
    TDateTime LastBackup = 0;           // time of the newest copy in the backup folder; 0 when none
    long long DatabaseBytes = 0;        // the file with its write-ahead log
};

// The figures of one database file.
TRestaurantFigures ReadRestaurantFigures(const std::string& aFile);
// The figures of every restaurant database ("<hash>.db") in the data folder, by hash.
std::vector<TRestaurantFigures> ReadAllRestaurantFigures();
// The restaurant database files in the data folder, sorted.
std::vector<std::string> RestaurantDatabaseFiles();
