// Where a scan of JSON text stands with respect to its strings, fed one character at a time: the
// framer that cuts requests out of a stream and the nesting check both skip what lies in strings.
#pragma once

struct TJsonStringScan {
    bool InString = false;
    bool Escape = false;

    // Whether aChar belongs to a string (its quotes and escapes included); moves the scan past it.
    bool Inside(char aChar) {
        if (InString) {
            if (Escape)
                Escape = false;
            else if (aChar == '\\')
                Escape = true;
            else if (aChar == '"')
                InString = false;
            return true;
        }
        if (aChar != '"') return false;
        InString = true;
        return true;
    }
};
