// Cuts the byte stream of a terminal's TCP connection into requests.
//
// TCP carries no message boundaries: one request may arrive in several reads and several requests
// in one read. Each request is one JSON object, so the stream is read as a sequence of objects:
// bytes are gathered until the braces of an object balance (braces inside JSON strings do not
// count), that object is one request, and the rest of the buffer goes on. White space between
// objects is skipped. Bytes that cannot begin an object (anything up to the next "{") are handed
// out as they stand, as one request each, so that they fail and are logged like any bad request.
//
// An unfinished object may hold at most MaxBytes bytes, and so may a run of stray bytes between
// two objects; beyond that Overflow() turns true and the connection is to be closed.
#pragma once

#include "base/JsonStringScan.h"

#include <cstddef>
#include <optional>
#include <string>

class TRequestFramer {
public:
    static constexpr size_t DefaultMaxBytes = 1024 * 1024;

    explicit TRequestFramer(size_t aMaxBytes = DefaultMaxBytes) : FMaxBytes(aMaxBytes) {}

    void Append(const char* aData, size_t aSize);
    void Append(const std::string& aData) { Append(aData.data(), aData.size()); }

    // The next complete request, or nothing while the rest is unfinished.
    std::optional<std::string> Next();

    // The unfinished request has grown beyond the bound.
    bool Overflow() const { return FBuffer.size() > FMaxBytes || FStrayRun > FMaxBytes; }
    size_t Buffered() const { return FBuffer.size(); }

private:
    void Restart();

    size_t FMaxBytes;
    std::string FBuffer;
    // Stray bytes seen since the last object began.
    size_t FStrayRun = 0;
    // Scan state of the object at the front of FBuffer.
    bool FInObject = false;
    size_t FScanned = 0;
    size_t FDepth = 0;
    TJsonStringScan FStrings;
};
