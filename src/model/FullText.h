#pragma once
// The full-text blob of the companion library: a map of long texts as sorted-key JSON inside a
// raw DEFLATE stream (no zlib header, no checksum). The separation and restoring operations
// are members of `CompanionLibrary`; these are the compression pieces under them.

#include <QByteArray>

namespace quillmere::rawDeflate {

// A blob never unpacks to more than this; anything larger is refused before it is all in memory.
inline constexpr qsizetype inflatedLimit = 64 * 1024 * 1024;

// Raw DEFLATE (RFC 1951) of the bytes; throws json::JsonWriteError when zlib fails.
QByteArray compress(const QByteArray& data);
// The bytes of one complete raw DEFLATE stream; throws json::JsonReadError when the stream is
// damaged, incomplete, followed by other bytes, or would unpack beyond `limit`.
QByteArray decompress(const QByteArray& stream, qsizetype limit = inflatedLimit);

} // namespace quillmere::rawDeflate
