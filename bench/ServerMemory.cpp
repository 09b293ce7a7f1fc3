/*
 * Reads a process's memory figures from its /proc status file and resets the recorded peak.
 */
#include "ServerMemory.h"

#include <fstream>
#include <string>

namespace bench {

namespace {

long StatusKb(int aPid, const std::string& aKey) {
    std::ifstream in("/proc/" + std::to_string(aPid) + "/status");
    // In a line such as "VmRSS:  1234 kB", stol skips the blanks and stops at the unit.
    for (std::string line; std::getline(in, line);)
        if (line.rfind(aKey + ":", 0) == 0) return std::stol(line.substr(aKey.size() + 1));
    return -1;
}

}  // namespace

long ResidentKb(int aPid) { return StatusKb(aPid, "VmRSS"); }

long PeakResidentKb(int aPid) { return StatusKb(aPid, "VmHWM"); }

bool ResetPeak(int aPid) {
    std::ofstream out("/proc/" + std::to_string(aPid) + "/clear_refs");
    out << "5";
    // Flushing makes a refused write show in the stream's state.
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace bench
