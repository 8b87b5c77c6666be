#pragma once
// The rule every companion document keeps: a document read encodes without failing, and its
// encoding reads back as an equal value and encodes to the same bytes.

#include "base/CompanionJson.h"
#include "support/FuzzCheck.h"

#include <optional>

namespace quillmere::fuzz {

// The value the bytes decode to, or nothing for bytes the reader refuses (with its sentence).
template <typename T, typename Read> std::optional<T> readCompanionJson(const QByteArray& bytes, Read read)
{
    try {
        return read(bytes);
    } catch (const json::JsonReadError& error) {
        require(!error.message().isEmpty(), "a refused document says why");
    }
    return std::nullopt;
}

template <typename T> QByteArray checkRoundTrip(const T& value)
{
    QByteArray encoded;
    try {
        encoded = json::encodeCompanionJson(value);
    } catch (const json::JsonWriteError&) {
        broken("a document read encodes");
    }
    std::optional<T> back;
    try {
        // The encoding may be longer than what was read ("/" is written "\/"): no size limit here.
        back = json::decodeCompanionJson<T>(encoded, json::ReadLimits{.maxBytes = 1 << 30, .maxDepth = 32});
    } catch (const json::JsonReadError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        broken("the encoding of a document read reads back");
    }
    require(*back == value, "the encoding of a document reads back as an equal value");
    require(json::encodeCompanionJson(*back) == encoded, "a document read back encodes to the same bytes");
    return encoded;
}

} // namespace quillmere::fuzz
