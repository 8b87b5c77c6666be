/*
 * Turns a companion's fields into a request ready to show, and reads and writes its timestamps.
 * fromCompanion replaces the state code with a readable line but keeps the date as the text it
 * got. parseDate turns such text into a UTC time, and displayDate moves a time into the reader's
 * zone and clock style.
 */
#include "design/StudioWritingRequest.h"

#include <QRegularExpression>

namespace quillmere {

StudioWritingRequest StudioWritingRequest::fromCompanion(QString id, QString text, std::optional<QString> date,
                                                         const QString& state)
{
    StudioWritingRequest request;
    request.id = std::move(id);
    request.text = std::move(text);
    request.date = std::move(date);
    request.state = stateText(state);
    return request;
}

QString StudioWritingRequest::stateText(const QString& state)
{
    if (state == QLatin1String("pending"))
        return QStringLiteral("Waiting for your Mac to revise");
    if (state == QLatin1String("actedOn"))
        return QStringLiteral("Acted on");
    if (state == QLatin1String("waitingForEditable"))
        return QStringLiteral("Waiting for an editable item");
    if (state == QLatin1String("savedNote"))
        return QStringLiteral("Saved note");
    // A state not listed is shown as it came, so an unknown code still leaves some text.
    return state;
}

std::optional<QDateTime> StudioWritingRequest::parseDate(const QString& text)
{
    // Static, so the pattern is built once. The zone is required: a time without Z or an offset
    // gives nullopt.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(Z|[+-]\d{2}:?\d{2})$)"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    int msec = 0;
    // Padded, then cut to three digits without rounding: ".5" becomes "500", 500 ms, and ".1239"
    // becomes 123 ms.
    if (match.hasCaptured(7))
        msec = match.captured(7).leftJustified(3, QLatin1Char('0')).left(3).toInt();
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), msec);
    // The pattern checks digits, not ranges, so February 30 or hour 24 is refused here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QString zone = match.captured(8);
    int offset = 0;
    if (zone != QLatin1String("Z")) {
        // Without the colon, +05:30 and +0530 both read as "0530".
        const QString digits = QString(zone.mid(1)).remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        const int minutes = digits.mid(2).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offset = (hours * 60 + minutes) * 60 * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    // An offset says how far local time is ahead of UTC, so it is subtracted: 10:00:00+02:00 has
    // offset 7200 and becomes 08:00:00 UTC.
    return QDateTime(date, time, QTimeZone::utc()).addSecs(-offset);
}

QString StudioWritingRequest::displayDate(const QDateTime& date, const QLocale& locale, const QTimeZone& zone)
{
    // An "a" in the locale's short time format is its AM/PM marker, as in "h:mm AP"; "HH:mm" has
    // none.
    const bool twelveHour = locale.timeFormat(QLocale::ShortFormat).contains(QLatin1Char('a'), Qt::CaseInsensitive);
    const QString format = twelveHour ? QStringLiteral("MMM d, h:mm AP") : QStringLiteral("MMM d, HH:mm");
    return locale.toString(date.toTimeZone(zone), format);
}

} // namespace quillmere
