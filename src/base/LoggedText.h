// Request, answer and broadcast texts as the logs carry them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The longest request, answer or broadcast text a log line carries in full.
constexpr size_t MaxLoggedTextBytes = 64 * 1024;

// A terminal's request, answer or broadcast text as the logs show it: secrets masked, and a text
// longer than MaxLoggedTextBytes cut to its first MaxLoggedTextBytes (never inside a UTF-8
// character) followed by a marker that gives the full length (of the text as given, before
// masking). A menu of megabytes would otherwise be written in full to every log at every request.
std::string LoggedText(std::string_view aUtf8Text);

// How many leading bytes of a text LoggedText reads: the bound and a margin beyond it, so that a
// secret that begins before the cut is masked whole before the cut is made.
size_t LoggedTextPrefixBytes();
// LoggedText of a text of aFullLength bytes given only its first bytes, aUtf8Prefix: the whole text
// when it has at most LoggedTextPrefixBytes bytes, else at least that many. Only the prefix is
// masked; the cut comes before its margin, so no secret reaching beyond the prefix is shown in part
// (where masking shortened the prefix, the cut comes earlier than MaxLoggedTextBytes).
std::string LoggedText(std::string_view aUtf8Prefix, size_t aFullLength);
