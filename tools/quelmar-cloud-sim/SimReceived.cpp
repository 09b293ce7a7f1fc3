/*
 * Keeps one list of records and one running number per kind, and copies each list to a file when a
 * folder is set. SetFolder loads lists and numbers; Append and Clear save by themselves, but an
 * edit made through Find reaches the file only with Changed. The class takes no lock, so callers
 * on several threads must take turns.
 */
#include "SimReceived.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace cloudsim {

const std::vector<std::string>& TSimReceived::Kinds() {
    static const std::vector<std::string> kinds = {"orders",   "tickets", "closures", "storno",
                                                   "timeline", "stock",   "tables",   "stocktakings"};
    return kinds;
}

bool TSimReceived::IsKind(const std::string& aKind) {
    const auto& kinds = Kinds();
    return std::find(kinds.begin(), kinds.end(), aKind) != kinds.end();
}

void TSimReceived::SetFolder(const std::string& aFolder) {
    FFolder = aFolder;
    std::filesystem::create_directories(FFolder);
    for (const auto& kind : Kinds()) {
        std::string path = FFolder + "/" + kind + ".json";
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        std::stringstream text;
        text << in.rdbuf();
        // With exceptions off, malformed text gives a discarded value, which is no array either,
        // so both cases end in the throw below.
        TJson records = TJson::parse(text.str(), nullptr, false);
        if (!records.is_array()) throw std::runtime_error(path + " is not a JSON array");
        // Numbering goes on after the highest seq found: records 1, 2 and 7 make the next one 8,
        // and an empty list starts at 1.
        long long next = 1;
        for (const auto& r : records)
            if (r.is_object() && r.contains("seq") && r["seq"].is_number_integer())
                next = std::max(next, r["seq"].get<long long>() + 1);
        FRecords[kind] = std::move(records);
        FNextSeq[kind] = next;
    }
}

long long TSimReceived::Append(const std::string& aKind, TJson aRecord) {
    long long& next = FNextSeq[aKind];
    // A kind seen for the first time gets 0 from the map, and its numbers must start at 1.
    if (next < 1) next = 1;
    long long seq = next++;
    TJson record = TJson::object();
    record["seq"] = seq;
    for (auto& [name, value] : aRecord.items())
        record[name] = std::move(value);
    TJson& list = FRecords[aKind];
    if (!list.is_array()) list = TJson::array();
    list.push_back(std::move(record));
    Save(aKind);
    return seq;
}

// Searches from the oldest record on. The pointer leads into the stored list, so use it before the
// next Append, Clear or SetFolder, which can move or drop the records.
TJson* TSimReceived::Find(const std::string& aKind, const std::function<bool(const TJson&)>& aMatch) {
    auto it = FRecords.find(aKind);
    if (it == FRecords.end()) return nullptr;
    for (auto& r : it->second)
        if (aMatch(r)) return &r;
    return nullptr;
}

void TSimReceived::Changed(const std::string& aKind) {
    Save(aKind);
}

TJson TSimReceived::Get(const std::string& aKind) const {
    auto it = FRecords.find(aKind);
    return it == FRecords.end() || !it->second.is_array() ? TJson::array() : it->second;
}

TJson TSimReceived::GetAll() const {
    TJson all = TJson::object();
    for (const auto& kind : Kinds())
        all[kind] = Get(kind);
    return all;
}

void TSimReceived::Clear() {
    FRecords.clear();
    FNextSeq.clear();
    // Writes an empty array over each file; otherwise the old records would return with the next
    // SetFolder.
    for (const auto& kind : Kinds())
        Save(kind);
}

void TSimReceived::Save(const std::string& aKind) const {
    if (FFolder.empty()) return;
    std::string path = FFolder + "/" + aKind + ".json";
    // The old file stays in place while the new text is written beside it. The inner block closes
    // the stream, and so flushes it, before the rename.
    std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << Get(aKind).dump(1, ' ', false, TJson::error_handler_t::replace) << "\n";
        if (!out) {
            std::fprintf(stderr, "quelmar-cloud-sim: cannot write %s\n", temporary.c_str());
            return;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) std::fprintf(stderr, "quelmar-cloud-sim: cannot replace %s\n", path.c_str());
}

} // namespace cloudsim
