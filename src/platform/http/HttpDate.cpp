/*
 * Reads an HTTP date by matching the whole text against three anchored patterns in turn. The first
 * match hands its captured groups to moment(), which builds the UTC moment or gives nothing. Only
 * the form with a two-digit year looks at `now`.
 */
#include "platform/http/HttpDate.h"

#include <QRegularExpression>
#include <QString>

namespace quillmere::httpdate {

namespace {

// An unknown name gives index -1 and so 0, a month QDate refuses; "Nov" is at index 10 and gives
// 11.
int monthNumber(QStringView name)
{
    static const QStringList months = {QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
                                       QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
                                       QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
                                       QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    return int(months.indexOf(name)) + 1;
}

std::optional<QDateTime> moment(int year, int month, int day, int hour, int minute, int second)
{
    // A leap second is read as the second before it.
    const QDate date(year, month, day);
    // Only 60 is lowered, so 08:49:60 becomes 08:49:59 while 61 stays invalid and gives nothing.
    const QTime time(hour, minute, second == 60 ? 59 : second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

} // namespace

std::optional<QDateTime> parse(QByteArrayView text, const QDateTime& now)
{
    static const QString shortDay = QStringLiteral("(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun)");
    static const QString month = QStringLiteral("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)");
    static const QString clock = QStringLiteral("(\\d{2}):(\\d{2}):(\\d{2})");
    // Groups are day, month, year, then hour, minute, second; the weekday is not captured, so it
    // takes no number.
    static const QRegularExpression fixed(QStringLiteral("\\A%1, (\\d{2}) %2 (\\d{4}) %3 GMT\\z").arg(shortDay, month, clock));
    static const QRegularExpression obsolete(
        QStringLiteral("\\A(?:Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday), (\\d{2})-%1-(\\d{2}) %2 GMT\\z")
            .arg(month, clock));
    // Here the month comes first and the year last, so the group numbers differ from the other two
    // forms. The day may be padded with a space, as in " 6".
    static const QRegularExpression asctime(QStringLiteral("\\A%1 %2 ( \\d|\\d{2}) %3 (\\d{4})\\z").arg(shortDay, month, clock));

    const QString value = QString::fromLatin1(text.data(), text.size());
    const auto number = [](const QRegularExpressionMatch& match, int group) {
        return match.capturedView(group).trimmed().toInt();
    };
    if (const QRegularExpressionMatch match = fixed.match(value); match.hasMatch())
        return moment(number(match, 3), monthNumber(match.capturedView(2)), number(match, 1), number(match, 4),
                      number(match, 5), number(match, 6));
    if (const QRegularExpressionMatch match = obsolete.match(value); match.hasMatch()) {
        // With `now` in 2025 the base is 2000: "94" gives 2094, past 2075, and becomes 1994, while
        // "75" stays 2075.
        const int base = now.date().year() - now.date().year() % 100;
        int year = base + number(match, 3);
        if (year > now.date().year() + 50)
            year -= 100;
        return moment(year, monthNumber(match.capturedView(2)), number(match, 1), number(match, 4), number(match, 5),
                      number(match, 6));
    }
    if (const QRegularExpressionMatch match = asctime.match(value); match.hasMatch())
        return moment(number(match, 6), monthNumber(match.capturedView(1)), number(match, 2), number(match, 3),
                      number(match, 4), number(match, 5));
    return std::nullopt;
}

} // namespace quillmere::httpdate
