#pragma once
// The HTTP date forms a server may send ("Date", "Retry-After"): the preferred fixed form
// "Sun, 06 Nov 1994 08:49:37 GMT", the obsolete "Sunday, 06-Nov-94 08:49:37 GMT" and the C
// library's "Sun Nov  6 08:49:37 1994". Names are read as written (case-sensitive); the weekday is
// not checked against the date.

#include <QByteArrayView>
#include <QDateTime>

#include <optional>

namespace quillmere::httpdate {

// The moment in UTC; nothing for any other text or a date or time that does not exist. A two-digit
// year is the one in the century of `now` unless that lies more than 50 years after `now`, then
// the century before.
std::optional<QDateTime> parse(QByteArrayView text, const QDateTime& now);

} // namespace quillmere::httpdate
