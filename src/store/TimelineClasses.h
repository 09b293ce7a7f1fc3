// The action timeline (table "timeline"): what the terminals report their users did, kept until
// the cloud has taken it.
#pragma once

#include <string>
#include <vector>

// One row, every column as its stored text.
struct TTimelineRow {
    std::string ID;
    std::string Action;
    std::string UserID;
    std::string Created;
};

// Adds a row. Answers whether it was written.
bool AddTimelineRow(const std::string& aAction, const std::string& aUserID, const std::string& aCreated);
// The oldest aLimit rows, by ascending id. Throws when the statement cannot run.
std::vector<TTimelineRow> ReadOldestTimelineRows(int aLimit);
// Deletes the row of that id. Answers whether the statement ran.
bool DeleteTimelineRow(long long aID);
