/*
 * Turns WebSocket handshakes and frames into strings and back without touching a socket: callers
 * feed in bytes and send what they get. The upgrade request carries a fresh random key, and the
 * answer derives its accept value from the key it is given. WebSocketFrame writes one frame;
 * TakeWebSocketFrame reads one from a buffer and moves the offset past it. TWebSocketReader::Next
 * repeats that read on its own buffer and joins fragments, which may arrive over several calls.
 */
#include "WebSocketFrames.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <random>

namespace bench {

namespace {

std::string Base64(const unsigned char* aData, size_t aSize) {
    // Four characters for each begun group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock appends: 16 bytes give 24 characters, 20 give 28. The resize below drops the
    // NUL.
    std::string out(4 * ((aSize + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), aData, static_cast<int>(aSize));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string Lower(std::string aText) {
    std::transform(aText.begin(), aText.end(), aText.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return aText;
}

}  // namespace

std::string WebSocketUpgradeRequest(const std::string& aHost, int aPort) {
    unsigned char nonce[16];
    std::random_device random;
    for (auto& byte : nonce) byte = static_cast<unsigned char>(random());
    return "GET / HTTP/1.1\r\nHost: " + aHost + ":" + std::to_string(aPort) +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + Base64(nonce, sizeof nonce) +
           "\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

std::string WebSocketUpgradeAnswer(const std::string& aKey) {
    // RFC 6455 fixes this suffix. The raw 20-byte digest is encoded, not its hex form.
    const std::string text = aKey + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           Base64(digest, sizeof digest) + "\r\n\r\n";
}

std::string HeaderValue(const std::string& aHeaders, const std::string& aName) {
    // Lowering keeps the length, so positions found here also hold in aHeaders, from which the
    // value is cut with its case intact; a Base64 key needs that.
    const std::string headers = Lower(aHeaders);
    // The leading line break ties the name to the start of a line, so "Key" does not match inside
    // "Sec-WebSocket-Key". The very first line is never matched.
    const std::string name = "\r\n" + Lower(aName) + ":";
    size_t at = headers.find(name);
    if (at == std::string::npos) return {};
    size_t start = at + name.size();
    size_t end = aHeaders.find("\r\n", start);
    std::string value = aHeaders.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t first = value.find_first_not_of(' ');
    size_t last = value.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
}

std::string WebSocketFrame(uint8_t aOpcode, const std::string& aPayload, bool aMasked) {
    std::string frame;
    // The longest header is 14 bytes: 2 fixed, 8 of length, 4 of key.
    frame.reserve(aPayload.size() + 14);
    frame.push_back(static_cast<char>(0x80 | aOpcode));
    const uint8_t mask = aMasked ? 0x80 : 0;
    const uint64_t size = aPayload.size();
    // Lengths are big-endian in the shortest form: 125 fits the second byte, 300 becomes 126,
    // 0x01, 0x2C, and 65536 takes 127 and eight bytes.
    if (size < 126) {
        frame.push_back(static_cast<char>(mask | size));
    } else if (size < 65536) {
        frame.push_back(static_cast<char>(mask | 126));
        frame.push_back(static_cast<char>(size >> 8));
        frame.push_back(static_cast<char>(size & 0xFF));
    } else {
        frame.push_back(static_cast<char>(mask | 127));
        for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((size >> shift) & 0xFF));
    }
    if (!aMasked) return frame + aPayload;
    static thread_local std::minstd_rand random{std::random_device{}()};
    char key[4];
    for (auto& byte : key) byte = static_cast<char>(random());
    frame.append(key, 4);
    const size_t start = frame.size();
    frame += aPayload;
    for (size_t i = 0; i < aPayload.size(); ++i) frame[start + i] ^= key[i & 3];
    return frame;
}

std::optional<TWebSocketFrame> TakeWebSocketFrame(const std::string& aBuffer, size_t& aOffset) {
    // aOffset must not lie past the end of aBuffer, as this subtraction is unsigned.
    const size_t available = aBuffer.size() - aOffset;
    if (available < 2) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(aBuffer.data() + aOffset);
    size_t header = 2;
    uint64_t size = p[1] & 0x7F;
    if (size == 126) {
        header = 4;
        if (available < header) return std::nullopt;
        size = (uint64_t(p[2]) << 8) | p[3];
    } else if (size == 127) {
        header = 10;
        if (available < header) return std::nullopt;
        size = 0;
        for (int i = 0; i < 8; ++i) size = (size << 8) | p[2 + i];
    }
    const bool masked = p[1] & 0x80;
    if (masked) header += 4;
    // An incomplete frame leaves aOffset alone, so the caller can append more bytes and ask again.
    if (available < header + size) return std::nullopt;
    TWebSocketFrame frame;
    frame.Final = p[0] & 0x80;
    frame.Opcode = p[0] & 0x0F;
    frame.Payload.assign(aBuffer, aOffset + header, size);
    if (masked) {
        // The key is the last four bytes of the header; the same XOR masks and unmasks.
        const unsigned char* key = p + header - 4;
        for (size_t i = 0; i < size; ++i) frame.Payload[i] = static_cast<char>(frame.Payload[i] ^ key[i & 3]);
    }
    aOffset += header + size;
    return frame;
}

std::optional<TWebSocketFrame> TWebSocketReader::Next() {
    for (;;) {
        auto frame = TakeWebSocketFrame(FBuffer, FOffset);
        // Erasing moves the unread rest, so it waits until nothing is left to move or over 1 MiB
        // has been read. The frame holds its own copy of the payload.
        if (FOffset > 0 && (FOffset == FBuffer.size() || FOffset > (1u << 20))) {
            FBuffer.erase(0, FOffset);
            FOffset = 0;
        }
        if (!frame) return std::nullopt;
        if (frame->Opcode >= 8) return frame;  // control frames come whole, between fragments
        if (frame->Opcode == 0) {
            if (!FPartial) continue;  // a continuation of nothing
            FPartial->Payload += frame->Payload;
            if (!frame->Final) continue;
            auto message = std::move(FPartial);
            // A moved-from optional still counts as filled; without the reset, a later
            // continuation would be added to a finished message.
            FPartial.reset();
            return message;
        }
        if (frame->Final) return frame;
        FPartial = std::move(frame);
    }
}

}  // namespace bench
