#pragma once
// The one writer and strict parser of stored times: ISO 8601 in UTC, e.g. 2025-01-02T03:04:05.678Z.
// Qt::ISODate parsing accepts far more than the stored format, so both directions are written by hand.

#include <QDateTime>
#include <QStringView>

#include <optional>

namespace quillmere::isotime {

// Which zone designators a parse accepts.
enum class Zone {
    utcOnly,        // "Z"
    utcOrOffset,    // "Z" or a numeric offset, e.g. +0130 or +01:30
};

// yyyy-MM-ddTHH:mm:ss.zzzZ of the moment in UTC.
QString write(const QDateTime& moment);

// Parses exactly the date-time form with fractional seconds (1 to 9 digits) when
// `fractional` is true, or exactly the form without them when false. Anything else
// (missing parts, out-of-range fields, trailing text) gives nothing.
std::optional<QDateTime> parse(QStringView text, bool fractional, Zone zone = Zone::utcOnly);

// With fractional seconds first, then without; nothing when both fail.
std::optional<QDateTime> parseEither(QStringView text, Zone zone = Zone::utcOnly);

} // namespace quillmere::isotime
