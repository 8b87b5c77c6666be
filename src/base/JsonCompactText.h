#pragma once
// Compact JSON object text as the kept objects hold it: where each top-level member's key sits,
// one pass that reads such text (whether it is compact, whether json::write would give the same
// bytes, and where its members are), and the value a member's text stands for.

#include <QByteArray>
#include <QJsonValue>
#include <QVarLengthArray>

#include <algorithm>
#include <cstring>

namespace quillmere::json {

// A member is kept in 32 bits: where its key starts (24 bits) and the key's size (8 bits). Larger
// text, and longer keys, are read through QJsonObject.
constexpr qsizetype sizeLimit = qsizetype(1) << 24;
constexpr qsizetype keySizeLimit = 256;

inline quint32 memberEntry(qsizetype keyStart, qsizetype keySize) { return quint32(keyStart) << 8 | quint32(keySize); }
inline qsizetype keyStartOf(quint32 entry) { return entry >> 8; }
inline qsizetype keySizeOf(quint32 entry) { return entry & 0xff; }

// The member table as a scan reads it, before it is kept.
using MemberEntries = QVarLengthArray<quint32, 64>;

inline int compareBytes(const char* a, qsizetype aSize, const char* b, qsizetype bSize)
{
    const int order = std::memcmp(a, b, size_t(std::min(aSize, bSize)));
    if (order != 0)
        return order;
    return aSize < bSize ? -1 : (aSize > bSize ? 1 : 0);
}

// A key QJsonObject orders by its bytes and json::write writes without escapes.
inline bool isPlainKeyByte(uchar c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// What one pass over the text found. `ok` is false for anything outside the compact grammar
// (whitespace, odd escapes, bad literals, very deep nesting): such text is for Qt's parser to
// judge. `canonical` is false when json::write would give other bytes for the same object (keys
// out of order or repeated, escapes or numbers written otherwise, malformed UTF-8); it and
// `plainKeys` are checked only as far as `checkNumbers` and the pass went.
struct CompactScan {
    bool ok = false;
    bool canonical = true;
    bool plainKeys = true;
};
// Reads the text of one object, filling `members` with its top-level members in order; numbers
// are checked against json::write only with `checkNumbers`.
CompactScan scanCompactObject(const QByteArray& text, MemberEntries* members, bool checkNumbers);
// The value the text of one member's value stands for, as QJsonValue gives it.
QJsonValue decodeValue(const char* begin, const char* end);

} // namespace quillmere::json
