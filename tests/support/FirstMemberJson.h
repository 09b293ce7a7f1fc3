// A JSON reader that keeps the first member of a name where an object repeats it, as some terminals'
// readers do; nlohmann's own parser (TJson::parse) keeps the last value.
#pragma once

#include "base/ServerApiResponse.h"

#include <set>
#include <string>
#include <vector>

inline TJson ParseKeepingFirstMember(const std::string& aText) {
    // The names read so far in the object open at each depth. By depth, not by a stack: the parser
    // reports the start of a skipped object but not its end.
    std::vector<std::set<std::string>> names;
    return TJson::parse(aText, [&](int aDepth, TJson::parse_event_t aEvent, TJson& aParsed) {
        const size_t depth = static_cast<size_t>(aDepth);
        if (aEvent == TJson::parse_event_t::object_start) {
            names.resize(depth + 1);
            names[depth].clear();
        } else if (aEvent == TJson::parse_event_t::key) {
            return names.at(depth - 1).insert(aParsed.get<std::string>()).second;  // false skips the member
        }
        return true;
    });
}
