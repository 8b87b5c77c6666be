#pragma once
// The one parser of stored times: with fractional seconds first, then without. The zone designator
// is required: "Z", or a numeric offset (+0100, +01:00) that is applied to give the instant.

#include "base/IsoTime.h"

#include <QString>

namespace quillmere {

inline std::optional<QDateTime> scheduleDate(const QString& text)
{
    return isotime::parseEither(text, isotime::Zone::utcOrOffset);
}

} // namespace quillmere
