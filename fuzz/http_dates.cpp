// HTTP dates and Retry-After. The input's first line is read as a date and as a "Retry-After"
// value, the rest as the answer's "Date". Rules: a date read is a moment in UTC that, written in
// the preferred form, reads back as itself; any moment of a four-digit year written in that form
// reads back as itself; a wait is never negative nor longer than a day.

#include "platform/http/HttpDate.h"
#include "social/SocialTransport.h"
#include "support/FuzzCheck.h"

#include <QLocale>
#include <QTimeZone>

#include <cstring>

using namespace quillmere;

namespace {

QByteArray preferredForm(const QDateTime& moment)
{
    return QLocale::c().toString(moment.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")).toLatin1();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const qsizetype cut = input.indexOf('\n');
    const QByteArray value = cut < 0 ? input : input.left(cut);
    const QByteArray date = cut < 0 ? QByteArray() : input.mid(cut + 1);
    const QDateTime now(QDate(2026, 5, 17), QTime(12, 0), QTimeZone::utc());

    for (const QByteArray& text : {value, date}) {
        const std::optional<QDateTime> moment = httpdate::parse(text, now);
        if (!moment)
            continue;
        fuzz::require(moment->isValid() && moment->timeSpec() == Qt::UTC, "a date read is a valid moment in UTC");
        if (moment->date().year() >= 1000 && moment->date().year() <= 9999)
            fuzz::require(httpdate::parse(preferredForm(*moment), now) == moment,
                          "a date read, written in the preferred form, reads back as itself");
    }

    const std::optional<std::chrono::seconds> wait = SocialTransport::retryAfter(value, date, now);
    if (wait)
        fuzz::require(wait->count() >= 0 && wait->count() <= 24 * 60 * 60, "a wait lies between none and a day");

    if (size >= 8) {
        qint64 seconds = 0;
        std::memcpy(&seconds, data, sizeof seconds);
        // Any second from the year 1000 to the year 9999.
        const qint64 first = QDateTime(QDate(1000, 1, 1), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch();
        const qint64 last = QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), QTimeZone::utc()).toSecsSinceEpoch();
        const quint64 span = quint64(last - first) + 1;
        const QDateTime moment = QDateTime::fromSecsSinceEpoch(first + qint64(quint64(seconds) % span), QTimeZone::utc());
        fuzz::require(httpdate::parse(preferredForm(moment), now) == moment,
                      "every moment written in the preferred form reads back as itself");
    }
    return 0;
}
