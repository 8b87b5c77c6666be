#pragma once
// The one parser of stored times: with fractional seconds first, then without.

#include "base/IsoTime.h"

#include <QString>

namespace quillmere {

inline std::optional<QDateTime> scheduleDate(const QString& text)
{
    return isotime::parseEither(text, isotime::Zone::utcOnly);
}

} // namespace quillmere
