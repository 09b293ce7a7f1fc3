// How many bytes the server's logs grow by per request: the files ending in ".log" in its working
// folder (the host log, error.log, and the console when it is written there).
#pragma once

#include <map>
#include <string>

namespace bench {

// Every file of aFolder whose name ends in ".log", with its size in bytes.
std::map<std::string, long long> LogSizes(const std::string& aFolder);

}  // namespace bench
