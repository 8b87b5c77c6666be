#pragma once
// The plain values of the companion documents' JSON coding, as the phone's platform coder has them:
// dates as seconds since 2001-01-01 UTC, numbers as the shortest text that reads back as the same
// double, byte data as strict standard Base64; and the failures of that coding.

#include "base/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringView>

#include <optional>

namespace quillmere::json {

// A failure of the companion coding; the message is one sentence.
class JsonError : public Error {
public:
    using Error::Error;
};

// A companion document that cannot be read.
class JsonReadError : public JsonError {
public:
    using JsonError::JsonError;
};

// A value the coder cannot write (a non-finite number, an invalid date).
class JsonWriteError : public JsonError {
public:
    using JsonError::JsonError;
};

// Milliseconds from 1970 to 2001-01-01T00:00:00Z.
inline constexpr qint64 referenceMsecsSinceEpoch = 978307200000LL;
// Far beyond any real date, and small enough that milliseconds stay exact in a double.
inline constexpr double dateRangeSeconds = 1.0e12;

// 2001-01-01T00:00:00Z, the epoch of every date in the companion documents.
QDateTime referenceDate();

// A number the way the platform coder writes a double: the shortest text that reads back as
// the same double, without a trailing ".0" ("786297600", "786297600.5", "1e-05", "1e+20").
QByteArray companionJsonNumber(double value);

// Standard Base64 as the platform decoder takes it: alphabet, padding and length all strict.
std::optional<QByteArray> decodeStrictBase64(QStringView text);

} // namespace quillmere::json
