// What the cloud stand-in has received, by kind; kept in memory and, with a state folder, as one
// JSON file per kind ("<kind>.json", an array of records) rewritten after every change.
#pragma once

#include "SimForm.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace cloudsim {

class TSimReceived {
  public:
    // orders, tickets, closures, storno, timeline, stock, tables, stocktakings
    static const std::vector<std::string>& Kinds();
    static bool IsKind(const std::string& aKind);

    // Uses aFolder for the files (created when missing) and loads the records found there.
    // Throws std::runtime_error when a file exists but is not a JSON array.
    void SetFolder(const std::string& aFolder);

    // Appends a record; it gets the member "seq", counting from 1 per kind. Answers the seq.
    long long Append(const std::string& aKind, TJson aRecord);
    // The first record of the kind that satisfies aMatch, or none.
    TJson* Find(const std::string& aKind, const std::function<bool(const TJson&)>& aMatch);
    // Writes the kind's file after a record returned by Find was changed.
    void Changed(const std::string& aKind);

    TJson Get(const std::string& aKind) const;
    TJson GetAll() const;
    void Clear();

  private:
    void Save(const std::string& aKind) const;

    std::string FFolder;
    std::map<std::string, TJson> FRecords;
    std::map<std::string, long long> FNextSeq;
};

} // namespace cloudsim
