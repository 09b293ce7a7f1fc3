/*
 * Turns the current call stack into one line, innermost caller first and at most 31 frames, and an
 * exception's dynamic type into a readable name.
 */
#include "base/StackTrace.h"

#include <cstdlib>
#include <cxxabi.h>
#include <execinfo.h>
#include <typeinfo>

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
    // One free is enough: backtrace_symbols puts the strings into the same block.
    std::free(symbols);
    return out;
}

std::string ClassName(const std::exception& aException) {
    const char* mangled = typeid(aException).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    return name;
}
