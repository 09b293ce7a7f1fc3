// The TCP framing: the same bytes arriving whole and in reads of varying size must give the same
// requests; every request is either one balanced object or stray text up to the next "{".
#include "net/RequestFramer.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool aCondition) {
    if (!aCondition) std::abort();
}

// The objects among the requests (stray text depends on where reads end, objects must not).
std::vector<std::string> Objects(const std::vector<std::string>& aRequests) {
    std::vector<std::string> objects;
    for (const auto& r : aRequests)
        if (r[0] == '{') objects.push_back(r);
    return objects;
}

std::vector<std::string> Drain(TRequestFramer& aFramer) {
    std::vector<std::string> out;
    while (auto request = aFramer.Next()) {
        Check(!request->empty());
        Check((*request)[0] != '{' || request->back() == '}' || request->back() == ']');
        out.push_back(std::move(*request));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
    const char* data = reinterpret_cast<const char*>(aData);

    TRequestFramer whole;
    whole.Append(data, aSize);
    std::vector<std::string> wholeRequests = Drain(whole);

    // Reads of 1 to 16 bytes, their sizes taken from the bytes themselves.
    TRequestFramer pieces;
    std::vector<std::string> pieceRequests;
    for (size_t at = 0; at < aSize;) {
        size_t n = 1 + static_cast<unsigned char>(data[at]) % 16;
        if (n > aSize - at) n = aSize - at;
        pieces.Append(data + at, n);
        at += n;
        for (auto& r : Drain(pieces)) pieceRequests.push_back(std::move(r));
    }
    Check(Objects(wholeRequests) == Objects(pieceRequests));
    Check(whole.Buffered() == pieces.Buffered());

    // A small bound: what stays buffered without an overflow reported stays within it.
    TRequestFramer bounded(64);
    bounded.Append(data, aSize);
    Drain(bounded);
    Check(bounded.Buffered() <= aSize);
    Check(bounded.Overflow() || bounded.Buffered() <= 64);
    return 0;
}
