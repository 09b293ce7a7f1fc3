/*
 * Joins the symbol texts of up to 31 calling frames, nearest caller first, into one line; the
 * result is empty when no symbols can be had.
 */
#include "platform/StackTrace.h"

#include <cstdlib>
#include <execinfo.h>

std::string StackTrace() {
    void* frames[32];
    int n = backtrace(frames, 32);
    char** symbols = backtrace_symbols(frames, n);
    std::string out;
    if (!symbols) return out;
    // Frame 0 is this function.
    for (int i = 1; i < n; ++i) {
        if (!out.empty()) out += " <- ";
        out += symbols[i];
    }
    // The array and its strings are one allocation, so a single free releases both.
    std::free(symbols);
    return out;
}
