// Request, answer and broadcast texts as the logs carry them.
#pragma once

#include <cstddef>
#include <string>

// The longest request, answer or broadcast text a log line carries in full.
constexpr size_t MaxLoggedTextBytes = 64 * 1024;

// A terminal's request, answer or broadcast text as the logs show it: secrets masked, and a text
// longer than MaxLoggedTextBytes cut to its first MaxLoggedTextBytes (never inside a UTF-8
// character) followed by a marker that gives the full length. A menu of megabytes would otherwise
// be written in full to every log at every request.
std::string LoggedText(const std::string& aUtf8Text);
